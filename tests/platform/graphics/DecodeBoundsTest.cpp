// What a decode may take is bounded whoever asks: a call given a meter charges it, a call given none
// is metered all the same, and every reader of several images lists at most the frame bound, reads
// a picture of more as its first image, and charges the table it lists.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/ImageIO.h"

namespace {

using io::codec::kFrameRecordBytes;
using io::codec::kMaxFrames;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

cg::ImageRef solid(std::size_t w, std::size_t h, std::uint32_t argb) {
  ns::Bytes px(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    px[i * 4] = std::uint8_t(argb), px[i * 4 + 1] = std::uint8_t(argb >> 8);
    px[i * 4 + 2] = std::uint8_t(argb >> 16), px[i * 4 + 3] = 255;
  }
  return cg::makeImage(w, h, cg::kBitmapSkipFirstHost, px);
}

ns::Bytes encode(const char* type, const std::vector<cg::ImageRef>& images) {
  auto dest = io::ImageDestination::createWithData(type, images.size());
  for (const auto& image : images) dest->addImage(image);
  EXPECT_TRUE(dest->finalize());
  return dest->data();
}

void put16(ns::Bytes& out, std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(ns::Bytes& out, std::uint32_t v) { put16(out, v & 0xFFFF), put16(out, v >> 16); }
void putBE32(ns::Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A 16 x 16 GIF of a red frame followed by frames without pixels: `frames` in all.
ns::Bytes gifOf(std::size_t frames) {
  ns::Bytes gif = encode(io::kUTTypeGIF, {solid(16, 16, 0xFF0000)});
  const std::uint8_t empty[12] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0};
  for (std::size_t i = 1; i < frames; ++i) gif.insert(gif.end() - 1, empty, empty + sizeof empty);
  return gif;
}

// An icon whose `members` directory entries all name one 16 x 16 red PNG.
ns::Bytes icoOf(std::size_t members) {
  const ns::Bytes png = encode(io::kUTTypePNG, {solid(16, 16, 0xFF0000)});
  ns::Bytes ico;
  put16(ico, 0), put16(ico, 1), put16(ico, std::uint32_t(members));
  const std::uint32_t at = std::uint32_t(6 + 16 * members);
  for (std::size_t i = 0; i < members; ++i) {
    ico.insert(ico.end(), {16, 16, 0, 0}), put16(ico, 1), put16(ico, 32);
    put32(ico, std::uint32_t(png.size())), put32(ico, at);
  }
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

// An ICNS file of `members` 16 x 16 red PNG members.
ns::Bytes icnsOf(std::size_t members) {
  const ns::Bytes png = encode(io::kUTTypePNG, {solid(16, 16, 0xFF0000)});
  ns::Bytes icns = {'i', 'c', 'n', 's'};
  putBE32(icns, std::uint32_t(8 + members * (8 + png.size())));
  for (std::size_t i = 0; i < members; ++i) {
    icns.insert(icns.end(), {'i', 'c', '0', '4'});
    putBE32(icns, std::uint32_t(8 + png.size()));
    icns.insert(icns.end(), png.begin(), png.end());
  }
  return icns;
}

// A TIFF of `directories` pictures of 1 x 1, the first red.
ns::Bytes tiffOf(std::size_t directories) {
  std::vector<cg::ImageRef> images(directories, solid(1, 1, 0x0000FF));
  images[0] = solid(1, 1, 0xFF0000);
  return encode(io::kUTTypeTIFF, images);
}

struct Reader {
  const char* name;
  ns::Bytes (*make)(std::size_t);
};

const Reader kReaders[] = {
    {"GIF frames", gifOf},
    {"ICO members", icoOf},
    {"ICNS members", icnsOf},
    {"TIFF directories", tiffOf},
};

std::uint32_t firstPixel(const cg::ImageRef& image) {
  const ns::Bytes px = image->copyPixels(cg::kBitmapSkipFirstHost);
  return std::uint32_t(px[0]) | std::uint32_t(px[1]) << 8 | std::uint32_t(px[2]) << 16;
}

// At the bound every image is listed; one past it, the picture is its first image alone. Either
// way the table listed is charged to the meter the listing was given, and given back after.
TEST(DecodeBounds, EveryReaderOfSeveralImagesListsAtMostTheBoundAndChargesIt) {
  for (const auto& reader : kReaders) {
    for (const std::size_t images : {kMaxFrames, kMaxFrames + 1}) {
      SCOPED_TRACE(std::string(reader.name) + ": " + std::to_string(images));
      const cg::DataRef data = cg::makeData(reader.make(images));
      const std::size_t listed = images <= kMaxFrames ? images : 1;
      io::DecodeMeter meter(kNoLimit);
      auto source = io::ImageSource::createWithData(data, {}, &meter);
      ASSERT_EQ(source->count(), listed);
      EXPECT_GE(meter.peak(), listed * kFrameRecordBytes);
      EXPECT_EQ(meter.inUse(), 0u);
      cg::ImageRef first = source->createImageAtIndex(0, {}, &meter);
      ASSERT_TRUE(first);
      EXPECT_EQ(firstPixel(first), 0xFF0000u);
      // A meter without room for the table lists nothing.
      io::DecodeMeter small(listed * kFrameRecordBytes - 1);
      EXPECT_EQ(io::ImageSource::createWithData(data, {}, &small)->count(), 0u);
      EXPECT_TRUE(small.refused());
      EXPECT_EQ(small.inUse(), 0u);
    }
  }
}

// A listing nobody wants any more stops, and lists nothing.
TEST(DecodeBounds, AListingNoLongerWantedListsNothing) {
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    const cg::DataRef data = cg::makeData(reader.make(kMaxFrames));
    int asked = 0;
    io::DecodeMeter meter(kNoLimit, [&] {
      ++asked;
      return false;
    });
    EXPECT_EQ(io::ImageSource::createWithData(data, {}, &meter)->count(), 0u);
    EXPECT_GE(asked, 1);
    EXPECT_LE(meter.peak(), kFrameRecordBytes * kMaxFrames);
    EXPECT_EQ(meter.inUse(), 0u);
  }
}

// A 32768 x 2048 GIF (the most pixels a decoder takes) of one 1 x 1 frame: composing it holds two
// canvases of 256 MB.
ns::Bytes gifOfTheLargestCanvas() {
  ns::Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  put16(gif, 32768), put16(gif, 2048);
  gif.insert(gif.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 0});  // a 2-colour table: red, black
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
  gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0, 0x3B});  // one pixel of colour 0
  return gif;
}

// A call given no meter gets one of the default size: a picture whose decode needs more is refused
// before anything is made, as under a meter of that size given by the caller.
TEST(DecodeBounds, ADecodeGivenNoMeterIsBoundedByTheDefault) {
  const cg::DataRef huge = cg::makeData(gifOfTheLargestCanvas());
  auto source = io::ImageSource::createWithData(huge);
  ASSERT_EQ(source->count(), 1u);
  EXPECT_FALSE(source->createImageAtIndex(0));
  io::DecodeMeter given(io::kDefaultDecodeBytes);
  EXPECT_FALSE(source->createImageAtIndex(0, {}, &given));
  EXPECT_TRUE(given.refused());
  EXPECT_EQ(given.peak(), 0u);
  // A picture within it decodes without one.
  cg::ImageRef small = io::ImageSource::createWithData(cg::makeData(gifOf(1)))->createImageAtIndex(0);
  ASSERT_TRUE(small);
  EXPECT_EQ(firstPixel(small), 0xFF0000u);
}

}  // namespace
