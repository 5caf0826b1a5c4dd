// Geometry, bitmap layouts and drawing contexts.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"

namespace {

// Premultiplied host pixel (B G R A in memory) at (x, y) from the top-left.
struct Px {
  int b, g, r, a;
};
// Converts the whole image to premultiplied host layout on every call, then indexes it with rows
// taken as width * 4 bytes apart: in a 4-wide image, (2, 3) starts at byte (3 * 4 + 2) * 4 = 56.
Px pixelAt(const cg::ImageRef& img, std::size_t x, std::size_t y) {
  ns::Bytes p = img->copyPixels(cg::kBitmapPremultipliedFirstHost);
  const std::uint8_t* q = &p[(y * img->width() + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

TEST(Geometry, StringsAndTransforms) {
  EXPECT_EQ(cg::stringFromRect(cg::Rect(1, 2.5, 30, 40)), "{{1, 2.5}, {30, 40}}");
  EXPECT_EQ(cg::rectFromString("{{1, 2.5}, {30, 40}}"), cg::Rect(1, 2.5, 30, 40));
  EXPECT_EQ(cg::rectFromString("{{7, 8}"), cg::Rect(7, 8, 0, 0));
  EXPECT_EQ(cg::stringFromPoint({-3, 0}), "{-3, 0}");
  // Translate then rotate a quarter turn: the translation acts first.
  auto t = cg::AffineTransform::identity().rotated(M_PI / 2).translated(0, -10);
  // (0, 10) moves to the origin, which the rotation keeps in place; rotating first would give
  // (-10, 0) and then (-10, -10).
  cg::Point p = t.apply(cg::Point{0, 10});
  EXPECT_NEAR(p.x, 0, 1e-9);
  EXPECT_NEAR(p.y, 0, 1e-9);
  // Applied to a rect, the transform yields the bounding box of the turned corners, so 20 x 10
  // becomes 10 x 20.
  cg::Rect box = cg::AffineTransform::makeRotation(M_PI / 2).apply(cg::Rect(0, 0, 20, 10));
  EXPECT_NEAR(box.width(), 10, 1e-9);
  EXPECT_NEAR(box.height(), 20, 1e-9);
  EXPECT_TRUE(cg::Rect(0, 0, 5, 5).intersection(cg::Rect(10, 10, 1, 1)).isNull());
  // Each side moves in by the inset, so the size shrinks by twice it: 10 - 4 = 6 wide, 10 - 6 = 4
  // high.
  EXPECT_EQ(cg::Rect(0, 0, 10, 10).insetBy(2, 3), cg::Rect(2, 3, 6, 4));
  auto inv = t.inverted();
  cg::Point back = inv.apply(t.apply(cg::Point{3, 4}));
  EXPECT_NEAR(back.x, 3, 1e-9);
  EXPECT_NEAR(back.y, 4, 1e-9);
}

TEST(Bitmap, EveryLayoutRoundTripsThroughTheNativeOne) {
  // A half-transparent orange pixel, premultiplied host order.
  const std::uint8_t native[4] = {0, 64, 128, 128};
  struct Case {
    cg::BitmapInfo info;
    std::uint8_t bytes[4];
  };
  // Each row is the expected memory bytes for that layout; straight alpha undoes premultiplying,
  // so 128 at alpha 128 becomes 255 and 64 becomes about 128.
  const Case cases[] = {
      {cg::kCGImageAlphaPremultipliedLast, {128, 64, 0, 128}},                            // R G B A
      {cg::kCGImageAlphaPremultipliedFirst, {128, 128, 64, 0}},                           // A R G B
      {cg::kCGImageAlphaLast, {255, 128, 0, 128}},                                        // straight R G B A
      {cg::kCGImageAlphaFirst | cg::kCGBitmapByteOrder32Little, {0, 128, 255, 128}},      // straight B G R A
      {cg::kCGImageAlphaPremultipliedLast | cg::kCGBitmapByteOrder32Little, {128, 0, 64, 128}},  // A B G R
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    std::uint8_t out[4];
    // One pixel with 4-byte rows goes from the host layout into the case's layout.
    ASSERT_TRUE(cg::convertPixels(native, 4, cg::kBitmapPremultipliedFirstHost, out, 4, c.info, 1, 1));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.bytes[i], 1);
    std::uint8_t back[4];
    ASSERT_TRUE(cg::convertPixels(out, 4, c.info, back, 4, cg::kBitmapPremultipliedFirstHost, 1, 1));
    // Straight layouts round on the way out and again on the way back, so each byte may move by 1.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], native[i], 1);
  }
  std::uint8_t dummy[4];
  // Layouts this conversion does not handle make it return false: no alpha, alpha only, and an
  // unrecognised bit combination.
  EXPECT_FALSE(cg::convertPixels(native, 4, cg::kCGImageAlphaNone, dummy, 4, cg::kBitmapSkipFirstHost, 1, 1));
  EXPECT_FALSE(cg::convertPixels(native, 4, cg::kCGImageAlphaOnly, dummy, 4, cg::kBitmapSkipFirstHost, 1, 1));
  EXPECT_FALSE(cg::convertPixels(native, 4, 0x1000 | 2, dummy, 4, cg::kBitmapSkipFirstHost, 1, 1));
}

TEST(Context, UserSpaceStartsBottomLeftAndImagesDrawUpright) {
  // No buffer and 0 bytes per row are passed, leaving the context to provide its own 4 x 4
  // storage.
  auto ctx = cg::Context::createBitmap(nullptr, 4, 4, 8, 0, nullptr, cg::kBitmapPremultipliedFirstHost);
  ASSERT_TRUE(ctx);
  ctx->setFillColor(cg::Color::rgb(1, 0, 0, 1));
  ctx->fillRect(cg::Rect(0, 0, 4, 1));  // the bottom row
  cg::ImageRef img = ctx->makeImage();
  // User space has y growing upward, so the row filled at y 0 appears as row 3 of the top-left
  // image, and row 0 stays transparent.
  EXPECT_EQ(pixelAt(img, 0, 3).r, 255);
  EXPECT_EQ(pixelAt(img, 0, 0).a, 0);

  // Drawing that snapshot into a second context keeps its bottom row at the bottom.
  auto ctx2 = cg::Context::createBitmap(nullptr, 4, 4, 8, 0, nullptr, cg::kBitmapPremultipliedFirstHost);
  ctx2->drawImage(cg::Rect(0, 0, 4, 4), img);
  EXPECT_EQ(pixelAt(ctx2->makeImage(), 2, 3).r, 255);
  EXPECT_EQ(pixelAt(ctx2->makeImage(), 2, 0).a, 0);

  // Unsupported layouts give no context.
  EXPECT_FALSE(cg::Context::createBitmap(nullptr, 4, 4, 8, 0, nullptr, cg::kCGImageAlphaLast));
  EXPECT_FALSE(cg::Context::createBitmap(nullptr, 0, 4, 8, 0, nullptr, cg::kBitmapPremultipliedFirstHost));
}

TEST(Context, ForeignLayoutsAreWrittenInTheirOwnByteOrder) {
  auto ctx = cg::Context::createBitmap(nullptr, 1, 1, 8, 0, nullptr, cg::kCGImageAlphaPremultipliedLast);
  ASSERT_TRUE(ctx);
  ctx->setFillColor(cg::Color::rgb(1, 0.5, 0, 1));
  ctx->fillRect(cg::Rect(0, 0, 1, 1));
  const std::uint8_t* d = ctx->data();
  // Bytes land in R G B A order; green is 0.5 * 255 = 127.5, which rounds to within 1 of 128.
  EXPECT_EQ(d[0], 255);
  EXPECT_NEAR(d[1], 128, 1);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[3], 255);
  EXPECT_EQ(ctx->makeImage()->bitmapInfo(), cg::kCGImageAlphaPremultipliedLast);
}

TEST(Context, BlendModesClipsAndMasks) {
  auto ctx = cg::Context::createBitmap(nullptr, 4, 2, 8, 0, nullptr, cg::kBitmapPremultipliedFirstHost);
  ctx->setFillColor(cg::Color::rgb(0, 0, 1, 1));
  ctx->fillRect(cg::Rect(0, 0, 4, 2));
  // Destination-in with a half-transparent fill keeps blue at half alpha, only inside the shape.
  ctx->saveGState();
  // The blend mode is set inside a save, so the restore puts the default mode back for later
  // drawing.
  ctx->setBlendMode(cg::BlendMode::DestinationIn);
  ctx->setFillColor(cg::Color::gray(1, 0.5));
  ctx->fillRect(cg::Rect(0, 0, 2, 2));
  ctx->restoreGState();
  cg::ImageRef img = ctx->makeImage();
  // Destination-in keeps the destination scaled by the source alpha: 255 * 0.5 is about 128 for
  // both alpha and the premultiplied blue. Column 3, outside the fill, stays opaque.
  EXPECT_NEAR(pixelAt(img, 0, 0).a, 128, 1);
  EXPECT_NEAR(pixelAt(img, 0, 0).b, 128, 1);
  EXPECT_EQ(pixelAt(img, 3, 0).a, 255);

  // A mask: left half opaque, right half transparent.
  ns::Bytes maskPx = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  // Bytes are B G R A per pixel, so only the first two of the four pixels have alpha.
  cg::ImageRef mask = cg::makeImage(4, 1, cg::kBitmapPremultipliedFirstHost, maskPx);
  auto m = cg::Context::createBitmap(nullptr, 4, 2, 8, 0, nullptr, cg::kBitmapPremultipliedFirstHost);
  m->saveGState();
  // The 4 x 1 mask covers both rows of the 4 x 2 rect, as the checks on rows 0 and 1 show.
  m->clipToMask(cg::Rect(0, 0, 4, 2), mask);
  m->setFillColor(cg::Color::rgb(0, 1, 0, 1));
  m->fillRect(cg::Rect(0, 0, 4, 2));
  m->restoreGState();
  m->setFillColor(cg::Color::rgb(1, 0, 0, 1));
  m->fillRect(cg::Rect(3, 0, 1, 1));  // after the restore the mask no longer applies
  cg::ImageRef out = m->makeImage();
  EXPECT_EQ(pixelAt(out, 0, 0).g, 255);
  EXPECT_EQ(pixelAt(out, 1, 1).g, 255);
  EXPECT_EQ(pixelAt(out, 2, 0).a, 0);
  // Image row 1 is the bottom row, where the red fill at y 0 lands.
  EXPECT_EQ(pixelAt(out, 3, 1).r, 255);
}

TEST(UIImage, ImageContextsAreTopLeftAndDrawOrientations) {
  // A 2 x 1 image: red on the left, blue on the right.
  ns::Bytes px = {0, 0, 255, 255, 255, 0, 0, 255};
  // In B G R A order the first pixel is red and the second blue.
  cg::ImageRef cg = cg::makeImage(2, 1, cg::kBitmapPremultipliedFirstHost, px);
  struct Case {
    ui::ImageOrientation o;
    std::size_t w, h;
    // Where red shows (x, y) in the drawn result.
    std::size_t rx, ry;
  };
  // The four rotated orientations turn the 2 x 1 picture into a 1 x 2 one.
  const Case cases[] = {
      {ui::ImageOrientation::Up, 2, 1, 0, 0},          {ui::ImageOrientation::Down, 2, 1, 1, 0},
      {ui::ImageOrientation::UpMirrored, 2, 1, 1, 0},  {ui::ImageOrientation::DownMirrored, 2, 1, 0, 0},
      {ui::ImageOrientation::Right, 1, 2, 0, 0},       {ui::ImageOrientation::Left, 1, 2, 0, 1},
      {ui::ImageOrientation::RightMirrored, 1, 2, 0, 1}, {ui::ImageOrientation::LeftMirrored, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.o));
    auto img = ui::Image::imageWithCGImage(cg, 1, c.o);
    EXPECT_EQ(img->size().width, double(c.w));
    // Sized to the oriented picture at scale 1, so the context is exactly w x h pixels and the
    // draw covers it all.
    ui::graphicsBeginImageContextWithOptions(img->size(), false, 1);
    img->drawInRect(cg::Rect(0, 0, double(c.w), double(c.h)));
    auto out = ui::graphicsGetImageFromCurrentImageContext();
    ui::graphicsEndImageContext();
    ASSERT_TRUE(out);
    // An image context has its origin at the top left, so red's expected spot reads straight from
    // the table.
    EXPECT_EQ(pixelAt(out->CGImage(), c.rx, c.ry).r, 255);
  }
  // Scale 0 uses the screen's.
  ui::graphicsBeginImageContextWithOptions(cg::Size{3, 2}, true, 0);
  auto snap = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  // With scale 0 the width in pixels is the point width times the screen scale, rounded up: at
  // scale 2, 3 points give 6.
  EXPECT_EQ(snap->CGImage()->width(), std::size_t(std::ceil(3 * ui::mainScreenScale())));
  EXPECT_EQ(snap->CGImage()->bitmapInfo(), cg::kBitmapSkipFirstHost);
  EXPECT_FALSE(ui::graphicsGetCurrentContext());
}

}  // namespace
