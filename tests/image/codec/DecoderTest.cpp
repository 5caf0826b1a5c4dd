// The decoder's update rules, incremental feeding, and frame properties.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "image/codec/ZQImageDecoder.h"
#include "platform/core/Log.h"

namespace {

using namespace fixtures;

// Returns the first n bytes of d as new data; an n past the end takes all of it.
cg::DataRef prefix(const cg::DataRef& d, std::size_t n) {
  return cg::makeData(ns::Bytes(d->begin(), d->begin() + long(std::min(n, d->size()))));
}

// updateData accepts growing data, refuses shrinking data and a change of type, and refuses
// anything after a final update.
TEST(ImageDecoder, UpdateRules) {
  cg::DataRef png = encode(io::kUTTypePNG, {pattern(20, 20, true)});
  ZQImageDecoder decoder(1);
  // Sixteen bytes are accepted, but the type is not known yet; one more byte and PNG is detected.
  EXPECT_TRUE(decoder.updateData(prefix(png, 16), false));
  EXPECT_EQ(decoder.type(), ZQImageTypeUnknown);  // not detected yet
  EXPECT_EQ(decoder.frameCount(), 0u);
  EXPECT_TRUE(decoder.updateData(prefix(png, 17), false));
  EXPECT_EQ(decoder.type(), ZQImageTypePNG);
  EXPECT_FALSE(decoder.updateData(prefix(png, 10), false));  // data only grows
  // Longer data of another type: refused, yet stored.
  cg::DataRef jpeg = encode(io::kUTTypeJPEG, {pattern(20, 20, false)});
  ASSERT_GT(jpeg->size(), 17u);
  // Longer data of another type returns false, yet it replaces the stored data while the type
  // stays PNG.
  EXPECT_FALSE(decoder.updateData(jpeg, false));
  EXPECT_EQ(decoder.data(), jpeg);
  EXPECT_EQ(decoder.type(), ZQImageTypePNG);

  ZQImageDecoder whole(0);  // scale <= 0 becomes 1
  EXPECT_EQ(whole.scale(), 1);
  // A final update finalizes the decoder, and any update after that returns false.
  EXPECT_TRUE(whole.updateData(png, true));
  EXPECT_TRUE(whole.isFinalized());
  EXPECT_FALSE(whole.updateData(png, true));
  EXPECT_EQ(whole.width(), 20u);
  EXPECT_EQ(whole.frameCount(), 1u);
  // Out-of-range indexes give a duration of 0 and no frame.
  EXPECT_EQ(whole.frameDurationAtIndex(5), 0);
  EXPECT_FALSE(whole.frameAtIndex(1, true));
  // Bytes that are not a picture, or no data at all, make no decoder.
  EXPECT_FALSE(ZQImageDecoder::decoderWithData(cg::makeData(ns::Bytes(100, 7)), 1));
  EXPECT_FALSE(ZQImageDecoder::decoderWithData(nullptr, 1));
}

// Each picture is fed in growing 4 KB prefixes that are not final, then whole and final. The
// result must match a decoder given the whole data at once, frame by frame, with the same scale
// and durations.
TEST(ImageDecoder, FeedingFourKilobytesAtATime) {
  struct Case {
    const char* name;
    cg::DataRef data;
    int tolerance;
  };
  const Case cases[] = {
      {"png", encode(io::kUTTypePNG, {pattern(300, 200, true)}), 0},
      {"jpeg", encode(io::kUTTypeJPEG, {pattern(300, 200, false)}), 0},
      {"gif", encode(io::kUTTypeGIF, {solid(300, 200, 0xFF3366CCu), solid(300, 200, 0xFFCC6633u)}, gifLoop(2),
                     {0.05, 0.2}),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZQImageDecoder decoder(2);
    bool progressive = false;
    // The loop stops short of the full size, so the complete data arrives only with the final
    // update below.
    for (std::size_t n = 4096; n < c.data->size(); n += 4096) {
      ASSERT_TRUE(decoder.updateData(prefix(c.data, n), false));
      EXPECT_LE(decoder.frameCount(), 1u);  // only frame 0 while loading
      EXPECT_FALSE(decoder.frameAtIndex(1, true));
      // Records whether any partial load already produced a frame 0 bitmap.
      if (auto f = decoder.frameAtIndex(0, true)) progressive = progressive || f->image;
    }
    ASSERT_TRUE(decoder.updateData(c.data, true));
    auto whole = ZQImageDecoder::decoderWithData(c.data, 2);
    ASSERT_TRUE(whole);
    EXPECT_EQ(decoder.frameCount(), whole->frameCount());
    for (std::size_t i = 0; i < whole->frameCount(); ++i) {
      auto a = decoder.frameAtIndex(i, true), b = whole->frameAtIndex(i, true);
      ASSERT_TRUE(a && b);
      EXPECT_LE(maxDiff(a->image->CGImage(), b->image->CGImage()), c.tolerance);
      EXPECT_EQ(a->image->scale(), 2);
      EXPECT_DOUBLE_EQ(decoder.frameDurationAtIndex(i), whole->frameDurationAtIndex(i));
    }
    // Only data longer than three steps (12288 bytes) must have shown a partial picture.
    if (c.data->size() > 3 * 4096) { EXPECT_TRUE(progressive); }
  }
}

TEST(ImageDecoder, GIFLoopCountsAndDelays) {
  cg::DataRef looped = encode(io::kUTTypeGIF, {solid(4, 4, 0xFFFF0000u), solid(4, 4, 0xFF00FF00u)}, gifLoop(3),
                              {0.07, 0});
  auto d = ZQImageDecoder::decoderWithData(looped, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type(), ZQImageTypeGIF);
  // The loop count comes from the GIF's loop setting, and a one-frame GIF made without one reports
  // 0.
  EXPECT_EQ(d->loopCount(), 3u);
  EXPECT_EQ(d->frameCount(), 2u);
  EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(0), 0.07);
  EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(1), 0);  // the unclamped delay
  EXPECT_TRUE(d->imageProperties().dictionary());
  EXPECT_TRUE(d->framePropertiesAtIndex(1).dictionary());
  // There is no frame 2, so its properties are nil.
  EXPECT_TRUE(d->framePropertiesAtIndex(2).isNil());
  auto still = ZQImageDecoder::decoderWithData(encode(io::kUTTypeGIF, {solid(4, 4, 0xFFFF0000u)}), 1);
  EXPECT_EQ(still->loopCount(), 0u);

  // Not final: one frame offered.
  ZQImageDecoder loading(1);
  // All but the last byte, not final: one frame is offered, and frame 1 becomes available only
  // after the final update.
  loading.updateData(prefix(looped, looped->size() - 1), false);
  EXPECT_EQ(loading.frameCount(), 1u);
  EXPECT_FALSE(loading.frameAtIndex(1, false));
  loading.updateData(looped, true);
  EXPECT_TRUE(loading.frameAtIndex(1, false));
}

TEST(ImageDecoder, FramesCarryTheEXIFOrientation) {
  cg::DataRef jpeg = encode(io::kUTTypeJPEG, {pattern(8, 4, false)});
  ns::Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                    0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  ns::Bytes with(jpeg->begin(), jpeg->begin() + 2);
  // The new segment goes right after the first two bytes, and its length field counts its own two
  // bytes, hence exif.size() + 2.
  with.insert(with.end(), {0xFF, 0xE1, 0, std::uint8_t(exif.size() + 2)});
  with.insert(with.end(), exif.begin(), exif.end());
  with.insert(with.end(), jpeg->begin() + 2, jpeg->end());
  auto d = ZQImageDecoder::decoderWithData(cg::makeData(with), 1);
  ASSERT_TRUE(d);
  auto f = d->frameAtIndex(0, true);
  // The frame takes its orientation from the inserted block, so the 8 x 4 pixel image is 4 points
  // wide.
  EXPECT_EQ(f->image->imageOrientation(), ui::ImageOrientation::Right);
  EXPECT_EQ(f->image->size().width, 4);
}

TEST(ImageDecoder, FramesAreCopiesAndDisplayFramesAreDecoded) {
  cg::DataRef ico = encode(io::kUTTypeICO, {pattern(16, 16, true), pattern(8, 8, true)});
  auto d = ZQImageDecoder::decoderWithData(ico, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frameCount(), 2u);
  auto f1 = d->frameAtIndex(1, true);
  EXPECT_EQ(f1->image->CGImage()->width(), 8u);  // icon members keep their own sizes
  auto again = d->frameAtIndex(1, true);
  // Each call builds a new frame object.
  EXPECT_NE(f1, again);
  // A copy keeps the frame's class and its index.
  auto copy = std::static_pointer_cast<ZQImageDecoderFrame>(f1->copy());
  EXPECT_EQ(copy->className(), "_ZQImageDecoderFrame");
  EXPECT_EQ(copy->index, 1u);
  // Wrapping an image in a plain frame keeps that same image.
  auto frame = ZQImageFrame::frameWithImage(f1->image);
  EXPECT_EQ(frame->image, f1->image);
}

TEST(ImageDecoder, WebPIsRecognisedButNotDecoded) {
  ns::LogCapture log;
  ns::Bytes webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0, 0};
  ZQImageDecoder d(1);
  // WebP data is accepted and typed, but it yields no frames.
  EXPECT_TRUE(d.updateData(cg::makeData(webp), true));
  EXPECT_EQ(d.type(), ZQImageTypeWebP);
  EXPECT_EQ(d.frameCount(), 0u);
  ZQImageDecoder d2(1);
  d2.updateData(cg::makeData(webp), true);
  // Two decoders met WebP, and the notice about it is counted in the captured log.
  int mentions = 0;
  for (const auto& line : log.lines())
    if (line.find("WebP is not available, check the documentation") != std::string::npos) ++mentions;
  EXPECT_LE(mentions, 1);  // once per process
}

}  // namespace
