// Animated PNG: the chunk walk, frames by blend and disposal, fallbacks to a still PNG, the
// writer's chunk stream, and the encoder's other formats.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>

#include "Fixtures.h"
#include "image/codec/ZQImageDecoder.h"
#include "image/codec/ZQImageEncoder.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"

namespace {

using namespace fixtures;

// Colours are 32-bit ARGB words with alpha in the top byte, 0xFF being opaque; kClear is fully
// transparent.
constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kClear = 0;

// A w x h frame of one colour, its left half transparent when `halfClear`.
cg::ImageRef frameImage(std::size_t w, std::size_t h, std::uint32_t colour, bool halfClear = false) {
  std::vector<std::uint32_t> px(w * h, colour);
  // Clears columns 0 to w/2 - 1 on every row; with w = 4, that is columns 0 and 1.
  if (halfClear)
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w / 2; ++x) px[y * w + x] = kClear;
  return fromWords(w, h, px);
}

// What each frame shows, composed by the format's rules (opaque or clear pixels only).
std::vector<std::vector<std::uint32_t>> reference(std::size_t W, std::size_t H, const std::vector<APNGFrame>& frames) {
  // The canvas starts fully transparent, as APNG requires before the first frame.
  std::vector<std::uint32_t> canvas(W * H, 0);
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& f : frames) {
    // Snapshot taken before drawing, restored when the frame disposes to previous (dispose 2).
    std::vector<std::uint32_t> before = canvas;
    auto px = words(f.image);
    for (std::size_t y = 0; y < f.image->height(); ++y)
      for (std::size_t x = 0; x < f.image->width(); ++x) {
        std::uint32_t s = px[y * f.image->width() + x];
        std::uint32_t& d = canvas[(f.y + y) * W + f.x + x];
        // Blend 0 (source) replaces every pixel. Otherwise (over) only opaque pixels are copied,
        // which matches alpha compositing for opaque-or-clear input, so clear pixels keep what
        // lies beneath.
        if (f.blend == 0 || (s >> 24) == 255) d = s;
      }
    // The shown image is recorded before disposal, because disposal only changes what the next
    // frame draws over.
    out.push_back(canvas);
    // Dispose 1 (background) clears only the frame's own region, not the whole canvas.
    if (f.dispose == 1) {
      for (std::size_t y = 0; y < f.image->height(); ++y)
        for (std::size_t x = 0; x < f.image->width(); ++x) canvas[(f.y + y) * W + f.x + x] = 0;
    } else if (f.dispose == 2) {
      canvas = before;
    }
  }
  return out;
}

std::vector<APNGFrame> animation() {
  std::vector<APNGFrame> f(6);
  // Fields in order: image, x offset, y offset, delay numerator, delay denominator, dispose op,
  // blend op. Frame 0 covers the whole 8 x 8 canvas.
  f[0] = {frameImage(8, 8, kRed), 0, 0, 1, 10, 0, 0};
  f[1] = {frameImage(4, 4, kBlue, true), 2, 2, 1, 10, 2, 1};  // over, dispose previous
  f[2] = {frameImage(4, 4, kGreen), 4, 4, 1, 0, 1, 0};         // source, dispose background
  f[3] = {frameImage(2, 2, kBlue), 0, 0, 0, 0, 0, 1};          // over, keep
  f[4] = {frameImage(8, 8, kGreen, true), 0, 0, 3, 100, 0, 1}; // full size, over
  f[5] = {frameImage(2, 2, kRed), 6, 0, 1, 50, 0, 0};
  return f;
}

TEST(APNG, FramesComposeByBlendAndDisposal) {
  const auto frames = animation();
  // The first option puts frame 0 in IDAT as the default image, and 4 is the loop count checked
  // below.
  const ns::Bytes apng = buildAPNG(8, 8, frames, APNGOptions{true, -1, 4});
  const auto expected = reference(8, 8, frames);
  auto d = ZQImageDecoder::decoderWithData(cg::makeData(apng), 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frameCount(), 6u);
  EXPECT_EQ(d->loopCount(), 4u);
  EXPECT_EQ(d->width(), 8u);
  EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(0), 0.1);
  EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(2), 0.01);  // 1/0 counts as 1/100
  EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(3), 0);     // 0/0
  EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(4), 0.03);
  // In order, backwards, and jumping about: the same pixels as the reference.
  const std::vector<std::size_t> orders[] = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {3, 0, 5, 2, 4, 1, 1, 2}};
  for (const auto& order : orders) {
    for (std::size_t i : order) {
      SCOPED_TRACE(i);
      // Passing true extends each frame to the full canvas with its composed pixels, so width and
      // offset are the canvas's.
      auto f = d->frameAtIndex(i, true);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->width, 8u);
      EXPECT_EQ(f->offsetX, 0u);
      EXPECT_EQ(words(f->image->CGImage()), expected[i]);
    }
  }
  // Geometry as stored when not extended to the canvas: offsetY counts from the bottom edge.
  auto raw = d->frameAtIndex(2, false);
  EXPECT_EQ(raw->width, 4u);
  EXPECT_EQ(raw->offsetX, 4u);
  // Frame 2 sits at y 4 with height 4 on 8 rows, so 8 - 4 - 4 = 0 rows lie below it.
  EXPECT_EQ(raw->offsetY, 0u);
  EXPECT_EQ(raw->dispose, ZQImageDisposeBackground);
  // Frame 1: 8 - 2 - 4 = 2.
  EXPECT_EQ(d->frameAtIndex(1, false)->offsetY, 2u);
}

TEST(APNG, DisposePreviousOnTheFirstFrameOfARebuildRestoresTheCanvas) {
  // Frame 0 full size, disposed to "previous" (a clear canvas); frame 1 blends over it.
  std::vector<APNGFrame> frames(3);
  // Disposing frame 0 to previous restores the clear starting canvas, so frame 1 blends over
  // transparency rather than red.
  frames[0] = {frameImage(4, 4, kRed), 0, 0, 1, 10, 2, 0};
  frames[1] = {frameImage(2, 2, kBlue), 0, 0, 1, 10, 0, 1};
  frames[2] = {frameImage(4, 4, kGreen, true), 0, 0, 1, 10, 2, 0};  // a later full frame, disposed likewise
  frames.push_back({frameImage(2, 2, kBlue), 2, 2, 1, 10, 0, 1});
  const auto expected = reference(4, 4, frames);
  const ns::Bytes apng = buildAPNG(4, 4, frames);
  // Decoding frame 1 or 3 without its predecessors forces a rebuild; a fresh decoder per order
  // keeps one order's state from helping the next.
  for (const auto& order : {std::vector<std::size_t>{0, 1, 2, 3}, {1, 3}, {3, 2, 1, 0}}) {
    auto d = ZQImageDecoder::decoderWithData(cg::makeData(apng), 1);
    for (std::size_t i : order) {
      SCOPED_TRACE(i);
      EXPECT_EQ(words(d->frameAtIndex(i, true)->image->CGImage()), expected[i]);
    }
  }
}

// Each frame covers the canvas with source blend and no disposal, so each frame is complete alone
// and extended and raw frames agree.
TEST(APNG, FullFramesThatReplaceNeedNoCanvas) {
  std::vector<APNGFrame> frames;
  for (std::uint32_t c : {kRed, kGreen, kBlue, kRed, kGreen}) frames.push_back({frameImage(3, 3, c), 0, 0, 1, 10, 0, 0});
  auto d = ZQImageDecoder::decoderWithData(cg::makeData(buildAPNG(3, 3, frames)), 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frameCount(), 5u);
  EXPECT_EQ(words(d->frameAtIndex(2, true)->image->CGImage())[0], kBlue);
  EXPECT_EQ(words(d->frameAtIndex(2, false)->image->CGImage())[0], kBlue);
}

TEST(APNG, InvalidStructuresPlayAsAStillPNG) {
  // Unnamed fields keep their defaults.
  std::vector<APNGFrame> two = {{frameImage(4, 4, kRed)}, {frameImage(4, 4, kBlue)}};
  struct Case {
    const char* name;
    ns::Bytes data;
  };
  APNGOptions countMismatch;
  countMismatch.actlFrames = 3;
  APNGOptions gap;
  gap.sequenceOverride = {0, 1, 3};
  APNGOptions afterIDAT;
  afterIDAT.fdatRightAfterIDAT = true;
  // Frame 0 at x 2 with width 4 ends at column 6, past the 4-wide canvas.
  std::vector<APNGFrame> outside = {{frameImage(4, 4, kRed), 2, 0}, {frameImage(4, 4, kBlue)}};
  const Case cases[] = {
      {"acTL says 3, two fcTL", buildAPNG(4, 4, two, countMismatch)},
      {"sequence 0, 1, 3", buildAPNG(4, 4, two, gap)},
      {"fdAT right after IDAT", buildAPNG(4, 4, two, afterIDAT)},
      {"single frame that is the default image", buildAPNG(4, 4, {{frameImage(4, 4, kRed)}})},
      {"a frame outside the canvas", buildAPNG(4, 4, outside)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ZQImageDecoder::decoderWithData(cg::makeData(c.data), 1);
    ASSERT_TRUE(d);
    // Each broken structure loses its animation and leaves one frame, the red default image, whose
    // properties come from the underlying image source.
    EXPECT_EQ(d->frameCount(), 1u);
    EXPECT_EQ(words(d->frameAtIndex(0, true)->image->CGImage())[0], kRed);
    EXPECT_TRUE(d->framePropertiesAtIndex(0).dictionary());  // still the image source's
  }
  // A default image outside the animation belongs to no frame.
  auto d = ZQImageDecoder::decoderWithData(cg::makeData(buildAPNG(4, 4, two, APNGOptions{false})), 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frameCount(), 2u);
  EXPECT_EQ(words(d->frameAtIndex(0, true)->image->CGImage())[0], kRed);
  EXPECT_EQ(words(d->frameAtIndex(1, true)->image->CGImage())[0], kBlue);
}

TEST(APNG, ChunkWalkRefusesOversizedAndTruncatedChunks) {
  ns::Bytes apng = buildAPNG(4, 4, {{frameImage(4, 4, kRed)}, {frameImage(4, 4, kBlue)}});
  auto info = ZQParsePNGChunks(apng.data(), apng.size());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frameCount(), 2u);
  EXPECT_TRUE(info->firstFrameIsDefaultImage);
  // A length of 2^31 (over the format's limit) in the second chunk.
  ns::Bytes huge = apng;
  // The second chunk's length starts at byte 33: an 8-byte signature, then IHDR's 4-byte length,
  // 4-byte type, 13 data bytes and 4-byte CRC.
  huge[33] = 0x80, huge[34] = 0, huge[35] = 0, huge[36] = 0;
  EXPECT_FALSE(ZQParsePNGChunks(huge.data(), huge.size()));
  // 0xFFFFFFF0: a sum that would wrap 32 bits.
  huge[33] = 0xFF, huge[34] = 0xFF, huge[35] = 0xFF, huge[36] = 0xF0;
  EXPECT_FALSE(ZQParsePNGChunks(huge.data(), huge.size()));
  EXPECT_FALSE(ZQParsePNGChunks(apng.data(), apng.size() - 20));  // cut inside the last fdAT
  auto noEnd = ZQParsePNGChunks(apng.data(), apng.size() - 5);      // IEND lost: no animation
  ASSERT_TRUE(noEnd);
  EXPECT_EQ(noEnd->frameCount(), 0u);
  // IHDR's CRC ends at byte 33, so 31 bytes stop inside it.
  EXPECT_FALSE(ZQParsePNGChunks(apng.data(), 31));
  // The decoder falls back to what the image source reads (or nothing).
  auto d = ZQImageDecoder::decoderWithData(cg::makeData(huge), 1);
  // Either outcome passes: no decoder, or at most the still image.
  if (d) { EXPECT_LE(d->frameCount(), 1u); }
}

TEST(APNGWriter, ChunkStreamValidatesAndRoundTrips) {
  auto enc = ZQImageEncoder::initWithType(ZQImageTypePNG);
  ASSERT_TRUE(enc);
  enc->setLoopCount(5);
  // Opaque and alpha frames mixed: all written in one pixel format.
  std::vector<cg::ImageRef> imgs = {pattern(12, 10, false, 1), pattern(12, 10, true, 2), pattern(12, 10, false, 3)};
  enc->addImage(ui::Image::imageWithCGImage(imgs[0]), 0.1);
  // A frame given as PNG bytes, decoded before being written.
  enc->addImageWithData(encode(io::kUTTypePNG, {imgs[1]}), 0.04);
  enc->addImage(ui::Image::imageWithCGImage(imgs[2]), -1);
  cg::DataRef out = enc->encode();
  ASSERT_TRUE(out);
  std::vector<std::string> types;
  ASSERT_TRUE(chunksValid(*out, &types));
  const std::vector<std::string> expectedStart = {"IHDR", "acTL", "fcTL", "IDAT"};
  // The first fcTL comes before IDAT, so the default image is frame 0.
  EXPECT_TRUE(std::equal(expectedStart.begin(), expectedStart.end(), types.begin()));
  EXPECT_EQ(types.back(), "IEND");
  auto info = ZQParsePNGChunks(out->data(), out->size());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frameCount(), 3u);
  EXPECT_EQ(info->loopCount, 5u);
  EXPECT_EQ(info->colorType, 6);  // RGBA
  EXPECT_EQ(info->bitDepth, 8);
  EXPECT_EQ(info->frames[0].delayNum, 1);
  EXPECT_EQ(info->frames[0].delayDen, 10);
  // 0.04 s is stored as 1/25.
  EXPECT_EQ(info->frames[1].delayDen, 25);
  EXPECT_EQ(info->frames[2].delayNum, 1);  // a negative duration is stored as 0: 1/255
  EXPECT_EQ(info->frames[2].delayDen, 255);
  for (const auto& f : info->frames) {
    // The writer stores every frame with background disposal and source blend.
    EXPECT_EQ(f.disposeOp, 1);
    EXPECT_EQ(f.blendOp, 0);
  }
  // libpng reads the default image: frame 0.
  png_image image;
  // libpng's simplified API needs a zeroed struct with its version set before begin_read.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, out->data(), out->size()));
  image.format = PNG_FORMAT_BGRA;
  ns::Bytes px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  // Zero difference: the default image is frame 0 pixel for pixel.
  EXPECT_LE(maxDiff(cg::makeImage(12, 10, cg::kBitmapSkipFirstHost, px), imgs[0]), 0);
  // Our decoder gives every frame back.
  auto d = ZQImageDecoder::decoderWithData(out, 1);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->frameCount(), 3u);
  EXPECT_EQ(d->loopCount(), 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(maxDiff(d->frameAtIndex(i, true)->image->CGImage(), imgs[i]), 1) << i;
  // Re-encoding from a decoder keeps the animation.
  cg::DataRef again = ZQImageEncoder::encodeImageWithDecoder(d, ZQImageTypePNG, 1);
  auto d2 = ZQImageDecoder::decoderWithData(again, 1);
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->frameCount(), 3u);
  EXPECT_LE(maxDiff(d2->frameAtIndex(1, true)->image->CGImage(), imgs[1]), 1);
}

TEST(APNGWriter, CanvasIsTheLargestFrame) {
  auto enc = ZQImageEncoder::initWithType(ZQImageTypePNG);
  enc->addImage(ui::Image::imageWithCGImage(frameImage(10, 10, kRed)), 0.1);
  enc->addImage(ui::Image::imageWithCGImage(frameImage(20, 5, kBlue)), 0.1);
  cg::DataRef out = enc->encode();
  auto info = ZQParsePNGChunks(out->data(), out->size());
  ASSERT_TRUE(info);
  // The canvas is 20 wide and 10 tall: the widest width and the tallest height across the frames.
  EXPECT_EQ(info->width, 20u);
  EXPECT_EQ(info->height, 10u);
  // Frame 0's region grows to the whole canvas, as APNG requires the first frame to match IHDR;
  // frame 1 keeps its own 20 x 5.
  EXPECT_EQ(info->frames[0].width, 20u);
  EXPECT_EQ(info->frames[0].height, 10u);
  EXPECT_EQ(info->frames[1].width, 20u);
  EXPECT_EQ(info->frames[1].height, 5u);
  auto d = ZQImageDecoder::decoderWithData(out, 1);
  auto f0 = words(d->frameAtIndex(0, true)->image->CGImage());
  EXPECT_EQ(f0[0], kRed);          // top-left
  // Pixel 15 is row 0, column 15, beyond the 10-wide first image, so the padding is clear.
  EXPECT_EQ(f0[15], kClear);       // right of the first frame
}

TEST(APNGWriter, DelayFractions) {
  struct Case {
    double d;
    int num, den;
  };
  // 300 s is capped at 255/1; 0.001 and 0 both give 1/255; 1.5 reduces to 3/2.
  const Case cases[] = {{0.1, 1, 10}, {0.04, 1, 25}, {300, 255, 1}, {0.001, 1, 255}, {1.5, 3, 2}, {0, 1, 255}};
  for (const Case& c : cases) {
    ZQDelay f = ZQDelayFraction(c.d);
    EXPECT_EQ(f.numerator, c.num) << c.d;
    EXPECT_EQ(f.denominator, c.den) << c.d;
  }
}

TEST(ImageEncoder, TypesDefaultsAndOtherFormats) {
  EXPECT_THROW(ZQImageEncoder(), objc::Exception);
  {
    ns::LogCapture log;
    EXPECT_FALSE(ZQImageEncoder::initWithType(ZQImageTypeOther));
    // An unsupported type is logged and yields no encoder.
    EXPECT_TRUE(log.contains("Unsupported image type:10"));
    EXPECT_FALSE(ZQImageEncoder::initWithType(ZQImageTypeUnknown));
    EXPECT_FALSE(ZQImageEncoder::initWithType(ZQImageTypeWebP));
  }
  auto jpeg = ZQImageEncoder::initWithType(ZQImageTypeJPEG);
  EXPECT_DOUBLE_EQ(jpeg->quality(), 0.9);
  EXPECT_FALSE(jpeg->lossless());
  EXPECT_TRUE(ZQImageEncoder::initWithType(ZQImageTypeGIF)->lossless());
  // Quality is clamped into 0 to 1.
  jpeg->setQuality(7);
  EXPECT_EQ(jpeg->quality(), 1);
  EXPECT_FALSE(jpeg->encode());  // nothing added
  // Each of these inputs is unusable and is skipped, so encode still returns nothing.
  jpeg->addImage(nullptr, 1);
  jpeg->addImage(std::make_shared<ui::Image>(), 1);  // no bitmap
  jpeg->addImageWithData(cg::makeData({}), 1);
  jpeg->addImageWithFile("", 1);
  jpeg->addImageWithFile("has space.png", 1);
  EXPECT_FALSE(jpeg->encode());
  // Three images: JPEG writes the first.
  for (std::uint32_t c : {kRed, kGreen, kBlue}) jpeg->addImage(ui::Image::imageWithCGImage(solid(16, 16, c)), 0);
  auto d = ZQImageDecoder::decoderWithData(jpeg->encode(), 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frameCount(), 1u);
  // JPEG is lossy, hence the wider tolerance.
  EXPECT_LE(maxDiff(d->frameAtIndex(0, true)->image->CGImage(), solid(16, 16, kRed)), 8);

  // One PNG: a plain PNG.
  auto png = ZQImageEncoder::initWithType(ZQImageTypePNG);
  png->addImage(ui::Image::imageWithCGImage(pattern(8, 8, true)), 0);
  cg::DataRef plain = png->encode();
  auto plainInfo = ZQParsePNGChunks(plain->data(), plain->size());
  // A single PNG frame writes no acTL, so the parser finds no animation frames.
  EXPECT_EQ(plainInfo->frameCount(), 0u);

  // Animated GIF with loop count and delays, from an image, data and a file.
  const std::string path = std::filesystem::temp_directory_path() / ("gh-encoder-frame-" + std::to_string(::getpid()) + ".png");
  {
    cg::DataRef f = encode(io::kUTTypePNG, {solid(6, 6, kGreen)});
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(f->data(), 1, f->size(), fp);
    std::fclose(fp);
  }
  auto gif = ZQImageEncoder::initWithType(ZQImageTypeGIF);
  gif->setLoopCount(2);
  gif->addImage(ui::Image::imageWithCGImage(solid(6, 6, kRed)), 0.2);
  gif->addImageWithData(encode(io::kUTTypePNG, {solid(6, 6, kBlue)}), 0.05);
  gif->addImageWithFile(path, 0.3);
  auto g = ZQImageDecoder::decoderWithData(gif->encode(), 1);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->frameCount(), 3u);
  EXPECT_EQ(g->loopCount(), 2u);
  EXPECT_DOUBLE_EQ(g->frameDurationAtIndex(1), 0.05);
  EXPECT_EQ(words(g->frameAtIndex(2, true)->image->CGImage())[0], kGreen);
  // To a file.
  const std::string outPath = path + ".gif";
  // An empty path fails without writing.
  EXPECT_FALSE(gif->encodeToFile(""));
  EXPECT_TRUE(gif->encodeToFile(outPath));
  EXPECT_TRUE(std::filesystem::file_size(outPath) > 0);
  auto apng = ZQImageEncoder::initWithType(ZQImageTypePNG);
  apng->addImageWithFile(path, 0.1);
  apng->addImageWithFile(path, 0.1);
  EXPECT_TRUE(apng->encodeToFile(outPath + ".png"));
  std::filesystem::remove(path);
  std::filesystem::remove(outPath);
  std::filesystem::remove(outPath + ".png");
  // The one-shot encoder also handles formats tested nowhere else here.
  EXPECT_TRUE(ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(solid(2, 2, kRed)), ZQImageTypeJPEG2000, 1));
  EXPECT_TRUE(ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(solid(2, 2, kRed)), ZQImageTypeBMP, 1));
  // A null decoder yields no data.
  EXPECT_FALSE(ZQImageEncoder::encodeImageWithDecoder(nullptr, ZQImageTypePNG, 1));
}

}  // namespace
