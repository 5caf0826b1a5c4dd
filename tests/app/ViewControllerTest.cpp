#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "app/ViewController.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/Page.h"
#include "sdk/QNSDK.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"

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
  // The bridge and the events reach the page on its own thread.
  EXPECT_TRUE(app->pumpUntil([&] { return evaluate("typeof SJsToClient") == "object"; }));
  EXPECT_TRUE(app->pumpUntil([&] { return evaluate("events.join('|')") == R"({"action":"1"})"; }));

  // The page receives exactly the JSON text, blanks, quotes and backslashes included.
  QNSDKPlatform::getInstance()->callbackWithAction(2, ns::Dictionary{{"userId", "a b'c\\d"}});
  ASSERT_TRUE(app->pumpUntil([&] { return evaluate("events.length") == "2"; }));
  EXPECT_EQ(evaluate("events[1]"), R"({"action":"3","param":{"userId":"a b'c\\d"}})");
  EXPECT_EQ(evaluate("JSON.parse(events[1]).param.userId"), "a b'c\\d");

  evaluate(R"(send('{"action":"roleLevelUpgrade","param":{"roleLevel":"12"}}'))");
  ASSERT_TRUE(app->pumpUntil([&] { return !platform->levels.empty(); }));
  EXPECT_EQ(platform->levels, std::vector<std::uint64_t>{12});
}

// The game's bridge bounds what a call carries as it reads it, though it names no bound of its
// own: an array referred to 15,000 times or a 2 MB command throws in the page, after a counted
// number of reads, and the SDK hears nothing of it.
TEST_F(ViewControllerTest, TheBridgeRefusesAnArgumentOverItsBoundBeforeTheSdkHearsIt) {
  show(pages->url("/index/game"));
  ASSERT_TRUE(app->pumpUntil([&] { return evaluate("typeof SJsToClient") == "object"; }));
  evaluate("function attempt(v) { try { SJsToClient.call(v); return 'taken'; } catch (e) { return e.message; } }"
           "var nest = []; for (var i = 0; i < 63; i++) nest = [nest];"
           "var shared = []; for (var i = 0; i < 15000; i++) shared.push(nest);"
           "var pad = 'x'; while (pad.length < (2 << 20)) pad += pad;"
           "var big = JSON.stringify({action: 'roleLevelUpgrade', param: {roleLevel: '13'}, pad: pad});");
  auto context = controller->webView()->page()->context();
  ASSERT_TRUE(context);
  for (const char* argument : {"shared", "big"}) {
    SCOPED_TRACE(argument);
    std::size_t readBefore = context->valuesConverted();
    EXPECT_EQ(evaluate(std::string("attempt(") + argument + ")"), "value too large to convert");
    EXPECT_LE(context->valuesConverted() - readBefore, js::kDefaultArgumentValues + 2);
  }
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_TRUE(platform->levels.empty());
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

TEST_F(ViewControllerTest, TheGameWebViewShowsWebPagesOnly) {
  // A page that reached a local file would run as a page of file: and could read and send out
  // any file; a device or a pipe would never end.
  std::string secret = app->containerDirectory() + "/secret.txt";
  std::ofstream(secret) << "the keychain key";
  pages->on("GET", "/index/to-file", [secret](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.redirect("file://" + secret, 302);
  });
  show(pages->url("/index/game"));
  struct Row {
    const char* name;
    std::string script;   // run in the game page
    std::string refused;  // the address the log names
  };
  const std::vector<Row> rows = {
      {"location to a local file", "location.href = 'file://" + secret + "'", "file://" + secret},
      {"the page's own navigation call", "location.assign('file:///proc/self/fd/1')", "file:///proc/self/fd/1"},
      {"a device", "location.href = 'file:///dev/zero'", "file:///dev/zero"},
      {"a data address", "location.href = 'data:text/html,hello'", "data:text/html,hello"},
      {"a script address", "location.href = 'javascript:void(0)'", "javascript:void(0)"},
      {"a redirect to a local file", "location.href = '/index/to-file'", "file://" + secret},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns::LogCapture log;
    evaluate(row.script);
    ASSERT_TRUE(app->pumpUntil([&] { return log.contains("ViewController: navigation to " + row.refused); }));
    for (int i = 0; i < 4; ++i) app->pump();
    ASSERT_TRUE(app->pumpUntil([&] { return !controller->webView()->isLoading(); }));
    auto page = controller->webView()->page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url()->scheme().value_or(""), "https");
    EXPECT_EQ(evaluate("var x = new XMLHttpRequest(); x.open('GET', 'file://" + secret + "', false);"
                       "try { x.send(); } catch (e) {} x.status + '|' + x.responseText"),
              "0|");
  }
}

// A page asking for refused navigations, one a turn for as long as it likes: the refusal lines
// count against its web view's log budget (whose window the platform clock keeps still here).
TEST_F(ViewControllerTest, RefusedNavigationsCountAgainstTheWebViewsLogBudget) {
  show(pages->url("/index/game"));
  evaluate("var pad = 'x'; while (pad.length < 16384) pad += pad;");
  const web::ContentLimits limits;
  ns::LogCapture log;
  for (int i = 0; i < 64; ++i) {
    evaluate("location.href = 'data:text/html,' + pad + " + std::to_string(i));
    for (int turn = 0; turn < 3; ++turn) app->pump();
  }
  std::size_t refused = 0, bytes = 0;
  for (const auto& line : log.lines())
    if (line.find("ViewController: navigation to data:") != std::string::npos) {
      ++refused;
      bytes += line.size() + web::ConsoleLog::kLineOverheadBytes;
    }
  EXPECT_GT(refused, 0u);
  EXPECT_LE(bytes, limits.console.windowBytes);
  EXPECT_EQ(log.count("[web] console lines dropped: the page wrote more than 262144 bytes in 10 s"), 1u);
}

TEST_F(ViewControllerTest, EventsGoOnlyToAPageOfTheGamesOrigin) {
  ns::LogCapture log;
  show(pages->url("/index/game"));
  auto shownAndLoaded = [&](const std::string& url) {
    return app->pumpUntil([&] {
      auto page = controller->webView()->page();
      return page && page->isLoaded() && !controller->webView()->isLoading() && page->url()->absoluteString() == url;
    });
  };
  // The game asks for a login and goes to a page of another origin before the answer comes.
  evaluate("location.href = '" + other->url("/index/game") + "'");
  ASSERT_TRUE(shownAndLoaded(other->url("/index/game")));
  QNSDKPlatform::getInstance()->callbackWithAction(2, ns::Dictionary{{"userId", "u1"}, {"token", "login-token"}});
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("SJsBridge: no page of the game's origin can take events now"); }));
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_EQ(evaluate("events.length"), "0");
  EXPECT_EQ(controller->bridge()->heldCount(), 1u);

  // Back on the game's origin, the held event arrives there.
  evaluate("location.href = '" + pages->url("/index/game") + "'");
  ASSERT_TRUE(shownAndLoaded(pages->url("/index/game")));
  ASSERT_TRUE(app->pumpUntil([&] { return evaluate("events.length") == "1"; }));
  EXPECT_EQ(evaluate("JSON.parse(events[0]).param.token"), "login-token");
  EXPECT_EQ(controller->bridge()->heldCount(), 0u);
}

TEST_F(ViewControllerTest, EventsNeverWaitForABusyPageAndNoneIsLost) {
  show(pages->url("/index/game"), [&] {
    // The page's busy turn ends at its time limit (real time, as the limit is); main, were it
    // to wait for the page, would be held until then.
    js::Context::Limits limits;
    limits.lockWaitSeconds = 30;
    limits.scriptSeconds = 4;
    controller->webView()->setScriptLimits(limits);
  });
  // The page tells the test, through the host, when it turns busy and what events it gets.
  struct Seen {
    std::mutex mutex;
    bool busy = false;
    std::vector<std::string> events;
  };
  auto seen = std::make_shared<Seen>();
  auto probe = std::make_shared<js::BlockExport>();
  probe->method("busy", [seen](const std::vector<ns::Value>&) {
    std::lock_guard lock(seen->mutex);
    seen->busy = true;
    return ns::Value();
  });
  probe->method("event", [seen](const std::vector<ns::Value>& a) {
    std::lock_guard lock(seen->mutex);
    seen->events.push_back(a.empty() ? std::string() : a[0].str());
    return ns::Value();
  });
  controller->webView()->javaScriptContext()->setObject("Probe", probe);
  evaluate("var received = SClientToJs; SClientToJs = function (t) { received(t); Probe.event(JSON.parse(t).action); };"
           "setTimeout(function () { Probe.busy(); for (;;) {} }, 0)");
  ASSERT_TRUE(app->pumpUntil([&] {
    std::lock_guard lock(seen->mutex);
    return seen->busy;
  }));

  for (int code : {0, 2, 6}) QNSDKPlatform::getInstance()->callbackWithAction(code, ns::Dictionary{{"n", code}});
  // Main keeps turning while the page is busy; once the busy turn ends, the events follow it on
  // the page's thread, in order.
  double longestTurn = 0;
  auto arrived = [&] {
    std::lock_guard lock(seen->mutex);
    return seen->events.size() == 3;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!arrived() && std::chrono::steady_clock::now() < until) {
    auto turn = std::chrono::steady_clock::now();
    app->pump();
    longestTurn = std::max(longestTurn, std::chrono::duration<double>(std::chrono::steady_clock::now() - turn).count());
    std::this_thread::yield();
  }
  ASSERT_TRUE(arrived());
  EXPECT_LT(longestTurn, 1.0);
  EXPECT_EQ(seen->events, (std::vector<std::string>{"1", "3", "7"}));
}
