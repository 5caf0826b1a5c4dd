/*
 * Tests AccTool's shared instance: the values it starts with, the two icons it builds from
 * embedded text artwork, and the stringToImage decoder behind them. Icons are compared by object
 * identity to show that each read builds a new image, and their pixels are read back as RGBA bytes
 * to check the artwork's colours. The decoder must skip characters outside its alphabet and return
 * null on empty, malformed or non-image text.
 */
#include <gtest/gtest.h>

#include "accelerator/AccIcons.h"
#include "accelerator/AccTool.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"

using namespace accelerator;

TEST(AccTool, StartsAtFactorOneLargestTenSwitchOff) {
  // Each test runs in a fresh process, so these are the values of a new launch.
  const auto& tool = AccTool::share();
  // Every call of share() returns the same object.
  EXPECT_EQ(tool.get(), AccTool::share().get());
  EXPECT_FLOAT_EQ(tool->rate(), 1.0f);
  EXPECT_EQ(tool->max(), 10);
  // The speed switch is off at launch.
  EXPECT_FALSE(tool->do_rating());
  EXPECT_EQ(tool->className(), "AccTool");
}

TEST(AccTool, IconsAreBuiltAnewFromTheArtworkOnEveryRead) {
  const auto& tool = AccTool::share();
  struct Icon {
    const char* what;
    // A pointer to a const member function, so both icon readers run through the same checks.
    ui::ImageRef (AccTool::*read)() const;
    double side;
  };
  // 69 and 20 are the expected side lengths of the floating and slider icons.
  for (const Icon& icon : {Icon{"floating", &AccTool::float_icon, 69}, Icon{"slider", &AccTool::slider_icon, 20}}) {
    SCOPED_TRACE(icon.what);
    ui::ImageRef first = ((*tool).*icon.read)();
    ui::ImageRef second = ((*tool).*icon.read)();
    ASSERT_TRUE(first && second);
    // Two reads give distinct image objects, so nothing is cached between reads.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->size().width, icon.side);
    EXPECT_EQ(first->size().height, icon.side);
    // White artwork on a transparent background.
    const cg::ImageRef& bitmap = first->CGImage();
    ASSERT_TRUE(bitmap);
    // Big-endian 32-bit with alpha last lays each pixel out as R, G, B, A bytes, so index i + 3 is
    // always alpha.
    ns::Bytes rgba = bitmap->copyPixels(cg::kCGBitmapByteOrder32Big | cg::kCGImageAlphaLast);
    ASSERT_EQ(rgba.size(), bitmap->width() * bitmap->height() * 4);
    int transparent = 0, opaque = 0, notWhite = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      std::uint8_t alpha = rgba[i + 3];
      transparent += alpha == 0;
      opaque += alpha == 255;
      // Only pixels at least half opaque (alpha 128 or more) must have every channel at 250 or
      // higher; fainter pixels are left out of the colour check.
      if (alpha >= 128 && (rgba[i] < 250 || rgba[i + 1] < 250 || rgba[i + 2] < 250)) ++notWhite;
    }
    // rgba[3] is the alpha byte of the first pixel, the top-left corner.
    EXPECT_EQ(rgba[3], 0) << "the corner is transparent";
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(notWhite, 0);
  }
}

TEST(AccTool, StringToImageIgnoresCharactersOutsideTheAlphabet) {
  std::string text = kSliderIconText;
  std::string noisy;
  for (std::size_t i = 0; i < text.size(); ++i) {
    noisy += text[i];
    // Newlines follow characters 0, 7, 14 and so on, and " *" follows characters 0, 11, 22 and so
    // on, so both whitespace and a non-alphabet symbol are mixed in; character 0 gets both.
    if (i % 7 == 0) noisy += "\n";
    if (i % 11 == 0) noisy += " *";
  }
  auto clean = AccTool::stringToImage(text);
  auto spaced = AccTool::stringToImage(noisy);
  ASSERT_TRUE(clean && spaced);
  // The noisy text decodes to the slider icon's full 20-point width, as the clean text does.
  EXPECT_EQ(spaced->size().width, 20);

  struct Bad {
    const char* what;
    std::string text;
  };
  for (const Bad& bad : {Bad{"empty", ""}, Bad{"nothing from the alphabet", "*** ### !!!"},
                         Bad{"one dangling character", "QUJDR"}, Bad{"text after padding", "QUI=QUJD"},
                         Bad{"decodes, but is no image", "SGVsbG8sIHdvcmxkIQ=="}}) {
    SCOPED_TRACE(bad.what);
    // Each bad input must give null, not a partial image.
    EXPECT_EQ(AccTool::stringToImage(bad.text), nullptr);
  }
}
