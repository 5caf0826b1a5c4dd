/*
 * Checks layoutButtonWithEdgeInsetsStyle, which sets a button's image and title edge insets so
 * that the image sits above, left of, below or right of the title with a given space between them.
 * It also checks titleSize, which measures the title. The expected insets are written from the
 * image size W x H, the title size w x h and half the space, s. Further tests lay the buttons out
 * and measure the resulting frames. Two more cover a system-7.1 measurement path and a
 * CXRImageTitleBtn loaded from a layout file that arranges itself on load.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ImageNamed.h"
#include "platform/ui/Nib.h"
#include "usercenter/account/SdkBundle.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/ui/CXRImageTitleBtn.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/ui/UIButtonZQImageTitleSpacing.h"

namespace {

bool sameInsets(const ui::EdgeInsets& a, const ui::EdgeInsets& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

class UIButtonZQImageTitleSpacingTest : public uctest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    uctest::installSdkBundle(*harness);
  }
  // A roomy button with a 20 x 20 icon and a title, laid out.
  std::shared_ptr<ui::Button> makeButton() {
    auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 160, 120));
    button->setImage(ui::imageNamed(SdkBundlePaths::getImagePath("zq_user")), ui::ControlStateNormal);
    button->setTitle("账号登录", ui::ControlStateNormal);
    // Layout is forced here so the image view already has its frame when the test reads its size.
    button->layoutIfNeeded();
    return button;
  }
  static void relayout(ui::Button& button) {
    // Marking the button first makes layoutIfNeeded run again, so the frames reflect the new
    // insets.
    button.setNeedsLayout();
    button.layoutIfNeeded();
  }
};

TEST_F(UIButtonZQImageTitleSpacingTest, InsetsFollowTheStyleFromImageAndTitleSizes) {
  auto button = makeButton();
  const cg::Size image = button->imageView()->frame().size;
  const cg::Size title = UIButtonZQImageTitleSpacing::titleSize(*button);
  ASSERT_EQ(image, (cg::Size{20, 20}));
  ASSERT_GT(title.width, 0);
  // s is half of the space 8 passed below, because each side of the gap takes half; for example,
  // the Left style moves the image by -4 and the title by +4, which opens 8 points.
  const double W = image.width, H = image.height, w = title.width, h = title.height, s = 4;  // space 8
  struct Case {
    ZQButtonEdgeInsetsStyle style;
    ui::EdgeInsets imageInsets, titleInsets;
  } cases[] = {
      {ZQButtonEdgeInsetsStyleTop, {-h - s, 0, 0, -w}, {0, -W, -H - s, 0}},
      {ZQButtonEdgeInsetsStyleLeft, {0, -s, 0, s}, {0, s, 0, -s}},
      {ZQButtonEdgeInsetsStyleBottom, {0, 0, -h - s, -w}, {-H - s, -W, 0, 0}},
      {ZQButtonEdgeInsetsStyleRight, {0, w + s, 0, -w - s}, {0, -W - s, 0, W + s}},
      {static_cast<ZQButtonEdgeInsetsStyle>(7), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<long>(c.style));
    // Start from other insets: each style sets both anew.
    button->setImageEdgeInsets({1, 2, 3, 4});
    button->setTitleEdgeInsets({5, 6, 7, 8});
    UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, c.style, 8);
    EXPECT_TRUE(sameInsets(button->imageEdgeInsets(), c.imageInsets));
    EXPECT_TRUE(sameInsets(button->titleEdgeInsets(), c.titleInsets));
  }
}

TEST_F(UIButtonZQImageTitleSpacingTest, SideBySideStylesLeaveTheSpaceBetweenImageAndTitle) {
  auto button = makeButton();
  UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, ZQButtonEdgeInsetsStyleLeft, 10);
  relayout(*button);
  cg::Rect image = button->imageView()->frame(), title = button->titleLabel()->frame();
  // The gap from the image's right edge to the title's left edge equals the full space of 10.
  EXPECT_NEAR(title.origin.x - (image.origin.x + image.size.width), 10, 1e-9);

  button = makeButton();
  UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, ZQButtonEdgeInsetsStyleRight, 10);
  relayout(*button);
  image = button->imageView()->frame();
  title = button->titleLabel()->frame();
  EXPECT_NEAR(image.origin.x - (title.origin.x + title.size.width), 10, 1e-9);
}

TEST_F(UIButtonZQImageTitleSpacingTest, StackedStylesCentreImageAndTitleOnOneAxis) {
  for (auto style : {ZQButtonEdgeInsetsStyleTop, ZQButtonEdgeInsetsStyleBottom}) {
    SCOPED_TRACE(static_cast<long>(style));
    auto button = makeButton();
    UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, style, 10);
    relayout(*button);
    const cg::Rect image = button->imageView()->frame(), title = button->titleLabel()->frame();
    // 80 is half of the 160-point button width, so both views are centred horizontally.
    EXPECT_NEAR(image.origin.x + image.size.width / 2, 80, 1e-9);
    EXPECT_NEAR(title.origin.x + title.size.width / 2, 80, 1e-9);
    // Top puts the image's bottom above the title's top; Bottom does the reverse.
    if (style == ZQButtonEdgeInsetsStyleTop) EXPECT_LT(image.origin.y + image.size.height, title.origin.y);
    else EXPECT_LT(title.origin.y + title.size.height, image.origin.y);
  }
}

TEST_F(UIButtonZQImageTitleSpacingTest, BeforeSystemEightTheTitleLabelFrameIsMeasured) {
  // The harness is rebuilt with system version 7.1; the 33 x 11 frame set by hand below shows that
  // titleSize then reads the title label's frame.
  harness.reset();
  auto options = testing::AppHarness::Options();
  options.profile.systemVersion = "7.1";
  harness = std::make_unique<testing::AppHarness>(options);
  uctest::installSdkBundle(*harness);
  auto button = makeButton();
  button->titleLabel()->setFrame({0, 0, 33, 11});
  EXPECT_EQ(UIButtonZQImageTitleSpacing::titleSize(*button), (cg::Size{33, 11}));
  UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, ZQButtonEdgeInsetsStyleTop, 0);
  // With space 0, s is 0, so Top gives {-h, 0, 0, -w} = {-11, 0, 0, -33}.
  EXPECT_TRUE(sameInsets(button->imageEdgeInsets(), {-11, 0, 0, -33}));
}

// A layout file with one CXRImageTitleBtn whose normal state has a title and an image from the SDK
// bundle.
constexpr const char* kIconButtonNib = R"({
  "objects": [
    { "class": "CXRImageTitleBtn", "frame": "{{0, 0}, {120, 90}}",
      "states": { "normal": { "title": "礼包", "image": "ZQSDK.bundle/zq_code" } } }
  ]
})";

TEST_F(UIButtonZQImageTitleSpacingTest, LayoutFileIconButtonPutsItsImageFivePointsAboveItsTitle) {
  harness->addBundleFile("IconButton.nib", std::string(kIconButtonNib));
  auto objects = ui::loadNibNamed("IconButton", nullptr);
  ASSERT_EQ(objects.size(), 1u);
  auto button = std::dynamic_pointer_cast<CXRImageTitleBtn>(objects[0]);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->className(), "CXRImageTitleBtn");

  const cg::Size title = button->titleLabel()->intrinsicContentSize();
  // Loading alone applies the insets; the title's values are written for the 20-point image, with
  // 25 = 20 + 5.
  EXPECT_TRUE(sameInsets(button->titleEdgeInsets(), {0, -20, -25, 0}));
  EXPECT_TRUE(sameInsets(button->imageEdgeInsets(), {-5 - title.height, 0, 0, -title.width}));

  relayout(*button);
  const cg::Rect image = button->imageView()->frame(), label = button->titleLabel()->frame();
  // After relayout the title's top sits 5 points below the image's bottom, and both are centred on
  // x = 60, half of 120.
  EXPECT_NEAR(label.origin.y - (image.origin.y + image.size.height), 5, 1e-9);
  EXPECT_NEAR(image.origin.x + image.size.width / 2, 60, 1e-9);
  EXPECT_NEAR(label.origin.x + label.size.width / 2, 60, 1e-9);
}

}  // namespace
