/*
 * Checks how UIColorXTExtention builds colours from packed hex integers, and how CALayerZQColor
 * stores a colour as a layer's border colour and reads it back. Expected components are computed
 * in float and widened with f(), so the exact equality checks match results worked out in single
 * precision.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "usercenter/account/ui/CALayerZQColor.h"
#include "usercenter/account/ui/UIColorXTExtention.h"

namespace {

using X = UIColorXTExtention;

// A component as the colour helpers work it out: in single precision.
double f(float value) { return static_cast<double>(value); }

struct HexCase {
  const char* name;
  std::function<ui::ColorRef()> make;
  double red, green, blue, alpha;
};

TEST(UIColorXTExtentionTest, HexValuesGiveSinglePrecisionComponents) {
  const HexCase cases[] = {
      {"top byte 0 reads as opaque", [] { return X::fromHexValue(0x00FF0000u); }, 1, 0, 0, 1},
      {"top byte gives the alpha", [] { return X::fromHexValue(0x80FF0000u); }, 1, 0, 0, f(128.0f / 255.0f)},
      {"full alpha byte", [] { return X::fromHexValue(0xFF336699u); }, f(0x33 / 255.0f), f(0x66 / 255.0f), f(0x99 / 255.0f), 1},
      {"alpha given", [] { return X::fromHexValue(0xFF8000u, 0.5); }, 1, f(128.0f / 255.0f), 0, 0.5},
      {"alpha given ignores the top byte", [] { return X::fromHexValue(0x12FF8000u, 0.25); }, 1, f(128.0f / 255.0f), 0, 0.25},
      {"short form", [] { return X::fromShortHexValue(0xF80u); }, 1, f(8.0f / 15.0f), 0, 1},
      {"short form with alpha", [] { return X::fromShortHexValue(0x0A5u, 0.75); }, 0, f(10.0f / 15.0f), f(5.0f / 15.0f), 0.75},
      {"short form ignores higher digits", [] { return X::fromShortHexValue(0xF000u); }, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto colour = c.make();
    ASSERT_NE(colour, nullptr);
    double r, g, b, a;
    ASSERT_TRUE(colour->getRed(&r, &g, &b, &a));
    EXPECT_EQ(r, c.red);
    EXPECT_EQ(g, c.green);
    EXPECT_EQ(b, c.blue);
    EXPECT_EQ(a, c.alpha);
  }
}

TEST(CALayerZQColorTest, BorderColourTravelsAsAColourObject) {
  auto layer = ca::Layer::layer();
  auto orange = X::fromHexValue(0xFF7F00u);
  // The colour is stored as its CGColor; reading it back gives a colour equal to the original.
  CALayerZQColor::setBorderUIColor(*layer, orange);
  ASSERT_TRUE(layer->borderColor().has_value());
  EXPECT_EQ(*layer->borderColor(), orange->CGColor());
  auto back = CALayerZQColor::borderUIColor(*layer);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isEqual(*orange));

  // Null clears the border colour instead of storing one.
  CALayerZQColor::setBorderUIColor(*layer, nullptr);
  EXPECT_FALSE(layer->borderColor().has_value());
  EXPECT_EQ(CALayerZQColor::borderUIColor(*layer), nullptr);
}

}  // namespace
