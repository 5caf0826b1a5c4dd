/*
 * Tests the window registry: a shared singleton mapping string keys to windows, where saving under
 * a used key replaces the entry and unknown keys act on no window. Destroy dismisses the saved
 * window's presented controller and lets the window go; topWindow and gameWindow choose among
 * shown full-screen windows by opacity, registration and whether the window is a login one.
 * NSObjectCXRWindow's digest keys are checked for recomputing versus caching, and a death test
 * requires that the registry, toasts and progress dots be called only on the main thread.
 */
#include "usercenter/account/ui/CXRWindowManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/core/Exception.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/ui/NSObjectCXRWindow.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"
#include "usercenter/account/ui/ZQBaseNav.h"
#include "usercenter/account/ui/ZQProgressDP.h"
#include "usercenter/account/UiFixture.h"

namespace {

class CXRWindowManagerTest : public uctest::UiFixture {
 protected:
  void TearDown() override {
    // The singleton outlives each test, so without this clear, windows saved in one test would
    // stay alive and be found by the next.
    CXRWindowManager::shared()->windowDic().clear();
    UiFixture::TearDown();
  }
};

TEST_F(CXRWindowManagerTest, RegistrySavesShowsHidesAndReplaces) {
  EXPECT_EQ(CXRWindowManager::shared(), CXRWindowManager::shared());
  auto first = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  auto second = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  CXRWindowManager::saveWindow(first, "ball");
  EXPECT_EQ(CXRWindowManager::windowForKey("ball"), first);
  EXPECT_EQ(CXRWindowManager::windowForKey("other"), nullptr);

  CXRWindowManager::showWindowForKey("ball");
  EXPECT_FALSE(first->isHidden());
  CXRWindowManager::hideWindowForKey("ball");
  EXPECT_TRUE(first->isHidden());

  CXRWindowManager::saveWindow(second, "ball");
  EXPECT_EQ(CXRWindowManager::windowForKey("ball"), second);
  // Saving under a used key replaces the window and keeps the count at one.
  EXPECT_EQ(CXRWindowManager::shared()->windowDic().size(), 1u);

  // Unknown keys act on no window.
  CXRWindowManager::showWindowForKey("missing");
  CXRWindowManager::hideWindowForKey("missing");
  CXRWindowManager::destroyWindowForKey("missing");
  EXPECT_EQ(CXRWindowManager::shared()->windowDic().size(), 1u);

  // A null window throws instead of being stored.
  EXPECT_THROW(CXRWindowManager::saveWindow(nullptr, "nil"), objc::Exception);
}

TEST_F(CXRWindowManagerTest, DestroyDismissesThePresentedControllerAndReleasesTheWindow) {
  auto window = showWindow();
  auto root = window->rootViewController();
  auto presented = std::make_shared<ui::ViewController>();
  root->presentViewController(presented, false);
  harness->pump();
  ASSERT_EQ(root->presentedViewController(), presented);

  CXRWindowManager::saveWindow(window, "login");
  std::weak_ptr<ui::Window> weakWindow = window;
  // After the test's own pointer is dropped, the expired weak pointer later shows that destroy
  // leaves no other owner of the window.
  window.reset();
  CXRWindowManager::destroyWindowForKey("login");
  harness->pump();

  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(CXRWindowManager::windowForKey("login"), nullptr);
  EXPECT_TRUE(weakWindow.expired());
}

TEST_F(CXRWindowManagerTest, TopWindowIsTheFrontMostShownOpaqueFullScreenWindow) {
  auto game = showWindow();
  auto sdk = showWindow(std::nullopt, false);
  CXRWindowManager::saveWindow(sdk, "sdk");
  EXPECT_EQ(CXRWindowManager::topWindow(), sdk);

  // Windows that are small or see-through in front do not count.
  auto small = showWindow(cg::Rect{{0, 0}, {100, 100}}, false);
  auto clear = showWindow(std::nullopt, false);
  clear->setOpaque(false);
  // A small window and a see-through one, both in front, are skipped.
  EXPECT_EQ(CXRWindowManager::topWindow(), sdk);

  CXRWindowManager::hideWindowForKey("sdk");
  EXPECT_EQ(CXRWindowManager::topWindow(), game);

  // With no window qualifying, the key window.
  game->setOpaque(false);
  // With no qualifying window the key window is returned, which here is the game window.
  EXPECT_EQ(CXRWindowManager::topWindow(), ui::Application::sharedApplication()->keyWindow());
  EXPECT_EQ(CXRWindowManager::topWindow(), game);
}

TEST_F(CXRWindowManagerTest, TheGameWindowIsTheFrontMostFullScreenWindowThatIsNotTheSDKs) {
  auto game = showWindow();
  auto registered = showWindow(std::nullopt, false);
  CXRWindowManager::saveWindow(registered, "sdk");
  auto login = showWindow(std::nullopt, false);
  login->setRootViewController(ZQBaseNav::withRootViewController(std::make_shared<ZQAlterLoginVC>()));
  harness->pump();
  // A window whose root is a ZQBaseNav over ZQAlterLoginVC counts as a login window.
  EXPECT_TRUE(CXRWindowManager::isLoginWindow(login));
  EXPECT_FALSE(CXRWindowManager::isLoginWindow(game));
  EXPECT_EQ(CXRWindowManager::topWindow(), login);
  // topWindow takes the login window in front, but gameWindow skips both it and the registered
  // window.
  EXPECT_EQ(CXRWindowManager::gameWindow(), game);

  // Another full-screen window of the game in front is the game's too.
  auto other = showWindow(std::nullopt, false);
  // An unregistered full-screen window in front counts as the game's, and hiding it brings the
  // first back.
  EXPECT_EQ(CXRWindowManager::gameWindow(), other);
  other->setHidden(true);
  EXPECT_EQ(CXRWindowManager::gameWindow(), game);
}

// An object whose description the test sets.
class Described : public objc::Object {
 public:
  std::string text;
  std::string description() const override { return text; }
};

TEST(NSObjectCXRWindowTest, Md5KeyIsUppercaseDigestOfTheDescriptionAndStaysCached) {
  auto owned = std::make_shared<Described>();
  Described& object = *owned;
  object.text = "abc";
  EXPECT_EQ(NSObjectCXRWindow::getCurrentMd5Key(object), "900150983CD24FB0D6963F7D28E17F72");
  // getCurrentMd5Key digests the description on each call, while md5Key keeps the first digest for
  // each object, so after the text changes the two differ.
  EXPECT_EQ(NSObjectCXRWindow::md5Key(object), "900150983CD24FB0D6963F7D28E17F72");

  object.text = "用户";
  EXPECT_EQ(NSObjectCXRWindow::getCurrentMd5Key(object), "1FD02A90C38333BADC226309FEA6FECB");
  EXPECT_EQ(NSObjectCXRWindow::md5Key(object), "900150983CD24FB0D6963F7D28E17F72");

  auto other = std::make_shared<Described>();
  // A separate object gets its own cached key, taken from its own description.
  EXPECT_EQ(NSObjectCXRWindow::md5Key(*other), "D41D8CD98F00B204E9800998ECF8427E");
}

}  // namespace

// The registry and the user-center notices belong to the main thread.
TEST(UserCenterMainThreadDeathTest, WindowsAndNoticesFromAWorkerEndTheProcess) {
  // The threadsafe style runs each death statement in a fresh run of the test binary, so the
  // worker thread starts in a clean process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each statement marks the current thread as main, then calls from a worker; the message must
  // name the source file of the call.
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        std::thread([] { CXRWindowManager::hideWindowForKey("ball"); }).join();
      },
      "UI called off the main thread at .*CXRWindowManager.cpp");
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        std::thread([] { CXRMessage::showMessage(std::string("notice")); }).join();
      },
      "UI called off the main thread at .*CXRMessage.cpp");
  // The dots are made on the main thread, and only their dismissal runs on the worker.
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        auto dots = std::make_shared<ZQProgressDP>();
        std::thread([&] { dots->dismiss(); }).join();
      },
      "UI called off the main thread at .*ZQProgressDP.cpp");
}
