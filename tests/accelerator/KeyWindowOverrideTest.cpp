#include <gtest/gtest.h>

#include "accelerator/KeyWindowOverride.h"
#include "platform/core/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"

namespace {

// Stand-ins for the system's own keyboard window class, registered under its name.
class KeyboardWindow : public ui::Window {
 public:
  OBJC_CLASS(KeyboardWindow)
  using ui::Window::Window;
};

}  // namespace

OBJC_REGISTER_NAMED(KeyboardWindow, "UIRemoteKeyboardWindow", "UIWindow") {}

namespace {

class KeyWindowOverrideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    app = ui::Application::sharedApplication();
    screen = ui::Screen::mainScreen()->bounds();
  }
  void TearDown() override {
    windows.clear();
    harness->pump();
    ui::Application::resetForTesting();
  }
  std::shared_ptr<ui::Window> show(std::shared_ptr<ui::Window> w, bool makeKey = false) {
    if (makeKey)
      w->makeKeyAndVisible();
    else
      w->setHidden(false);
    windows.push_back(w);
    return w;
  }
  std::unique_ptr<testing::AppHarness> harness;
  std::shared_ptr<ui::Application> app;
  cg::Rect screen;
  std::vector<std::shared_ptr<ui::Window>> windows;
};

}  // namespace

TEST_F(KeyWindowOverrideTest, InstalledBeforeMainForTheWholeProcess) {
  EXPECT_TRUE(accelerator::hookedClassInfo().cls);
  EXPECT_EQ(accelerator::hookedClassInfo().cls->name(), "UIApplication");
  EXPECT_TRUE(accelerator::originalKeyWindowImp());
  auto before = accelerator::originalKeyWindowImp().target_type().name();
  accelerator::installKeyWindowOverride();  // a second install changes nothing
  EXPECT_EQ(accelerator::originalKeyWindowImp().target_type().name(), before);
}

TEST_F(KeyWindowOverrideTest, TheSmallFloatingWindowIsNeverTheKeyWindow) {
  auto game = show(std::make_shared<ui::Window>(screen), true);
  auto floating = show(std::make_shared<ui::Window>(cg::Rect(10, 100, 50, 50)));
  floating->setWindowLevel(game->windowLevel() + 1);
  floating->makeKeyWindow();  // even the platform's own key window is passed over
  ns::LogCapture log;
  EXPECT_EQ(app->keyWindow(), game);
  EXPECT_TRUE(log.contains("app.windows: ("));
  // Looked up all the time: the windows are written when they change, not at every lookup.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(app->keyWindow(), game);
  std::size_t dumps = 0;
  for (const auto& line : log.lines()) dumps += line.rfind("app.windows: ", 0) == 0;
  EXPECT_EQ(dumps, 1u);

  // The speed panel's full-screen window is answered while it is shown.
  auto panel = show(std::make_shared<ui::Window>(screen));
  panel->setWindowLevel(game->windowLevel() + 2);
  EXPECT_EQ(app->keyWindow(), panel);
  panel->setHidden(true);
  EXPECT_EQ(app->keyWindow(), game);
}

TEST_F(KeyWindowOverrideTest, KeyboardsHiddenAndOtherSizedWindowsArePassedOver) {
  auto game = show(std::make_shared<ui::Window>(screen), true);
  auto keyboard = show(std::make_shared<KeyboardWindow>(screen));
  keyboard->setWindowLevel(game->windowLevel() + 10);
  EXPECT_EQ(keyboard->className(), "UIRemoteKeyboardWindow");
  EXPECT_EQ(app->keyWindow(), game);

  game->setHidden(true);
  // With no qualifying window, the platform's own answer stands.
  auto rotated = show(std::make_shared<ui::Window>(cg::Rect(0, 0, screen.size.height, screen.size.width)), true);
  keyboard->setHidden(true);
  EXPECT_EQ(app->keyWindow(), app->platformKeyWindow());
  EXPECT_EQ(app->keyWindow(), rotated);
}
