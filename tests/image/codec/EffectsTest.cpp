// Image effects against references computed here, within one step per channel.
#include <gtest/gtest.h>

#include <cmath>

#include "Fixtures.h"
#include "image/codec/UIImageZQWebImage.h"
#include "platform/core/Log.h"

namespace {

using namespace fixtures;

// Pixel words hold alpha in the top byte, then red, green and blue.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// Returns the largest difference over the four bytes; for example, 0xFF7F0080 against 0xFF800080
// gives 1.
int channelDiff(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return d;
}

int maxWordDiff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // Unequal lengths give 999, beyond any tolerance the tests use.
  if (a.size() != b.size()) return 999;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, channelDiff(a[i], b[i]));
  return d;
}

// Quadrants: red, green / blue, white, each q x q pixels.
cg::ImageRef quadrants(std::size_t q) {
  // The image is 2q x 2q pixels: rows above q are red then green, and rows below are blue then
  // white.
  std::vector<std::uint32_t> px(4 * q * q);
  for (std::size_t y = 0; y < 2 * q; ++y)
    for (std::size_t x = 0; x < 2 * q; ++x) px[y * 2 * q + x] = y < q ? (x < q ? kRed : kGreen) : (x < q ? kBlue : kWhite);
  return fromWords(2 * q, 2 * q, px);
}

TEST(ImageEffects, SolidAndDrawnImages) {
  // No colour, or a zero width, gives no image.
  EXPECT_FALSE(ZQ_imageWithColor(nullptr));
  EXPECT_FALSE(ZQ_imageWithColor(ui::Color::whiteColor(), cg::Size{0, 3}));
  auto red = ZQ_imageWithColor(ui::Color::colorWithRed(1, 0, 0, 1), cg::Size{2, 3});
  ASSERT_TRUE(red);
  EXPECT_EQ(red->size().width, 2);
  // The image is made at the main screen's scale, with every pixel red.
  EXPECT_EQ(red->scale(), ui::mainScreenScale());
  for (std::uint32_t w : words(red->CGImage())) EXPECT_EQ(w, kRed);
  auto drawn = ZQ_imageWithSize(cg::Size{4, 4}, [](const cg::ContextRef& ctx) {
    ctx->setFillColor(cg::Color::rgb(0, 0, 1, 1));
    ctx->fillRect(cg::Rect(0, 0, 2, 2));  // top-left in an image context
  });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(words(drawn->CGImage())[0], kBlue);
  // The last pixel was never drawn, so it stays fully transparent.
  EXPECT_EQ(words(drawn->CGImage()).back(), 0u);
  // No drawing block means no image.
  EXPECT_FALSE(ZQ_imageWithSize(cg::Size{4, 4}, nullptr));
  // An image made from a colour has alpha; the pattern made with false does not.
  EXPECT_TRUE(ZQ_hasAlphaChannel(red));
  EXPECT_FALSE(ZQ_hasAlphaChannel(ui::Image::imageWithCGImage(pattern(2, 2, false))));
}

// Fits a 200 x 100 size into a 100 x 100 rectangle in each content mode.
TEST(ImageEffects, ContentModeRectangles) {
  const cg::Rect r(0, 0, 100, 100);
  const cg::Size s{200, 100};
  struct Case {
    ui::ViewContentMode mode;
    cg::Rect expected;
  };
  // Aspect fit scales by min(100/200, 100/100) = 0.5 to 100 x 50, centred at y 25. Aspect fill
  // scales by 1 and centres at x -50. Center and Top keep the size and centre across. BottomRight
  // puts the right edge on 100, at x -100, and Left starts at x 0.
  const Case cases[] = {
      {ui::ViewContentMode::ScaleToFill, r},
      {ui::ViewContentMode::ScaleAspectFit, cg::Rect(0, 25, 100, 50)},
      {ui::ViewContentMode::ScaleAspectFill, cg::Rect(-50, 0, 200, 100)},
      {ui::ViewContentMode::Center, cg::Rect(-50, 0, 200, 100)},
      {ui::ViewContentMode::Top, cg::Rect(-50, 0, 200, 100)},
      {ui::ViewContentMode::BottomRight, cg::Rect(-100, 0, 200, 100)},
      {ui::ViewContentMode::Left, cg::Rect(0, 0, 200, 100)},
  };
  for (const Case& c : cases) EXPECT_EQ(ZQCGRectFitWithContentMode(r, s, c.mode), c.expected) << int(c.mode);
  // A zero-width size fits to an empty size.
  EXPECT_EQ(ZQCGRectFitWithContentMode(r, cg::Size{0, 10}, ui::ViewContentMode::ScaleAspectFit).size, cg::Size{});
}

TEST(ImageEffects, ResizeCropAndInset) {
  auto img = ui::Image::imageWithCGImage(quadrants(2), 1);
  // The 4 x 4 quadrant image is scaled to 8 x 8. Pixels next to the seams may blend, so only
  // pixels away from them are checked.
  auto big = ZQ_imageByResizeToSize(img, cg::Size{8, 8});
  ASSERT_TRUE(big);
  auto px = words(big->CGImage());
  // Away from the seams each quadrant keeps its colour.
  EXPECT_LE(channelDiff(px[0], kRed), 1);
  EXPECT_LE(channelDiff(px[1 * 8 + 1], kRed), 1);
  EXPECT_LE(channelDiff(px[1 * 8 + 6], kGreen), 1);
  EXPECT_LE(channelDiff(px[6 * 8 + 1], kBlue), 1);
  EXPECT_LE(channelDiff(px[7 * 8 + 7], kWhite), 1);
  // A zero width gives no image.
  EXPECT_FALSE(ZQ_imageByResizeToSize(img, cg::Size{0, 8}));
  // Aspect fit of 4 x 4 into 8 x 4 leaves 2-pixel margins on the left and right.
  auto fit = ZQ_imageByResizeToSize(img, cg::Size{8, 4}, ui::ViewContentMode::ScaleAspectFit);
  EXPECT_EQ(words(fit->CGImage())[0], 0u);  // left margin stays clear

  // At scale 2 the crop rectangle is in points: (1, 0, 1, 1) covers pixels 2 to 3 of rows 0 to 1,
  // which is the green quadrant.
  auto crop = ZQ_imageByCropToRect(ui::Image::imageWithCGImage(quadrants(2), 2), cg::Rect(1, 0, 1, 1));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->scale(), 2);
  EXPECT_EQ(words(crop->CGImage()), std::vector<std::uint32_t>(4, kGreen));
  // A zero-width crop gives no image.
  EXPECT_FALSE(ZQ_imageByCropToRect(img, cg::Rect(0, 0, 0, 2)));

  // Negative insets grow each side by 1, giving 4 + 1 + 1 = 6 pixels, with the new margin filled
  // white.
  auto grown = ZQ_imageByInsetEdge(img, ui::EdgeInsets{-1, -1, -1, -1}, ui::Color::colorWithRed(1, 1, 1, 1));
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->size().width, 6);
  auto g = words(grown->CGImage());
  EXPECT_EQ(g[0], kWhite);              // the added margin
  EXPECT_EQ(g[1 * 6 + 1], kRed);        // the image, moved in
  EXPECT_EQ(g[4 * 6 + 4], kWhite);
  // Insets of 1 keep the middle 2 x 2, one pixel from each quadrant.
  auto shrunk = ZQ_imageByInsetEdge(img, ui::EdgeInsets{1, 1, 1, 1}, nullptr);
  EXPECT_EQ(words(shrunk->CGImage()), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite}));
  // Top and bottom insets of 2 take the whole height of 4, so nothing is left.
  EXPECT_FALSE(ZQ_imageByInsetEdge(img, ui::EdgeInsets{2, 0, 2, 0}, nullptr));
}

TEST(ImageEffects, RoundedCorners) {
  auto img = ui::Image::imageWithCGImage(solid(20, 20, kRed), 1);
  // Radius 6 on a 20 x 20 red square.
  auto round = ZQ_imageByRoundCornerRadius(img, 6);
  ASSERT_TRUE(round);
  auto px = words(round->CGImage());
  EXPECT_EQ(px[0], 0u);                    // the corner is cut away
  EXPECT_EQ(px[10 * 20 + 10], kRed);       // the middle stays
  EXPECT_EQ(px[0 * 20 + 10], kRed);        // edges between corners stay
  // Only the top-left corner.
  auto one = ZQ_imageByRoundCornerRadius(img, 6, cg::kRectCornerTopLeft, 0, nullptr, cg::LineJoin::Miter);
  auto p1 = words(one->CGImage());
  EXPECT_EQ(p1[0], 0u);
  EXPECT_EQ(p1[19], kRed);
  EXPECT_EQ(p1[19 * 20], kRed);
  // A border.
  auto bordered = ZQ_imageByRoundCornerRadius(img, 0, 2, ui::Color::colorWithRed(0, 0, 1, 1));
  // The stroke is centred half a pixel inside the border width; outside it nothing is left.
  EXPECT_LE(channelDiff(words(bordered->CGImage())[10 * 20 + 2], kBlue), 1);
  EXPECT_EQ(words(bordered->CGImage())[10 * 20 + 0], 0u);
  // The middle keeps the image's red.
  EXPECT_EQ(words(bordered->CGImage())[10 * 20 + 10], kRed);
  // A border of half the shorter side leaves nothing.
  auto gone = ZQ_imageByRoundCornerRadius(img, 3, 10, ui::Color::colorWithRed(0, 0, 1, 1));
  for (std::uint32_t w : words(gone->CGImage())) ASSERT_EQ(w, 0u);
}

TEST(ImageEffects, RotationsAndFlips) {
  // 3 x 2 with distinct pixels.
  std::vector<std::uint32_t> px = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
  // Six distinct pixels in a 3 x 2 image at scale 2, so every move of a pixel shows.
  auto img = ui::Image::imageWithCGImage(fromWords(3, 2, px), 2, ui::ImageOrientation::Up);
  auto at = [&](std::size_t x, std::size_t y) { return px[y * 3 + x]; };
  struct Case {
    const char* name;
    ui::ImageRef out;
    std::size_t w, h;
    std::function<std::uint32_t(std::size_t, std::size_t)> expected;
  };
  // Each expected function maps an output pixel back to its source. For left 90, output (0, 0)
  // comes from source (2, 0), so the top-right pixel becomes the top-left.
  const Case cases[] = {
      {"left 90", ZQ_imageByRotateLeft90(img), 2, 3, [&](std::size_t x, std::size_t y) { return at(2 - y, x); }},
      {"right 90", ZQ_imageByRotateRight90(img), 2, 3, [&](std::size_t x, std::size_t y) { return at(y, 1 - x); }},
      {"180", ZQ_imageByRotate180(img), 3, 2, [&](std::size_t x, std::size_t y) { return at(2 - x, 1 - y); }},
      {"flip vertical", ZQ_imageByFlipVertical(img), 3, 2, [&](std::size_t x, std::size_t y) { return at(x, 1 - y); }},
      {"flip horizontal", ZQ_imageByFlipHorizontal(img), 3, 2, [&](std::size_t x, std::size_t y) { return at(2 - x, y); }},
  };
  // Each result must keep scale 2, have the swapped or kept size, and match the map within one
  // step per channel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.out);
    EXPECT_EQ(c.out->scale(), 2);
    ASSERT_EQ(c.out->CGImage()->width(), c.w);
    ASSERT_EQ(c.out->CGImage()->height(), c.h);
    auto w = words(c.out->CGImage());
    for (std::size_t y = 0; y < c.h; ++y)
      for (std::size_t x = 0; x < c.w; ++x) EXPECT_LE(channelDiff(w[y * c.w + x], c.expected(x, y)), 1) << x << "," << y;
  }
  // Rotating by pi without fitting the size keeps the 3-pixel width.
  auto same = ZQ_imageByRotate(img, M_PI, false);
  EXPECT_EQ(same->CGImage()->width(), 3u);
}

// The tint must keep each pixel's alpha and fill it with green.
TEST(ImageEffects, TintKeepsTheShape) {
  auto img = ui::Image::imageWithCGImage(pattern(6, 5, true), 1);
  auto tinted = ZQ_imageByTintColor(img, ui::Color::colorWithRed(0, 1, 0, 1));
  ASSERT_TRUE(tinted);
  auto src = words(img->CGImage()), out = words(tinted->CGImage());
  for (std::size_t i = 0; i < src.size(); ++i) {
    std::uint32_t a = src[i] >> 24;
    // The expected pixel is green premultiplied by the source alpha; for example, alpha 0x80 gives
    // 0x80008000.
    EXPECT_LE(channelDiff(out[i], (a << 24) | (a << 8)), 1) << i;
  }
  // No tint colour means no image.
  EXPECT_FALSE(ZQ_imageByTintColor(img, nullptr));
}

// The blur's arithmetic done plainly: k x k box means with edge extension, then the matrix.
std::vector<std::uint32_t> referenceBlur(const std::vector<std::uint32_t>& in, std::size_t w, std::size_t h,
                                         std::size_t box, int passes, bool saturate, double s) {
  std::vector<std::uint32_t> cur = in;
  // Window half-width: box 3 gives r = 1, so offsets run from -1 to 1.
  const long r = long(box / 2);
  for (int p = 0; p < passes; ++p) {
    std::vector<std::uint32_t> next(cur.size());
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        std::uint64_t sum[4] = {0, 0, 0, 0};
        for (long dy = -r; dy <= r; ++dy)
          for (long dx = -r; dx <= r; ++dx) {
            // Neighbours off the image take the nearest edge pixel.
            long xx = std::clamp(long(x) + dx, 0L, long(w) - 1), yy = std::clamp(long(y) + dy, 0L, long(h) - 1);
            std::uint32_t v = cur[std::size_t(yy) * w + std::size_t(xx)];
            for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xFF;
          }
        std::uint32_t out = 0;
        // Rounded mean: half of box squared is added before dividing, so box 3 gives (sum + 4) /
        // 9.
        for (int c = 0; c < 4; ++c) out |= std::uint32_t((sum[c] + box * box / 2) / (box * box)) << (8 * c);
        next[y * w + x] = out;
      }
    cur = next;
  }
  // The saturation matrix is applied to bytes 0, 1, 2 and alpha in 256ths, with each result
  // clamped to 0..255.
  if (saturate) {
    std::int16_t m[16];
    ZQSaturationMatrix(s, m);
    for (auto& v : cur) {
      int in4[4] = {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
      std::uint32_t out = 0;
      for (int j = 0; j < 4; ++j) {
        int sum = 0;
        // Input channel i is weighted by row i, column j to give output channel j.
        for (int i = 0; i < 4; ++i) sum += in4[i] * m[i * 4 + j];
        out |= std::uint32_t(std::clamp(sum / 256, 0, 255)) << (8 * j);
      }
      v = out;
    }
  }
  return cur;
}

TEST(ImageEffects, BlurMatchesItsArithmetic) {
  struct BoxCase {
    double radius;
    std::size_t box;
    int passes;
  };
  // Radius maps to box size and pass count; radii 1 and 2 share box 3 but use 2 and 3 passes.
  const BoxCase boxes[] = {{0.3, 3, 1}, {1, 3, 2}, {2, 3, 3}, {10, 9, 3}, {40, 37, 3}, {60, 57, 3}};
  for (const BoxCase& b : boxes) {
    ZQBlurBox got = ZQBlurBoxForRadius(b.radius);
    EXPECT_EQ(got.boxSize, b.box) << b.radius;
    EXPECT_EQ(got.passes, b.passes) << b.radius;
  }
  std::int16_t m[16];
  ZQSaturationMatrix(1.8, m);
  // The first entry is (0.0722 + 0.9278 x 1.8) x 256 = 446.01, rounded to 446. The last entry,
  // alpha to alpha, is 256, which means 1.
  EXPECT_EQ(m[0], std::int16_t(std::lround((0.0722 + 0.9278 * 1.8) * 256)));
  EXPECT_EQ(m[15], 256);

  auto img = ui::Image::imageWithCGImage(pattern(23, 17, true, 4), 1);
  const auto src = words(img->CGImage());
  struct Case {
    double radius, saturation;
  };
  // The cases cover blur alone, saturation alone, full desaturation with no blur, and blur with
  // negative saturation.
  for (const Case& c : {Case{3, 1}, Case{1, 1.8}, Case{0, 0}, Case{6, -1}}) {
    SCOPED_TRACE(c.radius);
    auto out = ZQ_imageByBlurRadius(img, c.radius, nullptr, cg::BlendMode::Normal, c.saturation, nullptr);
    ASSERT_TRUE(out);
    const bool blur = c.radius > 0;
    // The box comes from the radius in pixels, that is radius times scale. Without blur no passes
    // run, and the matrix is applied only when saturation is not 1.
    ZQBlurBox box = ZQBlurBoxForRadius(c.radius * img->scale());
    auto expected = referenceBlur(src, 23, 17, box.boxSize, blur ? box.passes : 0, std::fabs(c.saturation - 1) > 1e-6,
                                  c.saturation);
    EXPECT_LE(maxWordDiff(words(out->CGImage()), expected), 1);
  }
  // No blur and no saturation change: the bitmap as it was.
  auto same = ZQ_imageByBlurRadius(img, 0, nullptr, cg::BlendMode::Normal, 1, nullptr);
  // Compared word for word, not within a step.
  EXPECT_EQ(words(same->CGImage()), src);
  // Grey scale: equal channels.
  auto grey = ZQ_imageByGrayscale(ui::Image::imageWithCGImage(solid(4, 4, kRed)));
  std::uint32_t gw = words(grey->CGImage())[0];
  // A red pixel comes out with the same value in all three colour bytes.
  EXPECT_LE(channelDiff(gw, 0xFF000000u | (54u << 16) | (54u << 8) | 54u), 1);
  // Presets run and keep the size.
  for (auto* preset : {&ZQ_imageByBlurSoft, &ZQ_imageByBlurLight, &ZQ_imageByBlurExtraLight, &ZQ_imageByBlurDark}) {
    auto out = preset(img);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->CGImage()->width(), 23u);
  }
  EXPECT_TRUE(ZQ_imageByBlurWithTint(img, ui::Color::colorWithWhite(0.5, 1)));
}

TEST(ImageEffects, BlurTintAndMask) {
  auto img = ui::Image::imageWithCGImage(solid(8, 8, kRed), 1);
  // A tint of half-transparent blue over the blurred (still red) image.
  auto tinted = ZQ_imageByBlurRadius(img, 2, ui::Color::colorWithRed(0, 0, 1, 0.5), cg::BlendMode::Normal, 1, nullptr);
  // Pixel 27 is row 3, column 3: red 255 is halved to 0x7F, and blue at alpha 0.5 adds 0x80.
  EXPECT_LE(channelDiff(words(tinted->CGImage())[27], 0xFF7F0080u), 1);
  // A mask: only the left half is processed (tinted); the right shows the original.
  std::vector<std::uint32_t> maskPx(64, 0);
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 4; ++x) maskPx[y * 8 + x] = 0xFFFFFFFFu;
  auto mask = ui::Image::imageWithCGImage(fromWords(8, 8, maskPx), 1);
  // No blur, only an opaque blue tint, applied where the mask is set.
  auto masked = ZQ_imageByBlurRadius(img, 0, ui::Color::colorWithRed(0, 0, 1, 1), cg::BlendMode::Normal, 1, mask);
  auto px = words(masked->CGImage());
  EXPECT_EQ(px[3 * 8 + 1], kBlue);
  EXPECT_EQ(px[3 * 8 + 6], kRed);

  ns::LogCapture log;
  // 1 x 1 pixel at scale 2 is 0.5 x 0.5 points, below the 1-point minimum, so the call fails and
  // logs the size.
  auto tiny = ui::Image::imageWithCGImage(solid(1, 1, kRed), 2);
  EXPECT_FALSE(ZQ_imageByBlurRadius(tiny, 2, nullptr, cg::BlendMode::Normal, 1, nullptr));
  EXPECT_TRUE(log.contains("UIImage+ZQAdd error: invalid size: (0.50 x 0.50). Both dimensions must be >= 1: "));
  // An image without a bitmap fails, and so does a mask without one, which is also logged.
  EXPECT_FALSE(ZQ_imageByBlurRadius(std::make_shared<ui::Image>(), 2, nullptr, cg::BlendMode::Normal, 1, nullptr));
  EXPECT_FALSE(ZQ_imageByBlurRadius(img, 2, nullptr, cg::BlendMode::Normal, 1, std::make_shared<ui::Image>()));
  EXPECT_TRUE(log.contains("UIImage+ZQAdd error: effectMaskImage must be backed by a CGImage: "));
}

// A small GIF becomes a list of frames, each repeated in proportion to its delay.
TEST(ImageEffects, SmallGIFRepeatsFramesInTwoHundredthUnits) {
  struct Case {
    std::vector<double> delays;
    std::vector<int> repeats;
    double total;
  };
  // Expected counts are the delays in 0.02 s units, reduced by their common divisor. In the first
  // case 0.04 and 0.1 give 2 and 5, and 0.01 counts like 0.1, also 5. In the second case 5, 5 and
  // 10 reduce to 1, 1 and 2. The totals are the sums of the counted delays, for example 0.04 + 0.1
  // + 0.1 = 0.24.
  const Case cases[] = {{{0.04, 0.1, 0.01}, {2, 5, 5}, 0.24}, {{0.1, 0.1, 0.2}, {1, 1, 2}, 0.4}};
  const std::uint32_t colours[3] = {kRed, kGreen, kBlue};
  for (const Case& c : cases) {
    std::vector<cg::ImageRef> frames;
    for (std::uint32_t col : colours) frames.push_back(solid(4, 4, col));
    cg::DataRef gif = encode(io::kUTTypeGIF, frames, gifLoop(0), c.delays);
    auto anim = ZQ_imageWithSmallGIFData(gif, 2);
    ASSERT_TRUE(anim);
    EXPECT_NEAR(anim->duration(), c.total, 1e-9);
    std::vector<int> counts(3, 0);
    for (const auto& f : anim->images()) {
      EXPECT_EQ(f->scale(), 2);
      // The frames are solid colours, so the first pixel tells which source frame each one is.
      std::uint32_t w = words(f->CGImage())[0];
      for (int i = 0; i < 3; ++i)
        if (w == colours[i]) ++counts[std::size_t(i)];
    }
    EXPECT_EQ(counts, c.repeats);
  }
  // A one-frame GIF still gives an image, with no frame list and the given scale of 3.
  auto still = ZQ_imageWithSmallGIFData(encode(io::kUTTypeGIF, {solid(4, 4, kRed)}), 3);
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->images().empty());
  EXPECT_EQ(still->scale(), 3);
  // No data means no image.
  EXPECT_FALSE(ZQ_imageWithSmallGIFData(nullptr, 1));
}

}  // namespace
