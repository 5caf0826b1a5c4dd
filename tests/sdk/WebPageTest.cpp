/*
 * Exercises the SDK's web-page overlay against two local HTTPS servers: `pages` serves a pay page
 * and redirects `/away`, and `elsewhere` serves the same page on another origin. Each test opens a
 * page through SUtils::openWebView with a RecordingOpener as delegate and pumps the app until
 * loading ends. It then drives the page by evaluating script and checks what the opener recorded,
 * on which thread, and how the overlay and its close button were laid out. TearDown resets the
 * window manager and settles before it stops the servers.
 */
#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/web/WebView.h"
#include "sdk/SUtils.h"
#include "sdk/SWebViewController.h"
#include "support/platform/LoopbackServer.h"

using namespace sdktest;

namespace {

// A web-pay page: it can send a command to its opener from its own script thread.
const char* kPayPage = R"(<!doctype html>
<html><head><title>pay</title></head><body>
<script>
  function send(text) { setTimeout(function () { JsToClient.call(text); }, 0); }
  function sendValue(value) { setTimeout(function () { JsToClient.call(value); }, 0); }
</script>
</body></html>)";

// Records what the opener hears, and on which thread.
class RecordingOpener : public SWebViewControllerDelegate {
 public:
  void onWebViewControllerDidLoad() override { events.push_back("didLoad"); }
  void onWebViewControllerDidDisappear() override { events.push_back("didDisappear"); }
  // Each bridge message is recorded as one line: "js", the action's description, then the param's
  // description or "nil". For example, a command of {"action":3} becomes "js 3 nil", so a whole
  // sequence compares as one vector.
  void onWebViewControllerReceivedJavaScript(const ns::Value& action, const ns::Value& param) override {
    events.push_back("js " + action.description() + " " + (param.isNil() ? std::string("nil") : param.description()));
    // Holds one entry per bridge message, in step with the "js" lines in events.
    onMain.push_back(ns::RunLoop::isMainThread());
  }
  std::vector<std::string> events;
  std::vector<bool> onMain;
};

class WebPageTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    pages = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    pages->on("GET", "/pay.html", testing::LoopbackServer::text(kPayPage, "text/html; charset=utf-8"));
    // The handler reads `elsewhere` only when a request arrives, which is after SetUp has created
    // and started that server below.
    pages->on("GET", "/away", [this](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.redirect(elsewhere->url("/pay.html"));
    });
    elsewhere = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    elsewhere->on("GET", "/pay.html", testing::LoopbackServer::text(kPayPage, "text/html; charset=utf-8"));
    ASSERT_TRUE(pages->start());
    ASSERT_TRUE(elsewhere->start());
    // Direction "1" is what the wide-screen test relies on to get a portrait page on a landscape
    // screen.
    SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}, {"direction", "1"}}));
    opener = std::make_shared<RecordingOpener>();
  }
  void TearDown() override {
    // The overlay is removed and its work settled before the servers it loaded from are stopped.
    SWindowManager::resetForTesting();
    settle();
    pages->stop();
    elsewhere->stop();
    SdkTest::TearDown();
  }

  // Returns null when there is no overlay window, or when its root controller is not a
  // SWebViewController.
  std::shared_ptr<SWebViewController> page() {
    auto window = SWindowManager::getInstance()->window();
    return window ? std::dynamic_pointer_cast<SWebViewController>(window->rootViewController()) : nullptr;
  }
  // Opens the address and waits until the page has finished loading.
  std::shared_ptr<SWebViewController> open(const std::string& url, const std::optional<ns::Dictionary>& config = std::nullopt) {
    SUtils::openWebView(url, config, opener);
    auto controller = page();
    EXPECT_TRUE(controller);
    if (!controller) return nullptr;
    // Loaded means a page object exists, reports itself loaded, and the view no longer reports
    // loading; the settle afterwards lets the didLoad callback land before the caller checks
    // events.
    EXPECT_TRUE(app->pumpUntil([&] {
      auto web = controller->webView();
      return web && web->page() && web->page()->isLoaded() && !web->isLoading();
    }));
    settle();
    return controller;
  }
  std::string evaluate(const std::shared_ptr<SWebViewController>& c, const std::string& script) {
    return c->webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  // Builds an opaque white image with 4 bytes per pixel, all 0xFF; 30x30 gives 3600 bytes. The
  // optional PNG data is dereferenced.
  static ns::Bytes png(std::size_t width, std::size_t height) {
    auto image = ui::Image::imageWithCGImage(
        cg::makeImage(width, height, cg::kCGImageAlphaPremultipliedLast, ns::Bytes(width * height * 4, 0xFF)));
    return *ui::imagePNGRepresentation(image);
  }

  std::unique_ptr<testing::LoopbackServer> pages;
  std::unique_ptr<testing::LoopbackServer> elsewhere;
  std::shared_ptr<RecordingOpener> opener;
};

}  // namespace

TEST_F(WebPageTest, PageOpensInTheOverlayAndTalksToItsOpener) {
  // Puts a close-button picture in the bundle so this page's button has an image to load.
  app->addBundleFile("SResources.bundle/btn_close.png", png(30, 30));
  auto controller = open(pages->url("/pay.html"));
  ASSERT_TRUE(controller);
  auto window = SWindowManager::getInstance()->window();
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(pages->requestsFor("/pay.html").size(), 1u);
  EXPECT_EQ(opener->events, std::vector<std::string>{"didLoad"});
  EXPECT_EQ(evaluate(controller, "document.title"), "pay");
  EXPECT_EQ(evaluate(controller, "typeof JsToClient"), "object");

  // The web view's settings and the dimmed background.
  auto web = controller->webView();
  EXPECT_FALSE(web->scrollView()->bounces());
  EXPECT_FALSE(web->scrollView()->showsVerticalScrollIndicator());
  EXPECT_TRUE(web->scalesPageToFit());
  EXPECT_TRUE(web->allowsInlineMediaPlayback());
  double white = -1, alpha = -1;
  // The dimmed background must be black at 0.6 alpha.
  ASSERT_TRUE(controller->view()->backgroundColor()->getWhite(&white, &alpha));
  EXPECT_DOUBLE_EQ(white, 0);
  EXPECT_DOUBLE_EQ(alpha, 0.6);

  struct Case {
    const char* script;
    const char* heard;  // nullptr: dropped
  };
  // "heard" is the exact line the opener must record, or null when the command must be dropped.
  // The "big" case builds a pad of 65536 zeros by joining an array of 65536 empty slots with "0,"
  // and adding a final 0.
  std::vector<Case> cases = {
      {R"(send('{"action":"paid","param":{"order":"GS1"}}'))", "js paid {\n    order = GS1;\n}"},
      {R"(send('{"action":3}'))", "js 3 nil"},
      {R"(send('{"param":{"order":"GS1"}}'))", nullptr},
      {R"(send('not json'))", nullptr},
      {R"(send('[1, 2]'))", nullptr},
      {R"(send(''))", nullptr},
      {R"(sendValue(42))", nullptr},
      // more values than one reply may make
      {R"(send('{"action":"big","pad":[' + new Array(65536).join('0,') + '0]}'))", nullptr},
      {R"(send('{"action":"close"}'))", "js close nil"},
  };
  std::vector<std::string> expected = {"didLoad"};
  // Only heard cases wait. Because pumpUntil demands an exact count, any line added by an earlier
  // dropped case would overshoot the count and make the wait fail.
  for (const auto& c : cases) {
    evaluate(controller, c.script);
    if (c.heard) {
      expected.push_back(c.heard);
      ASSERT_TRUE(app->pumpUntil([&] { return opener->events.size() == expected.size(); })) << c.script;
    }
  }
  settle();
  EXPECT_EQ(opener->events, expected);
  // Compares against a vector of the same length that is all true, so every bridge message must
  // have arrived on the main thread.
  EXPECT_EQ(opener->onMain, std::vector<bool>(opener->onMain.size(), true));
}

// The page's JsToClient bounds what a call carries as it reads it, though it names no bound of
// its own: an array referred to 15,000 times or a 2 MB command throws in the page, after a
// counted number of reads, and the opener hears nothing of it.
TEST_F(WebPageTest, TheBridgeRefusesAnArgumentOverItsBoundBeforeTheOpenerHearsIt) {
  auto controller = open(pages->url("/pay.html"));
  ASSERT_TRUE(controller);
  // Builds `nest` 63 arrays deep and `shared`, which holds that same nest 15000 times. `pad`
  // doubles from 'x' until it reaches 2<<20 = 2097152 characters, so `big` is a JSON command over
  // 2 MB. `attempt` returns 'taken' or the thrown message.
  evaluate(controller,
           "function attempt(v) { try { JsToClient.call(v); return 'taken'; } catch (e) { return e.message; } }"
           "var nest = []; for (var i = 0; i < 63; i++) nest = [nest];"
           "var shared = []; for (var i = 0; i < 15000; i++) shared.push(nest);"
           "var pad = 'x'; while (pad.length < (2 << 20)) pad += pad;"
           "var big = JSON.stringify({action: 'paid', param: {order: 'GS1'}, pad: pad});");
  auto context = controller->webView()->javaScriptContext();
  ASSERT_TRUE(context);
  for (const char* argument : {"shared", "big"}) {
    SCOPED_TRACE(argument);
    // Counting conversions before and after shows that the bridge stops within
    // js::kDefaultArgumentValues + 2 reads, rather than walking the 15000 shared references.
    std::size_t readBefore = context->valuesConverted();
    EXPECT_EQ(evaluate(controller, std::string("attempt(") + argument + ")"), "value too large to convert");
    EXPECT_LE(context->valuesConverted() - readBefore, js::kDefaultArgumentValues + 2);
  }
  settle();
  EXPECT_EQ(opener->events, std::vector<std::string>{"didLoad"});
}

TEST_F(WebPageTest, BridgeOnlyForPagesOfTheOpenedOrigin) {
  ns::LogCapture log;
  // After the redirect, the loaded page's origin is no longer the one that was opened, so the
  // bridge must be absent and the log must name the page's address.
  auto controller = open(pages->url("/away"));  // redirected to another server
  ASSERT_TRUE(controller);
  EXPECT_EQ(elsewhere->requestsFor("/pay.html").size(), 1u);
  EXPECT_EQ(evaluate(controller, "document.title"), "pay");
  EXPECT_EQ(evaluate(controller, "typeof JsToClient"), "undefined");
  EXPECT_TRUE(log.contains("no JsToClient for " + elsewhere->url("/pay.html")));

  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Same origin means the same scheme, the same host compared without case, and the same port,
  // where an omitted port equals 443 for https and 80 for http; path and query are ignored.
  std::vector<Case> cases = {
      {"https://pay.example.com/a", "https://PAY.example.com:443/b?x=1", true},
      {"http://pay.example.com/a", "http://pay.example.com:80/", true},
      {"https://pay.example.com/a", "http://pay.example.com/a", false},
      {"https://pay.example.com/a", "https://pay.example.com:8443/a", false},
      {"https://pay.example.com/a", "https://evil.example.com/a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SWebViewController::isSameOrigin(ns::URL::URLWithString(c.a), ns::URL::URLWithString(c.b)), c.same)
        << c.a << " " << c.b;
  // A null URL never matches.
  EXPECT_FALSE(SWebViewController::isSameOrigin(nullptr, ns::URL::URLWithString("https://a/")));
}

TEST_F(WebPageTest, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    const char* logged;  // the scheme the log line names; null: nothing logged (no address)
  };
  for (Case c : {Case{"javascript:alert(1)", "javascript"}, Case{"file:///etc/passwd", "file"}, Case{"/pay.html", ""},
                 Case{"kavoBox://open?token=t-1", "kavoBox"}, Case{"", nullptr}, Case{"https://", "https"}}) {
    ns::LogCapture log;
    SUtils::openWebView(c.url);
    EXPECT_FALSE(SWindowManager::getInstance()->window()) << c.url;
    if (c.logged)
      EXPECT_TRUE(log.contains(std::string("+[SUtils openWebView:config:delegate:] not a web address (scheme \"") +
                               c.logged + "\"), not opened"))
          << c.url;
    else
      EXPECT_TRUE(log.lines().empty()) << c.url;
    // The token in the custom-scheme address must not reach the log; only its scheme may.
    EXPECT_FALSE(log.contains("t-1"));
  }
  // Inside the page, navigations elsewhere than the web are refused too.
  SWebViewController controller;
  auto request = [](const char* url) { return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)); };
  // https and about:blank may load, while a file address and a null request are refused.
  EXPECT_TRUE(controller.webViewShouldStartLoadWithRequest(nullptr, request("https://pay.example.com/"),
                                                           ui::WebViewNavigationType::LinkClicked));
  EXPECT_TRUE(controller.webViewShouldStartLoadWithRequest(nullptr, request("about:blank"),
                                                           ui::WebViewNavigationType::Other));
  EXPECT_FALSE(controller.webViewShouldStartLoadWithRequest(nullptr, request("file:///etc/passwd"),
                                                            ui::WebViewNavigationType::Other));
  EXPECT_FALSE(controller.webViewShouldStartLoadWithRequest(nullptr, nullptr, ui::WebViewNavigationType::Other));
}

TEST_F(WebPageTest, FrameRules) {
  struct Case {
    cg::Rect configured;
    cg::Size view;
    std::uint64_t direction;
    cg::Rect expected;
  };
  // With no configured frame, the page fills the view in the game's orientation: direction 1 turns
  // an 800x400 view into 400x800, and direction 0 turns 400x800 into 800x400. A zero-width rect
  // counts as none, and a non-empty configured rect is used unchanged.
  std::vector<Case> cases = {
      {cg::Rect::null(), {800, 400}, 1, {0, 0, 400, 800}},
      {cg::Rect::null(), {400, 800}, 0, {0, 0, 800, 400}},
      {cg::Rect{0, 0, 0, 100}, {375, 812}, 1, {0, 0, 375, 812}},  // empty counts as none
      {cg::Rect{10, 20, 300, 200}, {375, 812}, 1, {10, 20, 300, 200}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SWebViewController::fittedWebViewFrame(c.configured, c.view, c.direction), c.expected);
}

namespace {

// A landscape-shaped screen.
class WideScreenWebPageTest : public WebPageTest {
 protected:
  // Changes only the emulated screen size, to 800x400; the rest comes from the base options.
  testing::AppHarness::Options options() override {
    auto o = WebPageTest::options();
    o.profile.screenWidth = 800;
    o.profile.screenHeight = 400;
    return o;
  }
};

}  // namespace

TEST_F(WideScreenWebPageTest, PortraitGameGetsAPortraitPageAndTheCloseButtonSitsTopRight) {
  auto controller = open(pages->url("/pay.html"));
  ASSERT_TRUE(controller);
  // The SetUp direction "1" makes the page portrait, at 400x800, on this 800x400 screen.
  EXPECT_EQ(controller->webView()->frame(), (cg::Rect{0, 0, 400, 800}));
  // No picture in the bundle: the button keeps room for a finger in the corner.
  auto button = automation::findView<ui::Button>(controller->webView());
  ASSERT_TRUE(button);
  // Without a picture, the button is 44x44 at the web view's right edge: x = 400 - 44 = 356.
  EXPECT_EQ(button->frame(), (cg::Rect{400 - 44, 0, 44, 44}));
  EXPECT_FALSE(button->currentBackgroundImage());

  // A configured frame and picture.
  auto picture = ui::Image::imageWithData(png(24, 16));
  // Opening again with a config puts a new controller in the same window; its frame string and
  // image come from the dictionary.
  open(pages->url("/pay.html"), ns::Dictionary{{"webViewFrameString", "{{10, 20}, {300, 200}}"},
                                               {"closeButtonNormalImage", picture}});
  auto second = page();
  ASSERT_TRUE(second);
  EXPECT_NE(second, controller);
  EXPECT_EQ(second->webView()->frame(), (cg::Rect{10, 20, 300, 200}));
  auto secondButton = automation::findView<ui::Button>(second->webView());
  ASSERT_TRUE(secondButton);
  // The button takes the picture's 24x16 size and sits at the right edge of the 300-wide frame: x
  // = 300 - 24 = 276.
  EXPECT_EQ(secondButton->frame(), (cg::Rect{300 - 24, 0, 24, 16}));
  EXPECT_EQ(secondButton->currentBackgroundImage(), picture);
}

TEST_F(WebPageTest, CloseButtonRemovesTheOverlayAndTheGameWindowIsKeyAgain) {
  auto first = open(pages->url("/pay.html"));
  // The second open replaces the root controller of the existing overlay window rather than
  // stacking another window.
  auto controller = open(pages->url("/pay.html"));  // the same window, the second page
  ASSERT_TRUE(controller);
  auto window = SWindowManager::getInstance()->window();
  EXPECT_EQ(window->rootViewController(), controller);
  auto button = automation::findView<ui::Button>(controller->webView());
  ASSERT_TRUE(button);
  ASSERT_TRUE(automation::tap(button));
  settle();
  // Tapping close removes and hides the overlay, makes the game window key again, and tells the
  // opener last.
  EXPECT_FALSE(SWindowManager::getInstance()->window());
  EXPECT_TRUE(window->isHidden());
  EXPECT_TRUE(gameWindow->isKeyWindow());
  EXPECT_EQ(opener->events.back(), "didDisappear");

  // Without an opener nothing is told and nothing fails.
  SUtils::openWebView(pages->url("/pay.html"));
  auto alone = page();
  ASSERT_TRUE(alone);
  ASSERT_TRUE(app->pumpUntil([&] { return alone->webView()->page() && !alone->webView()->isLoading(); }));
  settle();
  evaluate(alone, R"(send('{"action":"paid"}'))");
  settle();
  ASSERT_TRUE(automation::tap(automation::findView<ui::Button>(alone->webView())));
  settle();
  EXPECT_FALSE(SWindowManager::getInstance()->window());
}
