// A picture costs its pixels and a small fixed allowance, whatever else its file carries: the
// decoders step over text, colour profiles, suggested palettes, EXIF, comments and private chunks
// without reading or inflating them; everything a decode allocates is counted against its meter,
// which the plan of the decode covers; and a decode no longer wanted stops at its next step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "Fixtures.h"
#include "image/codec/ZQImageDecoder.h"
#include "image/codec/ZQImageFitting.h"
#include "platform/core/ExitProducers.h"
#include "platform/graphics/Codecs.h"
#include "platform/graphics/DecodeMeter.h"
#include "support/graphics/PNGWithLibpng.h"

namespace {

using namespace fixtures;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t MB = std::size_t(1) << 20;

ns::Bytes deflated(std::size_t zeros) {
  ns::Bytes plain(zeros, 0);
  uLongf size = compressBound(uLong(plain.size()));
  ns::Bytes out(size);
  compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
  out.resize(size);
  return out;
}

// A zTXt (or compressed iTXt) whose text inflates to `bytes`.
ns::Bytes compressedText(const char* type, std::size_t bytes) {
  ns::Bytes body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  if (std::strcmp(type, "iTXt") == 0) body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0};
  const ns::Bytes z = deflated(bytes);
  body.insert(body.end(), z.begin(), z.end());
  return body;
}

// A colour profile whose header holds together, declaring `bytes`, inflating to that many.
ns::Bytes colourProfile(std::size_t bytes) {
  ns::Bytes profile(bytes, 0);
  auto put = [&](std::size_t at, const char* four) { std::memcpy(&profile[at], four, 4); };
  profile[0] = std::uint8_t(bytes >> 24), profile[1] = std::uint8_t(bytes >> 16);
  profile[2] = std::uint8_t(bytes >> 8), profile[3] = std::uint8_t(bytes);
  profile[8] = 2;
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  // The D50 white point.
  const std::uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(&profile[68], d50, 12);
  ns::Bytes body = {'i', 'c', 'c', 0, 0};
  uLongf size = compressBound(uLong(profile.size()));
  ns::Bytes z(size);
  compress2(z.data(), &size, profile.data(), uLong(profile.size()), 9);
  body.insert(body.end(), z.begin(), z.begin() + std::ptrdiff_t(size));
  return body;
}

struct Extra {
  const char* type;
  ns::Bytes body;
  int times;
};

// `png` with the extra chunks standing right after its header.
ns::Bytes withChunks(const ns::Bytes& png, const std::vector<Extra>& extras) {
  const std::size_t afterHeader = 8 + 25;
  ns::Bytes out(png.begin(), png.begin() + afterHeader);
  for (const auto& e : extras)
    for (int i = 0; i < e.times; ++i) chunk(out, e.type, e.body);
  out.insert(out.end(), png.begin() + afterHeader, png.end());
  return out;
}

struct MetadataCase {
  const char* name;
  std::vector<Extra> extras;
};

std::vector<MetadataCase> metadataCases() {
  const ns::Bytes text = compressedText("zTXt", 8 * MB);
  return {
      {"twelve zTXt each inflating to 8 MB", {{"zTXt", text, 12}}},
      {"four compressed iTXt each inflating to 8 MB", {{"iTXt", compressedText("iTXt", 8 * MB), 4}}},
      {"a colour profile inflating to 32 MB", {{"iCCP", colourProfile(32 * MB), 1}}},
      {"a suggested palette of 600 KB", {{"sPLT", [] {
                                            ns::Bytes b = {'p', 0, 8};
                                            b.resize(3 + 6 * 100000, 7);
                                            return b;
                                          }(), 1}}},
      {"plain text and EXIF of 1 MB each", {{"tEXt", ns::Bytes(MB, 'a'), 1}, {"eXIf", ns::Bytes(MB, 0), 1}}},
      {"a private chunk of 2 MB", {{"prVt", ns::Bytes(2 * MB, 1), 1}}},
  };
}

// What decoding a 64 x 64 picture may hold: its bitmap (twice, for a copy on the way) and the
// allowance.
constexpr std::uint64_t kSmallPictureBound = 64 * 64 * 4 * 2 + io::codec::kDecodeAllowance;

TEST(ReadOnlyWhatIsUsed, APNGsTextProfilesAndPalettesAreSteppedOverUninflated) {
  const cg::ImageRef picture = pattern(64, 64, true);
  const ns::Bytes plain = *encode(io::kUTTypePNG, {picture}, {}, {}, true);
  for (const auto& c : metadataCases()) {
    SCOPED_TRACE(c.name);
    const cg::DataRef data = cg::makeData(withChunks(plain, c.extras));
    ASSERT_LT(data->size(), 2.5 * MB);
    // Whole, made smaller while it is decoded, and as an icon's member: the picture shows and the
    // decode holds no more than a picture without the chunks.
    {
      io::DecodeMeter meter(kNoLimit);
      auto source = io::ImageSource::createWithData(data, {}, &meter);
      cg::ImageRef whole = source->createImageAtIndex(0, {}, &meter);
      ASSERT_TRUE(whole);
      EXPECT_EQ(maxDiff(whole, picture), 0);
      EXPECT_GT(meter.peak(), 0u);
      EXPECT_LT(meter.peak(), kSmallPictureBound);
    }
    {
      io::DecodeMeter meter(kNoLimit);
      cg::ImageRef small = io::ImageSource::createWithData(data, {}, &meter)->createThumbnailAtIndex(0, 16, 16, &meter);
      ASSERT_TRUE(small);
      EXPECT_EQ(small->width(), 16u);
      EXPECT_LT(meter.peak(), kSmallPictureBound);
    }
    {
      io::DecodeMeter meter(kNoLimit);
      EXPECT_TRUE(io::codec::decodePNGBytes(data->data(), data->size(), meter));
      EXPECT_LT(meter.peak(), kSmallPictureBound);
    }
  }
}

TEST(ReadOnlyWhatIsUsed, APNGFramesRepeatOnlyTheChunksTheirDecodeReads) {
  const std::vector<APNGFrame> frames = {{solid(16, 16, 0xFFFF0000u)}, {solid(8, 8, 0xFF0000FFu), 4, 4}};
  const ns::Bytes apng = buildAPNG(16, 16, frames);
  const ns::Bytes text = compressedText("zTXt", 8 * MB);
  const ns::Bytes data = withChunks(apng, {{"zTXt", text, 6}, {"iCCP", colourProfile(8 * MB), 1}, {"tEXt", ns::Bytes(64 << 10, 'a'), 1}});
  auto info = ZQParsePNGChunks(data.data(), data.size());
  ASSERT_TRUE(info);
  ASSERT_EQ(info->frameCount(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ns::Bytes frame = ZQPNGCopyFrameData(*info, data.data(), data.size(), i);
    std::vector<std::string> types;
    ASSERT_TRUE(chunksValid(frame, &types));
    EXPECT_EQ(types.front(), "IHDR");
    for (const auto& type : types) EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
    EXPECT_LT(frame.size(), 4096u);
  }
  // Every frame shows, and composing them holds no more than their canvases.
  io::DecodeMeter meter(kNoLimit);
  auto decoder = ZQImageDecoder::decoderWithData(cg::makeData(data), 1, &meter);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->frameCount(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(decoder->frameAtIndex(i, true, &meter)) << i;
  EXPECT_LT(meter.peak(), kSmallPictureBound);
}

// Where a JPEG's APP segments and comments and a GIF's comments and application blocks stand,
// decoding steps over them: what it holds does not grow with them.
TEST(ReadOnlyWhatIsUsed, JPEGSegmentsAndGIFExtensionsAreSteppedOver) {
  const cg::ImageRef picture = pattern(64, 64, false);
  ns::Bytes jpeg = *encode(io::kUTTypeJPEG, {picture});
  ns::Bytes segments;
  for (int i = 0; i < 40; ++i) {
    const std::uint8_t marker = i % 3 == 0 ? 0xFE : std::uint8_t(0xE2 + i % 12);
    segments.insert(segments.end(), {0xFF, marker, 0xFF, 0xF0});
    segments.resize(segments.size() + 0xFFF0 - 2, std::uint8_t(i));
  }
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());

  ns::Bytes gif = *encode(io::kUTTypeGIF, {picture});
  std::size_t at = 13 + ((gif[10] & 0x80) ? 3u * (1u << ((gif[10] & 7) + 1)) : 0u);
  ns::Bytes comments;
  for (int i = 0; i < 8; ++i) {
    comments.insert(comments.end(), {0x21, std::uint8_t(i % 2 ? 0xFE : 0xFF)});
    for (int b = 0; b < 1000; ++b) {
      comments.push_back(255);
      comments.resize(comments.size() + 255, 'x');
    }
    comments.push_back(0);
  }
  gif.insert(gif.begin() + std::ptrdiff_t(at), comments.begin(), comments.end());

  const std::pair<const char*, ns::Bytes> cases[] = {{"JPEG", jpeg}, {"GIF", gif}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_GT(bytes.size(), 3 * MB / 2);
    io::DecodeMeter meter(kNoLimit);
    cg::ImageRef image =
        io::ImageSource::createWithData(cg::makeData(bytes), {}, &meter)->createImageAtIndex(0, {}, &meter);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 64u);
    EXPECT_GT(meter.peak(), 0u);
    EXPECT_LT(meter.peak(), kSmallPictureBound);
  }
}

struct FormatCase {
  const char* name;
  cg::DataRef data;
};

std::vector<FormatCase> formatCases() {
  const cg::ImageRef picture = pattern(600, 400, true);
  return {
      {"PNG", encode(io::kUTTypePNG, {picture}, {}, {}, true)},
      {"interlaced PNG", cg::makeData(testsupport::pngWithLibpng(picture, true))},
      {"JPEG", encode(io::kUTTypeJPEG, {pattern(600, 400, false)})},
      {"GIF", encode(io::kUTTypeGIF, {picture})},
      {"TIFF", encode(io::kUTTypeTIFF, {picture})},
      {"BMP", encode(io::kUTTypeBMP, {picture})},
      {"JPEG 2000", encode(io::kUTTypeJPEG2000, {pattern(600, 400, false)})},
  };
}

// The plan a decode is granted covers everything its decoders allocate, for a view smaller than
// the picture and for the picture as it is.
TEST(ReadOnlyWhatIsUsed, ThePlanOfADecodeCoversWhatItAllocates) {
  for (const auto& c : formatCases()) {
    for (const cg::Size view : {cg::Size{70, 70}, cg::Size{}}) {
      SCOPED_TRACE(std::string(c.name) + (view.width > 0 ? " for a small view" : " as it is"));
      const ZQImageFitPlan plan = ZQPlanImageFit(c.data, view);
      ASSERT_GT(plan.workingBytes, 0u);
      io::DecodeMeter meter(plan.workingBytes);
      ui::ImageRef image = ZQDecodeImageFitting(c.data, 1, view, &meter);
      ASSERT_TRUE(image);
      EXPECT_FALSE(meter.refused());
      EXPECT_GT(meter.peak(), 0u);
      EXPECT_LE(meter.peak(), plan.workingBytes);
    }
  }
}

// A meter too small for the picture stops its decode: nothing is made, nothing stays charged.
TEST(ReadOnlyWhatIsUsed, ADecodeOverItsMeterFails) {
  for (const auto& c : formatCases()) {
    SCOPED_TRACE(c.name);
    io::DecodeMeter meter(600 * 400);  // less than the bitmap
    EXPECT_FALSE(io::ImageSource::createWithData(c.data, {}, &meter)->createImageAtIndex(0, {}, &meter));
    EXPECT_TRUE(meter.refused());
    EXPECT_EQ(meter.inUse(), 0u);
  }
}

// A decode whose view has gone is asked at each row, chunk or frame whether to go on, and stops
// at the first no: nothing is made.
TEST(ReadOnlyWhatIsUsed, ADecodeNoLongerWantedStopsAtItsNextStep) {
  for (const auto& c : formatCases()) {
    for (const bool reduced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reduced ? " made smaller" : " whole"));
      int asked = 0;
      io::DecodeMeter meter(kNoLimit, [&] {
        ++asked;
        return false;
      });
      auto source = io::ImageSource::createWithData(c.data, {}, &meter);
      cg::ImageRef image =
          reduced ? source->createThumbnailAtIndex(0, 70, 70, &meter) : source->createImageAtIndex(0, {}, &meter);
      EXPECT_FALSE(image);
      EXPECT_GE(asked, 1);
      EXPECT_EQ(meter.inUse(), 0u);
    }
  }
}

// Once the process has begun to end, a decode stops at its next step: the exit's wait for the
// pool is not held by a large picture. (In a child: the exit cannot be undone.)
int decodeAfterTheExitBegan(const cg::DataRef& data) {
  core::endExitProducers(0);
  io::DecodeMeter meter(kNoLimit, [] { return true; });
  return io::ImageSource::createWithData(data, {}, &meter)->createImageAtIndex(0, {}, &meter) ? 1 : 0;
}

TEST(ReadOnlyWhatIsUsedDeathTest, ADecodeStopsOnceTheProcessBeginsToEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : formatCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::_Exit(decodeAfterTheExitBegan(c.data)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
