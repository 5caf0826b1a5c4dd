/*
 * Launches the real AppDelegate against a loopback HTTPS server that holds a small game page, and
 * against a loopback game-service server, with the user centre's login window replaced by a
 * counter. SetUp resets the SDK and application singletons before it configures the delegate with
 * the page address and the service base. TearDown puts the login window back, drains queued work
 * and resets each singleton in turn. The page records each event the client sends it in its events
 * array, which the test reads by evaluating script.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "platform/core/Log.h"
#include "platform/ui/Application.h"
#include "platform/web/Page.h"
#include "sdk/QNSDK.h"
#include "sdk/SWindowManager.h"
#include "sdk/wrapper/SUserCenterFacade.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

namespace {

// SClientToJs is the function the client calls with each event. send defers its call to
// SJsToClient by a zero timeout, so the call runs after the current script has finished.
const char* kGamePage = R"(<!doctype html>
<html><head><title>game</title></head><body>
<script>
  var events = [];
  function SClientToJs(text) { events.push(text); }
  function send(text) { setTimeout(function () { SJsToClient.call(text); }, 0); }
</script>
</body></html>)";

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNSDK::resetForTesting();
    app = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    pages = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    pages->on("GET", "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58",
              testing::LoopbackServer::text(kGamePage, "text/html; charset=utf-8"));
    ASSERT_TRUE(pages->start());
    ASSERT_TRUE(gameService.start());
    // The third setting is left empty, so no user-center server is configured for this test.
    AppDelegate::configure({pages->url("/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58"), gameService.apiBase(), std::nullopt});
    // The user centre's login window, as a double at the user-center SDK's own boundary.
    previousLoginWindow = UserCenterNeighbours::loadAlterLoginVC().exchange(
        [this](ZQLoginSuccessCallback, ZQLoginFailedCallback) { ++loginWindows; });
  }
  void TearDown() override {
    // The login window that was in place before SetUp is restored before the facade is cleared.
    UserCenterNeighbours::loadAlterLoginVC().exchange(previousLoginWindow);
    SUserCenterFacade::setCurrent(nullptr);
    // Four turns of the loop let work queued during the test run before the singletons beneath it
    // are reset.
    for (int i = 0; i < 4; ++i) app->pump();
    QNSDK::resetForTesting();
    SWindowManager::resetForTesting();
    ui::Application::resetForTesting();
    pages->stop();
    gameService.stop();
    app.reset();
    // configure is shared across tests, so the addresses SetUp gave are cleared here.
    AppDelegate::configure({});
  }
  // Launches by delegate class name, then waits until the page has loaded and the web view has
  // stopped loading. It returns null when the delegate is not an AppDelegate, so callers can
  // ASSERT on the result.
  std::shared_ptr<AppDelegate> launch() {
    auto application = ui::Application::sharedApplication();
    EXPECT_TRUE(application->launch("AppDelegate"));
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(application->delegate());
    EXPECT_TRUE(delegate);
    if (!delegate) return nullptr;
    auto web = delegate->viewController()->webView();
    // EXPECT is used here rather than ASSERT because gtest's ASSERT macros only compile in
    // functions that return void.
    EXPECT_TRUE(app->pumpUntil([&] { return web->page() && web->page()->isLoaded() && !web->isLoading(); }));
    for (int i = 0; i < 4; ++i) app->pump();
    return delegate;
  }

  std::unique_ptr<testing::AppHarness> app;
  std::unique_ptr<testing::LoopbackServer> pages;
  testing::GameServiceServer gameService;
  std::function<UserCenterNeighbours::LoadAlterLoginVC> previousLoginWindow;
  int loginWindows = 0;
};

}  // namespace

TEST_F(AppDelegateTest, LaunchStartsTheSdkAndThePageHearsInitSuccess) {
  ns::LogCapture log;
  auto delegate = launch();
  ASSERT_TRUE(delegate);
  EXPECT_TRUE(delegate->window()->isKeyWindow());
  auto web = delegate->viewController()->webView();
  // The event goes to the page's own thread; it arrives there soon after the load.
  EXPECT_TRUE(app->pumpUntil(
      [&] { return web->stringByEvaluatingJavaScriptFromString("events.join('|')") == R"({"action":"1"})"; }));

  // The SDK's init call reaches the game service exactly once, and its short name and platform key
  // are checked as sent.
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("init") == 1; }));
  auto init = gameService.requests("init")[0];
  EXPECT_EQ(init.shortName, "qlnvstrb");
  EXPECT_EQ(init.platformKey, "dadodev");

  // The user centre answers the orientations; without it the host keeps to portrait.
  auto application = ui::Application::sharedApplication();
  // While the user-center facade is set the delegate answers with mask 24. Once the facade is
  // cleared at the end, the answer falls back to 2.
  EXPECT_EQ(delegate->applicationSupportedInterfaceOrientationsForWindow(application, delegate->window()),
            std::optional<ui::InterfaceOrientationMask>(24));
  EXPECT_EQ(delegate->applicationHandleOpenURL(application, ns::URL::URLWithString("zq://x")),
            std::optional<bool>(true));

  // A login from the page opens the user centre's login window a second later.
  web->stringByEvaluatingJavaScriptFromString(R"(SJsToClient.call('{"action":"login"}'))");
  // The split advance pins the delay: no window at 0.9 s, then the window at exactly 1.0 s.
  app->advance(0.9);
  EXPECT_EQ(loginWindows, 0);
  app->advance(0.1);
  EXPECT_EQ(loginWindows, 1);

  SUserCenterFacade::setCurrent(nullptr);
  EXPECT_EQ(delegate->applicationSupportedInterfaceOrientationsForWindow(application, delegate->window()),
            std::optional<ui::InterfaceOrientationMask>(2));
}
