/*
 * Checks SWindowManager's single overlay window and how it hands the key window back to the game
 * window. Also covers bundle image lookup, the alert and string helpers, and the SHUD facade over
 * SPWProgressHUD, read back through the harness's hud() state. Each test starts from the SdkTest
 * harness, whose game window is key.
 */
#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Screen.h"
#include "sdk/SHUD.h"
#include "sdk/SUtils.h"

using namespace sdktest;

namespace {

class WindowsTest : public SdkTest {
 protected:
  static ns::Bytes png(std::size_t width, std::size_t height) {
    // Opaque white RGBA pixels, 4 bytes each; 30x20 gives 2400 bytes.
    ns::Bytes pixels(width * height * 4, 0xFF);
    auto image = ui::Image::imageWithCGImage(
        cg::makeImage(width, height, cg::kCGImageAlphaPremultipliedLast, std::move(pixels)));
    return *ui::imagePNGRepresentation(image);
  }
};

}  // namespace

TEST_F(WindowsTest, OverlayWindowShowsOneControllerAndGivesTheKeyWindowBack) {
  auto manager = SWindowManager::getInstance();
  EXPECT_EQ(manager->keyWindow(), gameWindow);
  EXPECT_FALSE(manager->window());

  auto first = std::make_shared<ui::ViewController>();
  manager->setRootController(first);
  auto overlay = manager->window();
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->isKeyWindow());
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->rootViewController(), first);
  // The overlay is sized to the window that was key, here the game window.
  EXPECT_EQ(overlay->bounds(), gameWindow->bounds());
  EXPECT_EQ(ui::Application::sharedApplication()->keyWindow(), overlay);

  auto second = std::make_shared<ui::ViewController>();
  manager->setRootController(second);  // the same window, another page
  EXPECT_EQ(manager->window(), overlay);
  EXPECT_EQ(overlay->rootViewController(), second);

  // Removing the overlay hides it, drops its controller, and makes the game window key again.
  manager->removeTopWindow();
  EXPECT_FALSE(manager->window());
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(overlay->rootViewController());
  EXPECT_TRUE(gameWindow->isKeyWindow());
  EXPECT_EQ(ui::Application::sharedApplication()->keyWindow(), gameWindow);

  manager->removeTopWindow();  // without an overlay: only the game window made key again
  EXPECT_TRUE(gameWindow->isKeyWindow());
}

TEST_F(WindowsTest, KeyWindowIsTakenWhenTheManagerIsFirstUsed) {
  // Hiding and releasing the game window and resetting the application leave no key window, so the
  // manager has none to keep.
  gameWindow->setHidden(true);
  gameWindow.reset();
  ui::Application::resetForTesting();
  auto manager = SWindowManager::getInstance();
  EXPECT_FALSE(manager->keyWindow());
  manager->setRootController(std::make_shared<ui::ViewController>());
  // No key window to size it by: the overlay takes the screen.
  EXPECT_EQ(manager->window()->bounds(), ui::Screen::mainScreen()->bounds());
  manager->removeTopWindow();
}

TEST_F(WindowsTest, ImagesFromTheResourcesBundle) {
  EXPECT_FALSE(SUtils::imageFromBundle("btn_close"));  // no bundle
  // A file that is present but has empty data still yields no image.
  addResource("btn_close.png", "");
  EXPECT_FALSE(SUtils::imageFromBundle("btn_close"));  // not an image
  ns::Bytes data = png(30, 20);
  // A real 30x20 PNG under the same name is decoded, and its size is read back.
  app->addBundleFile("SResources.bundle/btn_close.png", data);
  auto image = SUtils::imageFromBundle("btn_close");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, 30);
  EXPECT_EQ(image->size().height, 20);
  EXPECT_FALSE(SUtils::imageFromBundle("btn_open"));
}

TEST_F(WindowsTest, AlertsAndStrings) {
  SUtils::showAlert("提示", "网络错误");
  auto alert = automation::frontAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->alertMessage(), "网络错误");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(automation::pressAlertButton("确定"));
  app->pump();
  EXPECT_FALSE(automation::frontAlert());

  // Both nil and empty count as empty, but a single space does not.
  EXPECT_TRUE(SUtils::isNilOrEmptyString(std::nullopt));
  EXPECT_TRUE(SUtils::isNilOrEmptyString(std::string()));
  EXPECT_FALSE(SUtils::isNilOrEmptyString(std::string(" ")));
}

TEST_F(WindowsTest, HUDFacadeDrivesTheStatusHUD) {
  SPWProgressHUD::setDefaultStyle(SPWHUDStyleLight);
  SPWProgressHUD::setDefaultMaskType(SPWHUDMaskTypeNone);
  // defaultSettings overrides the light style and no mask set just before with a dark style and a
  // clear mask.
  SHUD::defaultSettings();
  EXPECT_EQ(SPWProgressHUD::sharedView()->defaultStyle(), SPWHUDStyleDark);
  EXPECT_EQ(SPWProgressHUD::sharedView()->defaultMaskType(), SPWHUDMaskTypeClear);

  struct Case {
    std::function<void()> show;
    HudState expected;
  };
  std::vector<Case> cases = {
      {[] { SHUD::showWithStatus(std::string("加载中···")); }, {true, "加载中···", "spinner"}},
      {[] { SHUD::showWithStatus(std::nullopt); }, {true, "", "spinner"}},
      {[] { SHUD::showInfoWithStatus("注意"); }, {true, "注意", "info"}},
      {[] { SHUD::showSuccessWithStatus("成功"); }, {true, "成功", "success"}},
      {[] { SHUD::showErrorWithStatus("失败"); }, {true, "失败", "error"}},
  };
  for (const auto& c : cases) {
    c.show();
    settle();
    EXPECT_EQ(hud(), c.expected) << c.expected.text;
    SHUD::dismiss();
    settle();
    // After dismissing, advancing the clock by 2 lets the HUD finish hiding before the next case
    // shows one.
    app->advance(2);
    EXPECT_FALSE(hud().visible);
  }
  // Messages go by themselves; a spinner stays until dismissed.
  SHUD::showErrorWithStatus("失败");
  settle();
  // A message HUD hides by itself within 10, but a spinner is still shown after 60.
  app->advance(10);
  EXPECT_FALSE(hud().visible);
  SHUD::showWithStatus(std::string("加载中···"));
  settle();
  app->advance(60);
  EXPECT_TRUE(hud().visible);
}
