#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ViewController.h"
#include "platform/core/Log.h"
#include "platform/testing/AppHarness.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/Page.h"
#include "sdk/QNSDK.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"

namespace {

// The game page as the host sees it: it keeps every event and sends commands from its thread.
const char* kGamePage = R"(<!doctype html>
<html><head><title>game</title></head><body>
<script>
  var events = [];
  function SClientToJs(text) { events.push(text); }
  function send(text) { setTimeout(function () { SJsToClient.call(text); }, 0); }
</script>
</body></html>)";

class LevelRecordingPlatform : public SPluginPlatform {
 public:
  OBJC_CLASS(LevelRecordingPlatform)
  void onRoleLevelUpgrade(std::uint64_t level) override { levels.push_back(level); }
  std::vector<std::uint64_t> levels;
};

class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNSDK::resetForTesting();
    app = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    pages = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    pages->on("GET", "/index/game", testing::LoopbackServer::text(kGamePage, "text/html; charset=utf-8"));
    other = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    other->on("GET", "/index/game", testing::LoopbackServer::text(kGamePage, "text/html; charset=utf-8"));
    ASSERT_TRUE(pages->start());
    ASSERT_TRUE(other->start());
    SPluginManager::getInstance()->loadPlugins({"LevelRecordingPlatform"});
    platform = std::dynamic_pointer_cast<LevelRecordingPlatform>(SPluginManager::getInstance()->getPlugin(0));
  }
  void TearDown() override {
    window.reset();
    controller.reset();
    for (int i = 0; i < 4; ++i) app->pump();
    pages->stop();
    other->stop();
    QNSDK::resetForTesting();
    ui::Application::resetForTesting();
    app.reset();
  }
  // Shows the controller for the address; `whileLoading` runs before the page has loaded.
  void show(const std::string& address, const std::function<void()>& whileLoading = nullptr) {
    controller = std::make_shared<ViewController>(address);
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    if (whileLoading) whileLoading();
    ASSERT_TRUE(app->pumpUntil([&] {
      auto web = controller->webView();
      return web && web->page() && web->page()->isLoaded() && !web->isLoading();
    }));
    for (int i = 0; i < 4; ++i) app->pump();
  }
  std::string evaluate(const std::string& script) {
    return controller->webView()->stringByEvaluatingJavaScriptFromString(script);
  }

  std::unique_ptr<testing::AppHarness> app;
  std::unique_ptr<testing::LoopbackServer> pages, other;
  std::shared_ptr<LevelRecordingPlatform> platform;
  std::shared_ptr<ViewController> controller;
  ui::WindowRef window;
};

}  // namespace

OBJC_REGISTER(LevelRecordingPlatform, SPluginPlatform) {}

TEST_F(ViewControllerTest, ThePageGetsEarlyEventsAndDrivesTheSdk) {
  show(pages->url("/index/game"), [] { QNSDKPlatform::getInstance()->callbackWithAction(0, std::nullopt); });
  EXPECT_TRUE(controller->prefersStatusBarHidden());
  EXPECT_TRUE(controller->shouldAutorotate());
  EXPECT_EQ(evaluate("typeof SJsToClient"), "object");
  EXPECT_EQ(evaluate("events.join('|')"), R"({"action":"1"})");

  // The page receives exactly the JSON text, blanks, quotes and backslashes included.
  QNSDKPlatform::getInstance()->callbackWithAction(2, ns::Dictionary{{"userId", "a b'c\\d"}});
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_EQ(evaluate("events[1]"), R"({"action":"3","param":{"userId":"a b'c\\d"}})");
  EXPECT_EQ(evaluate("JSON.parse(events[1]).param.userId"), "a b'c\\d");

  evaluate(R"(send('{"action":"roleLevelUpgrade","param":{"roleLevel":"12"}}'))");
  ASSERT_TRUE(app->pumpUntil([&] { return !platform->levels.empty(); }));
  EXPECT_EQ(platform->levels, std::vector<std::uint64_t>{12});
}

TEST_F(ViewControllerTest, PagesOfAnotherOriginGetNoBridge) {
  ns::LogCapture log;
  // The configured page is on one server; the web view is then sent to the other.
  show(pages->url("/index/game"));
  controller->webView()->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(other->url("/index/game"))));
  ASSERT_TRUE(app->pumpUntil([&] {
    auto page = controller->webView()->page();
    return page && page->isLoaded() && !controller->webView()->isLoading() &&
           page->url()->absoluteString() == other->url("/index/game");
  }));
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_EQ(evaluate("typeof SJsToClient"), "undefined");
  EXPECT_TRUE(log.contains("ViewController: no SJsToClient for " + other->url("/index/game")));
}
