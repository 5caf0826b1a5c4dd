/*
 * Tests UIViewExtension's frame accessors and layer helpers, its ViewFromXib loader, and
 * UIViewLabelHeight's text measurement. Each setter case starts from the same frame, origin (10,
 * 20) and size 30 x 40, so the expected rect shows which part moved. The loader tests add layout
 * files to the harness's bundle, first under the SDK bundle folder and then only in the main
 * bundle. This checks where the loader looks and which object it returns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/ui/UIViewExtension.h"
#include "usercenter/account/ui/UIViewLabelHeight.h"
#include "usercenter/account/screens/ZQGameOverView.h"
#include "usercenter/account/ui/ZQProgressDP.h"

namespace {

using E = UIViewExtension;

struct FrameSetterCase {
  const char* name;
  std::function<void(ui::View&)> set;
  cg::Rect expected;
};

class UIViewExtensionTest : public uctest::UiFixture {};

TEST_F(UIViewExtensionTest, EachSetterChangesOnlyItsPartOfTheFrame) {
  const cg::Rect start(10, 20, 30, 40);  // centre (25, 40)
  const FrameSetterCase cases[] = {
      {"x", [](ui::View& v) { E::setX(v, 5); }, {5, 20, 30, 40}},
      {"y", [](ui::View& v) { E::setY(v, -7); }, {10, -7, 30, 40}},
      {"width", [](ui::View& v) { E::setWidth(v, 100); }, {10, 20, 100, 40}},
      {"height", [](ui::View& v) { E::setHeight(v, 1); }, {10, 20, 30, 1}},
      {"size", [](ui::View& v) { E::setSize(v, {50, 60}); }, {10, 20, 50, 60}},
      {"origin", [](ui::View& v) { E::setOrigin(v, {0, 0}); }, {0, 0, 30, 40}},
      {"centerX", [](ui::View& v) { E::setCenterX(v, 100); }, {85, 20, 30, 40}},
      {"centerY", [](ui::View& v) { E::setCenterY(v, 0); }, {10, -20, 30, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::View view(start);
    c.set(view);
    EXPECT_EQ(view.frame(), c.expected);
  }
}

TEST_F(UIViewExtensionTest, GettersReadTheFrameAndCentre) {
  ui::View view(cg::Rect(10, 20, 30, 40));
  EXPECT_EQ(E::x(view), 10);
  EXPECT_EQ(E::y(view), 20);
  EXPECT_EQ(E::width(view), 30);
  EXPECT_EQ(E::height(view), 40);
  EXPECT_EQ(E::centerX(view), 25);
  EXPECT_EQ(E::centerY(view), 40);
  EXPECT_EQ(E::size(view), (cg::Size{30, 40}));
  EXPECT_EQ(E::origin(view), (cg::Point{10, 20}));
}

TEST_F(UIViewExtensionTest, LayerHelpersSetBorderAndClippedCorners) {
  ui::View view(cg::Rect(0, 0, 10, 10));
  E::setLayerBorderWidth(view, 1.5, ui::Color::colorWithRed(1, 0, 0, 1));
  EXPECT_EQ(view.layer()->borderWidth(), 1.5);
  ASSERT_TRUE(view.layer()->borderColor().has_value());
  EXPECT_EQ(*view.layer()->borderColor(), cg::Color::rgb(1, 0, 0, 1));
  // A zero width with a null colour removes the border colour.
  E::setLayerBorderWidth(view, 0, nullptr);
  EXPECT_FALSE(view.layer()->borderColor().has_value());

  EXPECT_FALSE(view.clipsToBounds());
  E::setLayerCornerRadius(view, 4);
  EXPECT_EQ(view.layer()->cornerRadius(), 4);
  // Setting a corner radius also turns on clipping to bounds.
  EXPECT_TRUE(view.clipsToBounds());
}

// A plain view comes first and the ZQProgressDP last, so a loader that took the first object would
// fail the frame check.
constexpr const char* kTwoViewNib = R"({
  "objects": [
    { "class": "UIView", "frame": "{{0, 0}, {10, 10}}" },
    { "class": "ZQProgressDP", "frame": "{{0, 0}, {144, 85}}" }
  ]
})";

TEST_F(UIViewExtensionTest, ViewFromXibLoadsTheLastObjectOfTheClassNamedFileInTheSdkBundle) {
  harness->addBundleFile("ZQSDK.bundle/ZQProgressDP.nib", std::string(kTwoViewNib));
  auto dots = E::ViewFromXib<ZQProgressDP>();
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(dots->frame(), cg::Rect(0, 0, 144, 85));
  // Built from a layout file, it still gets its ring of dots (once it has its frame).
  ASSERT_NE(dots->replayer(), nullptr);
  EXPECT_EQ(dots->replayer()->frame(), cg::Rect(0, 0, 144, 85));
  // 72 is half of the 144-point width, so the dot sits centred at the top, at y 10.
  EXPECT_EQ(dots->dotLayer()->position(), (cg::Point{72, 10}));
}

TEST_F(UIViewExtensionTest, ViewFromXibFallsBackToTheMainBundleAndAnswersNothingForAMissingFile) {
  // Without the SDK bundle the main bundle is searched.
  harness->addBundleFile("ZQProgressDP.nib", std::string(kTwoViewNib));
  EXPECT_NE(E::ViewFromXib<ZQProgressDP>(), nullptr);
  // With no file of that name the loader answers null rather than failing.
  EXPECT_EQ(E::ViewFromXib("NoSuchView"), nullptr);
  // A file whose last object is another kind answers no view of the asked class.
  harness->addBundleFile("ZQGameOverView.nib", std::string(R"({"objects": [{"class": "UIView"}]})"));
  EXPECT_NE(E::ViewFromXib("ZQGameOverView"), nullptr);
  // Loaded by name, the same file gives a plain view, but asking for ZQGameOverView gives null
  // because the last object is not one.
  EXPECT_EQ(E::ViewFromXib<ZQGameOverView>(), nullptr);
}

TEST_F(UIViewExtensionTest, LabelHeightGrowsByWholeLinesWithTheText) {
  auto font = ui::Font::systemFontOfSize(15);
  const double one = UIViewLabelHeight::getLabelHeightByWidth(200, "短", font);
  EXPECT_GT(one, font->lineHeight() - 1);
  EXPECT_LT(one, font->lineHeight() * 1.5);
  // Empty text measures to zero height, not to one line.
  EXPECT_DOUBLE_EQ(UIViewLabelHeight::getLabelHeightByWidth(200, "", font), 0);

  // Twenty wide characters at 15 points need several lines at 100 points wide, fewer at 200.
  const std::string text = "根据国家规定未成年玩家每日在线时间受限今天";
  const double narrow = UIViewLabelHeight::getLabelHeightByWidth(100, text, font);
  const double wide = UIViewLabelHeight::getLabelHeightByWidth(200, text, font);
  EXPECT_GT(narrow, wide);
  // At 200 points the text takes at least two lines, so its height is near twice the one-line
  // height; 1 point of slack covers rounding.
  EXPECT_GE(wide, 2 * one - 1);
  // A bigger font needs more height for the same text and width.
  EXPECT_GT(UIViewLabelHeight::getLabelHeightByWidth(200, text, ui::Font::systemFontOfSize(20)), wide);
}

}  // namespace
