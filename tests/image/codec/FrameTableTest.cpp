// Everything an animated picture keeps is charged and bounded: its data, its frame table and the
// canvases its frames are composed on count against the decode's meter and the plan that grants
// it; a picture declaring more frames than the bound is its still first frame; building the table
// stops at its next step once nobody wants the picture or the process begins to end; and a picture
// shown while its bytes arrive is, once the last byte is here, the picture of the whole bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "Fixtures.h"
#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageDecoder.h"
#include "image/codec/ZQImageFitting.h"
#include "image/codec/ZQPNGInfo.h"
#include "platform/core/ExitProducers.h"
#include "platform/graphics/Codecs.h"
#include "platform/graphics/DecodeMeter.h"

namespace {

using namespace fixtures;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t MB = std::size_t(1) << 20;
constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// Where a GIF's blocks start, after its header and colour table.
std::size_t gifBlocksAt(const ns::Bytes& gif) {
  return 13 + ((gif[10] & 0x80) ? 3u * (1u << ((gif[10] & 7) + 1)) : 0u);
}

// A 32 x 32 GIF of one red frame followed by `empty` image descriptors without pixels.
ns::Bytes gifWithEmptyFrames(std::size_t empty) {
  ns::Bytes gif = *encode(io::kUTTypeGIF, {solid(32, 32, kRed)});
  const std::uint8_t descriptor[12] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0};
  ns::Bytes frames(empty * sizeof descriptor);
  for (std::size_t i = 0; i < empty; ++i) std::memcpy(&frames[i * sizeof descriptor], descriptor, sizeof descriptor);
  gif.insert(gif.end() - 1, frames.begin(), frames.end());
  return gif;
}

// A 32 x 32 animated PNG whose red first frame is its default image, followed by `empty` frames of
// one pixel each.
ns::Bytes apngWithEmptyFrames(std::size_t empty) {
  ns::Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ns::Bytes ihdr;
  putBE32(ihdr, 32);
  putBE32(ihdr, 32);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  ns::Bytes actl;
  putBE32(actl, std::uint32_t(empty + 1));
  putBE32(actl, 0);
  chunk(out, "acTL", actl);
  std::uint32_t sequence = 0;
  auto fctl = [&](std::uint32_t size) {
    ns::Bytes b;
    putBE32(b, sequence++);
    putBE32(b, size);
    putBE32(b, size);
    putBE32(b, 0);
    putBE32(b, 0);
    b.insert(b.end(), {0, 1, 0, 10, 0, 0});
    chunk(out, "fcTL", b);
  };
  fctl(32);
  for (const ns::Bytes& idat : idatsOf(solid(32, 32, kRed))) chunk(out, "IDAT", idat);
  for (std::size_t i = 0; i < empty; ++i) {
    fctl(1);
    ns::Bytes fdat;
    putBE32(fdat, sequence++);
    fdat.insert(fdat.end(), {0x78, 0x9C, 0x03, 0x00});
    chunk(out, "fdAT", fdat);
  }
  chunk(out, "IEND", {});
  return out;
}

// A 2-frame 32 x 32 GIF carrying a comment of `bytes`.
ns::Bytes gifWithComment(std::size_t bytes) {
  ns::Bytes gif = *encode(io::kUTTypeGIF, {solid(32, 32, kRed), solid(32, 32, kBlue)});
  ns::Bytes comment = {0x21, 0xFE};
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 255);
    comment.push_back(std::uint8_t(n));
    comment.resize(comment.size() + n, 'x');
    left -= n;
  }
  comment.push_back(0);
  gif.insert(gif.begin() + std::ptrdiff_t(gifBlocksAt(gif)), comment.begin(), comment.end());
  return gif;
}

// A 2-frame 32 x 32 animated PNG carrying a private chunk of `bytes`.
ns::Bytes apngWithPrivateChunk(std::size_t bytes) {
  const ns::Bytes apng = buildAPNG(32, 32, {{solid(32, 32, kRed)}, {solid(32, 32, kBlue)}});
  ns::Bytes out(apng.begin(), apng.begin() + 8 + 25);
  chunk(out, "prVt", ns::Bytes(bytes, 1));
  out.insert(out.end(), apng.begin() + 8 + 25, apng.end());
  return out;
}

struct Case {
  const char* name;
  cg::DataRef data;
};

// The bound of a still 32 x 32 picture's decode: a few bitmaps and the allowance.
constexpr std::uint64_t kStill32Bound = 32 * 32 * 4 * 4 + io::codec::kDecodeAllowance;

// A picture declaring far more frames than the bound is its still first frame: the plan the
// budget grants is a still picture's, the decode holds no more, and the image keeps nothing else.
TEST(FrameTable, APictureOfAMillionEmptyFramesIsItsStillFirstFrame) {
  const Case cases[] = {
      {"a GIF of a million empty frames", cg::makeData(gifWithEmptyFrames(1000000))},
      {"an animated PNG of the same shape", cg::makeData(apngWithEmptyFrames(300000))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.data->size(), 11 * MB);
    const ZQImageFitPlan plan = ZQPlanImageFit(c.data, {});
    ASSERT_TRUE(plan.fitsAsIs);
    EXPECT_LE(plan.workingBytes, kStill32Bound);
    io::DecodeMeter meter(plan.workingBytes);
    auto image = ZQImage::imageWithData(c.data, 1, &meter);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->animatedImageFrameCount(), 0u);
    EXPECT_EQ(image->animatedImageHeldBytes(), 0u);
    EXPECT_EQ(words(image->CGImage()), std::vector<std::uint32_t>(32 * 32, kRed));
    EXPECT_FALSE(meter.refused());
    EXPECT_LE(meter.peak(), plan.workingBytes);
  }
}

// An animated picture keeps its whole data (its frames are decoded from it as they show), its
// table and its canvases: the plan and the decode count them, and so does what the image says it
// holds (which the memory cache charges).
TEST(FrameTable, AnAnimatedPicturesDataAndTableAreCharged) {
  const Case cases[] = {
      {"a 2-frame GIF with a comment of 8 MB", cg::makeData(gifWithComment(8 * MB))},
      {"a 2-frame animated PNG with a private chunk of 8 MB", cg::makeData(apngWithPrivateChunk(8 * MB))},
      {"a GIF of as many frames as the bound", cg::makeData(gifWithEmptyFrames(io::codec::kMaxFrames - 1))},
      {"an animated PNG of as many frames as the bound", cg::makeData(apngWithEmptyFrames(io::codec::kMaxFrames - 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ZQImageFitPlan plan = ZQPlanImageFit(c.data, {});
    ASSERT_TRUE(plan.fitsAsIs);
    EXPECT_GE(plan.workingBytes, c.data->size());
    io::DecodeMeter meter(plan.workingBytes);
    {
      auto image = ZQImage::imageWithData(c.data, 1, &meter);
      ASSERT_TRUE(image);
      const std::size_t frames = image->animatedImageFrameCount();
      EXPECT_GE(frames, 2u);
      EXPECT_FALSE(meter.refused());
      EXPECT_GE(meter.peak(), c.data->size() + frames * io::codec::kFrameRecordBytes);
      EXPECT_LE(meter.peak(), plan.workingBytes);
      EXPECT_GE(image->animatedImageHeldBytes(), c.data->size() + frames * io::codec::kFrameRecordBytes);
    }
    EXPECT_EQ(meter.inUse(), 0u);
    // A meter without room for what the image keeps refuses it.
    io::DecodeMeter small(kStill32Bound + c.data->size() / 2);
    EXPECT_FALSE(ZQImage::imageWithData(c.data, 1, &small));
    EXPECT_EQ(small.inUse(), 0u);
  }
}

// The chunks of a PNG, counted from its signature to its end.
std::size_t chunkCount(const ns::Bytes& png) {
  std::size_t count = 0;
  for (std::size_t at = 8; at + 12 <= png.size(); at += be32(&png[at]) + 12) ++count;
  return count;
}

// A 2-frame 32 x 32 animated PNG of `chunks` chunks in all: empty text chunks fill it up before its
// end.
ns::Bytes apngOfChunks(std::size_t chunks) {
  ns::Bytes apng = apngWithEmptyFrames(1);
  ns::Bytes filler;
  for (std::size_t n = chunkCount(apng); n < chunks; ++n) chunk(filler, "tEXt", {});
  apng.insert(apng.end() - 12, filler.begin(), filler.end());
  return apng;
}

// A walk lists eight chunks for each frame an animation may have.
constexpr std::size_t kMaxChunks = 8 * io::codec::kMaxFrames;

// The edges of the frame bound: at it a picture animates every frame, one past it the picture is
// its still first frame; and an animated PNG of as many chunks as a walk lists animates, one of a
// chunk more is its still image.
TEST(FrameTable, AtTheBoundAPictureAnimatesAndPastItIsItsStillFirstFrame) {
  struct Edge {
    const char* name;
    cg::DataRef data;
    std::size_t frames;  // animated; 0 for a still picture
  };
  const Edge edges[] = {
      {"a GIF of the bound's frames", cg::makeData(gifWithEmptyFrames(io::codec::kMaxFrames - 1)), io::codec::kMaxFrames},
      {"a GIF of one frame more", cg::makeData(gifWithEmptyFrames(io::codec::kMaxFrames)), 0},
      {"an animated PNG of the bound's frames", cg::makeData(apngWithEmptyFrames(io::codec::kMaxFrames - 1)),
       io::codec::kMaxFrames},
      {"an animated PNG of one frame more", cg::makeData(apngWithEmptyFrames(io::codec::kMaxFrames)), 0},
      {"an animated PNG of the chunks a walk lists", cg::makeData(apngOfChunks(kMaxChunks)), 2},
      {"an animated PNG of one chunk more", cg::makeData(apngOfChunks(kMaxChunks + 1)), 0},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.name);
    io::DecodeMeter meter(kNoLimit);
    auto image = ZQImage::imageWithData(e.data, 1, &meter);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->animatedImageFrameCount(), e.frames);
    EXPECT_EQ(words(image->CGImage()), std::vector<std::uint32_t>(32 * 32, kRed));
    EXPECT_EQ(meter.inUse(), 0u);
    if (io::typeForData(e.data->data(), e.data->size()) == io::kUTTypePNG) {
      EXPECT_EQ(ZQParsePNGChunks(e.data->data(), e.data->size()) == nullptr, chunkCount(*e.data) > kMaxChunks);
    }
  }
}

// The frames an animated image shows are not kept by its decoder: one that played would otherwise
// hold every frame it ever showed, which nothing counts.
TEST(FrameTable, FramesShownAreNotKeptByTheDecoder) {
  const cg::DataRef gif = encode(io::kUTTypeGIF, {solid(32, 32, kRed), solid(32, 32, kBlue), solid(32, 32, kRed)});
  auto decoder = ZQImageDecoder::decoderWithData(gif, 1);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->frameCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto frame = decoder->frameAtIndex(i, false);
    ASSERT_TRUE(frame && frame->image);
    // Held by the frame's image alone.
    EXPECT_EQ(frame->image->CGImage().use_count(), 1);
  }
}

std::vector<Case> tableCases() {
  return {
      {"a GIF of 4000 frames", cg::makeData(gifWithEmptyFrames(3999))},
      {"an animated PNG of 4000 frames", cg::makeData(apngWithEmptyFrames(3999))},
  };
}

// Whether building `data`'s tables stopped at its first step: nothing is made, the table charged
// never grew past its first step, and the GIF's own walk stopped short of its end.
bool tableStoppedAtOnce(const cg::DataRef& data, io::DecodeMeter& meter) {
  bool stopped = !ZQImage::imageWithData(data, 1, &meter) && !ZQParsePNGChunks(data->data(), data->size(), &meter);
  if (io::typeForData(data->data(), data->size()) == io::kUTTypeGIF)
    stopped = stopped && io::ImageSource::createWithData(data, {}, &meter)->count() < 4000;
  return stopped && meter.peak() <= 64 * io::codec::kFrameRecordBytes && meter.inUse() == 0;
}

// A decode whose view has gone stops building its frame table at the next step.
TEST(FrameTable, TableBuildingStopsOnceThePictureIsNoLongerWanted) {
  for (const auto& c : tableCases()) {
    SCOPED_TRACE(c.name);
    {
      // Wanted, the tables are whole.
      io::DecodeMeter meter(kNoLimit, [] { return true; });
      auto image = ZQImage::imageWithData(c.data, 1, &meter);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->animatedImageFrameCount(), 4000u);
    }
    int asked = 0;
    io::DecodeMeter meter(kNoLimit, [&] {
      ++asked;
      return false;
    });
    EXPECT_TRUE(tableStoppedAtOnce(c.data, meter));
    EXPECT_GE(asked, 1);
  }
}

// Once the process has begun to end, table building stops at its next step. (In a child: the
// exit cannot be undone.)
int tablesAfterTheExitBegan(const cg::DataRef& data) {
  core::endExitProducers(0);
  io::DecodeMeter meter(kNoLimit, [] { return true; });
  return tableStoppedAtOnce(data, meter) ? 0 : 1;
}

TEST(FrameTableDeathTest, TableBuildingStopsOnceTheProcessBeginsToEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : tableCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::_Exit(tablesAfterTheExitBegan(c.data)), ::testing::ExitedWithCode(0), "");
  }
}

// A 2 x 1 GIF whose code stream breaks after its first pixel.
ns::Bytes gifBrokenAfterOnePixel() {
  return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,      // screen, 2-colour table
          0, 0, 0, 0xFF, 0, 0,                                      // black, red
          0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                          // the image, 2 x 1
          2, 2, 0xCC, 0x0B, 0,                                      // clear, 1, a code not yet made, end
          0x3B};
}

// A JPEG whose entropy-coded data is damaged past its middle.
ns::Bytes damagedJPEG() {
  ns::Bytes jpeg = *encode(io::kUTTypeJPEG, {pattern(64, 64, false)});
  for (std::size_t i = jpeg.size() / 2; i + 2 < jpeg.size(); i += 7) jpeg[i] = 0xFF;
  jpeg[jpeg.size() - 3] = 0;
  return jpeg;
}

// The image of the data given step by step, once its last byte has arrived.
cg::ImageRef decodedAsItArrived(const ns::Bytes& all, std::size_t step) {
  auto source = io::ImageSource::createIncremental();
  for (std::size_t n = step; n < all.size(); n += step) {
    source->updateData(cg::makeData(ns::Bytes(all.begin(), all.begin() + std::ptrdiff_t(n))), false);
    source->createImageAtIndex(0);
  }
  source->updateData(cg::makeData(all), true);
  return source->createImageAtIndex(0);
}

TEST(FrameTable, APictureShownAsItArrivedIsOnceWholeThePictureOfItsBytes) {
  const std::pair<const char*, ns::Bytes> cases[] = {
      {"a GIF broken after one pixel", gifBrokenAfterOnePixel()},
      {"a damaged JPEG", damagedJPEG()},
      {"a whole GIF", *encode(io::kUTTypeGIF, {pattern(40, 30, false)})},
  };
  for (const auto& [name, bytes] : cases) {
    for (const std::size_t step : {std::size_t(1), std::size_t(97)}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(step) + " bytes at a time");
      const cg::ImageRef whole = io::ImageSource::createWithData(cg::makeData(bytes))->createImageAtIndex(0);
      const cg::ImageRef arrived = decodedAsItArrived(bytes, step);
      ASSERT_EQ(bool(whole), bool(arrived));
      if (whole) {
        EXPECT_EQ(words(whole), words(arrived));
      }
    }
  }
}

}  // namespace
