/*
 * Tests two button helpers. UIButtonFillColor turns a colour into a 1 x 1 image and sets it as a
 * button's background for one state. UIBarButtonItemExtension wraps a custom button, with normal
 * and highlighted backgrounds, in a bar button item that sends a named action to a target.
 * BarTarget is registered with the object runtime under a name, and its back method is exposed as
 * the selector "back:", so the item can reach it by that string. firstPixel reads colours back out
 * of the images so the tests can compare them.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/ui/Action.h"
#include "platform/ui/NavigationBar.h"
#include "usercenter/account/SdkBundle.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/ui/UIBarButtonItemExtension.h"
#include "usercenter/account/ui/UIButtonFillColor.h"

namespace {

// Straight RGBA of the top-left pixel.
std::array<int, 4> firstPixel(const ui::ImageRef& image) {
  ns::Bytes rgba = image->CGImage()->copyPixels(cg::kCGImageAlphaLast | cg::kCGBitmapByteOrderDefault);
  // Only the first four bytes are read, which is the whole image for the 1 x 1 images made here.
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Counts the actions a bar button sends it.
class BarTarget : public objc::Object {
 public:
  OBJC_CLASS(BarTarget)
  void back(const std::shared_ptr<ui::Button>& sender) {
    // calls and lastSender let a test check how often the action arrived and which button sent it.
    ++calls;
    lastSender = sender;
  }
  int calls = 0;
  std::shared_ptr<ui::Button> lastSender;
};

}  // namespace

// Registers BarTarget under a name with NSObject as its base, so the runtime knows the class.
OBJC_REGISTER_NAMED(BarTarget, "UcwBarTarget", "NSObject") {}
// Maps the selector string "back:" to BarTarget::back; this string is what itemWithTarget is given
// below.
UI_METHODS(BarTarget) { methods.add("back:", &BarTarget::back); }

namespace {

class UIButtonFillColorTest : public uctest::UiFixture {};

TEST_F(UIButtonFillColorTest, ImageWithColorIsOnePointAtScaleOneFilledWithTheColour) {
  struct Case {
    ui::ColorRef colour;
    std::array<int, 4> rgba;
  } cases[] = {
      {ui::Color::colorWithRed(1, 0, 0, 1), {255, 0, 0, 255}},
      {ui::Color::colorWithWhite(1, 1), {255, 255, 255, 255}},
      {ui::Color::colorWithRed(0, 0, 1, 0.5), {0, 0, 255, 128}},
      {nullptr, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto image = UIButtonFillColor::imageWithColor(c.colour);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (cg::Size{1, 1}));
    EXPECT_EQ(image->scale(), 1);
    auto px = firstPixel(image);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.rgba[i], 1) << "component " << i;
  }
}

TEST_F(UIButtonFillColorTest, BackgroundColourIsSetForItsStateOnly) {
  ui::Button button(cg::Rect(0, 0, 80, 30));
  UIButtonFillColor::setBackgroundColor(button, ui::Color::colorWithRed(0, 1, 0, 1), ui::ControlStateHighlighted);
  auto highlighted = button.backgroundImageForState(ui::ControlStateHighlighted);
  ASSERT_NE(highlighted, nullptr);
  EXPECT_EQ(firstPixel(highlighted), (std::array<int, 4>{0, 255, 0, 255}));
  // Only the highlighted state got an image; the normal state stays without a background.
  EXPECT_EQ(button.backgroundImageForState(ui::ControlStateNormal), nullptr);
  // Pressed, the button shows the colour.
  button.setHighlighted(true);
  // currentBackgroundImage follows the state, so once pressed the button shows the very same image
  // object.
  EXPECT_EQ(button.currentBackgroundImage(), highlighted);
}

class UIBarButtonItemExtensionTest : public uctest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    uctest::installSdkBundle(*harness);
  }
  static std::shared_ptr<ui::Button> buttonOf(const ui::BarButtonItemRef& item) {
    // The item's custom view is expected to be the button; the cast gives null if it is some other
    // kind of view.
    return std::dynamic_pointer_cast<ui::Button>(item->customView());
  }
};

TEST_F(UIBarButtonItemExtensionTest, ItemIsACustomButtonWithBothBackgroundsThatSendsItsAction) {
  auto target = std::make_shared<BarTarget>();
  auto item = UIBarButtonItemExtension::itemWithTarget(target, "back:", SdkBundlePaths::getImagePath("zq_arrow_down"),
                                                       SdkBundlePaths::getImagePath("zq_arrow_up"), {30, 20});
  ASSERT_NE(item, nullptr);
  auto button = buttonOf(item);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->buttonType(), ui::ButtonType::Custom);
  EXPECT_EQ(button->frame().size, (cg::Size{30, 20}));
  auto normal = button->backgroundImageForState(ui::ControlStateNormal);
  auto highlighted = button->backgroundImageForState(ui::ControlStateHighlighted);
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(highlighted, nullptr);
  // The two backgrounds come from the two paths, so they are distinct images.
  EXPECT_NE(normal, highlighted);

  button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_EQ(target->calls, 1);
  EXPECT_EQ(target->lastSender, button);
  // Only touch-up-inside is wired to the action, so touch-down leaves the count at 1.
  button->sendActionsForControlEvents(ui::ControlEventTouchDown);
  EXPECT_EQ(target->calls, 1);
}

TEST_F(UIBarButtonItemExtensionTest, ZeroWidthTakesTheSizeOfTheNormalBackground) {
  auto target = std::make_shared<BarTarget>();
  auto item = UIBarButtonItemExtension::itemWithTarget(target, "back:", SdkBundlePaths::getImagePath("zq_logo"),
                                                       SdkBundlePaths::getImagePath("zq_arrow_up"), {0, 0});
  // With a zero width the frame takes the normal background's size, 120 x 40 for the logo.
  EXPECT_EQ(buttonOf(item)->frame().size, (cg::Size{120, 40}));
  // Only the width decides: a zero width with a height still takes the image's size.
  item = UIBarButtonItemExtension::itemWithTarget(target, "back:", SdkBundlePaths::getImagePath("zq_check_on"), "",
                                                  {0, 44});
  EXPECT_EQ(buttonOf(item)->frame().size, (cg::Size{16, 16}));
  // Missing artwork leaves an empty button rather than failing.
  item = UIBarButtonItemExtension::itemWithTarget(target, "back:", "no-such-image", "", {0, 0});
  // A missing image yields a button with a 0 x 0 frame rather than a null item.
  EXPECT_EQ(buttonOf(item)->frame().size, (cg::Size{0, 0}));
}

}  // namespace
