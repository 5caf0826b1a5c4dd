/*
 * Checks the password-recovery screen against a loopback server that serves a titled HTML page at
 * the recovery path. The screen is made from the storyboard and pushed over a plain first screen
 * inside a navigation whose bar is hidden, as the login window reaches it. The cases check that
 * the web view fills the screen, loads the server's page once by GET, brings the bar back and
 * shows an icon-and-text title. They also check that back, through the bar's custom button or by
 * the selector "popAction", pops without animation and leaves the presented navigation in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "WebScreenFixture.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Action.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "support/platform/LoopbackServer.h"
#include "usercenter/account/screens/ZQForgetPasswordVC.h"

namespace {

constexpr const char* kRecoveryPath = "/appview/User/forgetpwd";

class ZQForgetPasswordVCTest : public uctest::WebScreenTest {
 protected:
  void SetUp() override {
    WebScreenTest::SetUp();
    // Registered before the screen exists, so its first load already finds the page.
    server.server().on("GET", kRecoveryPath,
                       testing::LoopbackServer::text("<html><head><title>找回密码</title></head><body></body></html>",
                                                     "text/html; charset=utf-8"));
    screen = fromStoryboard<ZQForgetPasswordVC>("ZQForgetPasswordVC");
    ASSERT_NE(screen, nullptr);
  }
  // The recovery screen pushed over a first screen, as the login window reaches it.
  void pushOverLogin() {
    first = std::make_shared<ZQBaseVC>();
    present(first);
    // Hidden after presenting, like the screen below it; the recovery screen must show the bar
    // again when it appears.
    nav->setNavigationBarHidden(true);
    nav->pushViewController(screen, false);
    app.advance(1);
  }
  bool waitForPage() {
    return waitFor([this] {
      auto web = screen->web();
      // Ready only once a page exists and loading has stopped; before that, document.title could
      // still be empty.
      return web && web->page() && !web->isLoading();
    });
  }

  std::shared_ptr<ZQBaseVC> first;
  std::shared_ptr<ZQForgetPasswordVC> screen;
};

TEST_F(ZQForgetPasswordVCTest, ShowsTheServersRecoveryPageUnderItsTitle) {
  pushOverLogin();
  auto web = screen->web();
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->superview(), screen->view());
  EXPECT_EQ(web->frame(), screen->view()->bounds());
  ASSERT_NE(web->request(), nullptr);
  // The request URL is the server setting with the recovery path appended, with nothing added.
  EXPECT_EQ(web->request()->URL()->absoluteString(), server.serverSetting() + kRecoveryPath);
  ASSERT_TRUE(waitForPage());
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "找回密码");
  auto requests = server.server().requestsFor(kRecoveryPath);
  // Exactly one GET, so showing the screen loads the page only once.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");

  // The bar hidden by the screen below comes back for this one.
  EXPECT_FALSE(nav->isNavigationBarHidden());
  auto titleView = screen->navigationItem()->titleView();
  ASSERT_NE(titleView, nullptr);
  EXPECT_NE(automation::findViewWithText("忘记密码", titleView), nullptr);
  auto icon = automation::findView<ui::ImageView>(titleView);
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(icon->image(), nullptr);
}

TEST_F(ZQForgetPasswordVCTest, BackPopsAtOnce) {
  pushOverLogin();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  // The back button of the bar calls this screen's own back action.
  auto item = screen->navigationItem()->leftBarButtonItem();
  ASSERT_NE(item, nullptr);
  // The bar item's button sits inside a custom view, so it is found there and fired directly.
  auto back = automation::findView<ui::Button>(item->customView());
  ASSERT_NE(back, nullptr);
  back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  // No animation: gone before any time passes.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), first);
  // The presented navigation stays.
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nav);
}

TEST_F(ZQForgetPasswordVCTest, BackIsReachableBySelectorName) {
  pushOverLogin();
  // The action must also be found by its selector name; performing it pops the same way as the
  // button.
  ASSERT_TRUE(ui::respondsToSelector(*screen, "popAction"));
  ui::performSelector(*screen, "popAction");
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
