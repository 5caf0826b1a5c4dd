// The web view against real loopback servers over HTTPS (trusting the run-time test CA, as the
// device profile does): the game page's bridge works in both directions on the right threads,
// a script blocked on main while main evaluates in the page never deadlocks, script-started
// navigations reach the delegate on main and can be refused, and broken pages leave the host
// running. Every load is checked on the server side too.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <mutex>
#include <thread>

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLError.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/ui/Application.h"
#include "platform/web/WebView.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"
#include "support/platform/WebViewDriver.h"

namespace {

// The host's bridge object: records the page's calls and the thread they came on.
class Bridge : public js::ExportedObject {
 public:
  explicit Bridge(std::weak_ptr<ui::WebView> view) : view_(std::move(view)) {}
  std::vector<std::string> exportedMethodNames() const override { return {"call", "roundTrip"}; }
  ns::Value invokeMethod(const std::string& name, const std::vector<ns::Value>& args) override {
    if (name == "call") {
      std::lock_guard lock(mutex_);
      calls_.push_back(args.empty() ? std::string() : args[0].str());
      threads_.push_back(std::this_thread::get_id());
      return ns::Value();
    }
    // A synchronous trip to main, which evaluates script in this same page while we wait.
    long i = args.empty() || !args[0].number() ? 0 : args[0].number()->longLongValue();
    std::string answer;
    EXPECT_TRUE(dispatch::sync(dispatch::main(), [&] {
      if (auto v = view_.lock()) answer = v->stringByEvaluatingJavaScriptFromString("String(" + std::to_string(i) + " * 2)");
    }));
    return ns::Value(answer);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::weak_ptr<ui::WebView> view_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> threads_;
};

const char* kGamePage = R"(<!doctype html>
<html><head><title>Quorlen</title>
<script>var received = [];</script>
<script src="/js/bridge.js"></script>
</head><body><div id="stage">game</div>
<script>
  function sendLogin() {
    setTimeout(function () { SJsToClient.call('{"action":"login","param":{}}'); }, 0);
  }
  function roundTrips(n) {
    setTimeout(function () {
      for (var i = 0; i < n; i++) {
        var r = SJsToClient.roundTrip(i);
        if (r !== String(i * 2)) { failure = 'trip ' + i + ' answered ' + r; return; }
      }
      tripsDone = true;
    }, 0);
  }
  function leave(url) { location.href = url; }
  function frame(url) { var f = document.createElement('iframe'); f.src = url; document.body.appendChild(f); }
  var tripsDone = false, failure = '';
</script>
</body></html>)";

const char* kBridgeScript = "function SClientToJs(text) { received.push(text); }";

}  // namespace

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    server = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    server->on("GET", "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58", testing::LoopbackServer::text(kGamePage, "text/html; charset=utf-8"));
    server->on("GET", "/js/bridge.js", testing::LoopbackServer::text(kBridgeScript, "application/javascript"));
    server->on("GET", "/second", testing::LoopbackServer::text("<title>Second</title>", "text/html"));
    ASSERT_TRUE(server->start());
    webView = std::make_shared<ui::WebView>(cg::Rect(0, 0, 375, 812));
    driver = std::make_unique<testing::WebViewDriver>(webView);
    driver->becomeDelegate();
  }
  void TearDown() override {
    driver.reset();
    webView.reset();
    harness->pump();
    server->stop();
    ui::Application::resetForTesting();
    harness.reset();
  }
  std::string gameURL() const { return server->url("/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58"); }
  bool loadGame() {
    return driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(gameURL()))); });
  }

  std::unique_ptr<testing::AppHarness> harness;
  std::unique_ptr<testing::LoopbackServer> server;
  std::shared_ptr<ui::WebView> webView;
  std::unique_ptr<testing::WebViewDriver> driver;
};

TEST_F(WebViewTest, TheGamePageTalksToTheHostBothWaysOverHTTPS) {
  ASSERT_TRUE(loadGame());
  EXPECT_EQ(driver->events(), (std::vector<std::string>{"shouldStart " + gameURL(), "didStart", "didFinish"}));
  EXPECT_FALSE(webView->isLoading());
  EXPECT_EQ(driver->evaluate("document.title"), "Quorlen");
  EXPECT_EQ(driver->evaluate("typeof SClientToJs"), "function");  // the external script ran, in order
  // The server saw the document and the script, with the web view's user agent.
  ASSERT_EQ(server->requestsFor("/js/bridge.js").size(), 1u);
  EXPECT_EQ(server->requestsFor("/js/bridge.js")[0].header("User-Agent"), ui::WebView::userAgent());
  EXPECT_EQ(server->requestsFor("/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58")[0].header("User-Agent"), ui::WebView::userAgent());
  EXPECT_EQ(driver->evaluate("navigator.userAgent"), ui::WebView::userAgent());

  // The host exports its object into the page's context, reached by the platform's key path.
  auto context = driver->context();
  ASSERT_TRUE(context);
  auto bridge = std::make_shared<Bridge>(webView);
  context->setObject("SJsToClient", bridge);
  driver->evaluate("sendLogin()");
  ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !bridge->calls().empty(); }));
  EXPECT_EQ(bridge->calls()[0], R"({"action":"login","param":{}})");
  EXPECT_NE(bridge->threads()[0], std::this_thread::get_id());  // the page's script thread, not main

  // The host calls a function of the page from main; the page sees the argument.
  // (an undefined completion reads as "", as the web view answers it)
  EXPECT_EQ(driver->evaluate(R"(javascript:SClientToJs('{"action":"3","param":{"userName":"player01"}}'))"), "");
  EXPECT_EQ(driver->evaluate("received.length"), "1");
  EXPECT_EQ(driver->evaluate("JSON.parse(received[0]).param.userName"), "player01");
  // Errors in evaluated script give "".
  EXPECT_EQ(driver->evaluate("noSuchFunction()"), "");
}

TEST_F(WebViewTest, AScriptWaitingForMainWhileMainEvaluatesNeverDeadlocks) {
  ASSERT_TRUE(loadGame());
  auto bridge = std::make_shared<Bridge>(webView);
  driver->context()->setObject("SJsToClient", bridge);
  driver->evaluate("roundTrips(1000)");
  // Main keeps evaluating in the page too while the trips run.
  int evaluations = 0;
  bool done = ns::RunLoop::main()->runUntil([&] {
    ++evaluations;
    return driver->evaluate("tripsDone") == "true" || !driver->evaluate("failure").empty();
  }, 60);
  ASSERT_TRUE(done);
  EXPECT_EQ(driver->evaluate("failure"), "");
  EXPECT_EQ(driver->evaluate("tripsDone"), "true");
  EXPECT_GT(evaluations, 0);
}

TEST_F(WebViewTest, ScriptNavigationsAskTheDelegateOnMainAndCanBeRefused) {
  ASSERT_TRUE(loadGame());
  std::vector<std::pair<std::string, ui::WebViewNavigationType>> asked;
  driver->setDecider([&](const std::string& url, ui::WebViewNavigationType type) {
    asked.emplace_back(url, type);
    return url.rfind("custom:", 0) != 0 && url.rfind("bridge:", 0) != 0;  // the host's bridge schemes stay in the page
  });
  driver->clearEvents();
  driver->evaluate("leave('custom://x?y=1')");
  ASSERT_TRUE(driver->waitForEvents(1));
  EXPECT_EQ(driver->events(), (std::vector<std::string>{"shouldStart custom://x?y=1"}));
  EXPECT_EQ(asked.back().second, ui::WebViewNavigationType::Other);
  harness->pump();
  EXPECT_EQ(driver->events().size(), 1u);  // refused: no load started, nothing failed
  EXPECT_EQ(webView->request()->URL()->absoluteString(), gameURL());
  EXPECT_EQ(driver->evaluate("document.title"), "Quorlen");
  EXPECT_TRUE(driver->shouldStartAlwaysOnMain());

  // A frame's address is a navigation too; it never replaces the page.
  driver->evaluate("frame('bridge://ready')");
  ASSERT_TRUE(driver->waitForEvents(2));
  EXPECT_EQ(driver->events()[1], "shouldStart bridge://ready");

  // Allowed, the page goes where its script sent it.
  ASSERT_TRUE(driver->loadAndWait([&] { driver->evaluate("leave('/second')"); }));
  EXPECT_EQ(driver->evaluate("document.title"), "Second");
  EXPECT_EQ(webView->request()->URL()->absoluteString(), server->url("/second"));
  EXPECT_TRUE(webView->canGoBack());
}

// Whatever its delegate allows, a page from the network never turns its web view into a local
// file, which could read the device's files and send them away; a local page may go on to another.
TEST_F(WebViewTest, APageFromTheNetworkCannotNavigateToALocalFile) {
  harness->addBundleFile("local.html", "<title>Local</title><script>function leave(url) { location.href = url; }</script>");
  harness->addBundleFile("other.html", "<title>Other</title>");
  const std::string local = harness->bundleDirectory() + "/local.html";
  ASSERT_TRUE(loadGame());
  for (const std::string& target : {"file://" + local, "FILE://" + local}) {
    SCOPED_TRACE(target);
    ns::LogCapture log;
    driver->clearEvents();
    driver->evaluate("leave('" + target + "')");
    ASSERT_TRUE(driver->waitForEvents(1));
    harness->pump();
    EXPECT_EQ(driver->events().size(), 1u) << ::testing::PrintToString(driver->events());  // asked, never loaded
    EXPECT_EQ(webView->request()->URL()->absoluteString(), gameURL());
    EXPECT_EQ(driver->evaluate("document.title"), "Quorlen");
    EXPECT_TRUE(log.contains("UIWebView: a page of http")) << ::testing::PrintToString(log.lines());
  }
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(local))); }));
  ASSERT_TRUE(driver->loadAndWait([&] { driver->evaluate("leave('other.html')"); }));
  EXPECT_EQ(driver->evaluate("document.title"), "Other");
}

// A local page runs as a page of file: and may read the device's files: only the app's own bundle
// opens one. Any other local address given to the web view (a saved file, a system file, a
// descriptor the host holds open, a device) is refused with one log line and shows no page, and
// neither a local page's navigation nor its requests reach such files.
TEST_F(WebViewTest, OnlyTheAppsBundleOpensLocalPages) {
  harness->addBundleFile("pages/data.txt", "12345");
  harness->addBundleFile("pages/help.html",
                         "<title>Help</title><script>function leave(url) { location.href = url; }"
                         "function read(url) { var x = new XMLHttpRequest(); x.open('GET', url, false);"
                         " try { x.send(); return x.status + '|' + x.responseText.length; } catch (e) { return 'refused'; } }</script>");
  const std::string saved = harness->containerDirectory() + "/saved.html";
  std::ofstream(saved) << "<title>Saved</title><script>var x = new XMLHttpRequest(); x.open('GET', 'file:///etc/passwd', false); x.send();</script>";
  int held = ::open(saved.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ::symlink(saved.c_str(), (harness->bundleDirectory() + "/pages/linked.html").c_str());
  const std::string help = "file://" + harness->bundleDirectory() + "/pages/help.html";
  ASSERT_TRUE(loadGame());
  const std::vector<std::string> refused = {
      "file:///etc/passwd",
      "file:///proc/self/fd/" + std::to_string(held),
      "file:///proc/self/environ",
      "file:///dev/zero",
      "file://" + saved,
      "file://" + harness->bundleDirectory() + "/pages/linked.html",  // a link out of the bundle
      "file://" + harness->bundleDirectory() + "/missing.html",
      "file://" + harness->bundleDirectory() + "/pages",  // a folder
  };
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    ns::LogCapture log;
    driver->clearEvents();
    webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)));
    harness->pump();
    // Asked, never loaded: the load fails as one that may not read the file.
    EXPECT_EQ(driver->events(), (std::vector<std::string>{"shouldStart " + url, "didFail -1102"}));
    EXPECT_EQ(webView->request()->URL()->absoluteString(), gameURL());
    EXPECT_EQ(driver->evaluate("document.title"), "Quorlen");
    EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("is not opened as a page")) << ::testing::PrintToString(log.lines());
  }
  // Nor at the end of a redirect: the redirect's own answer is what shows.
  server->on("GET", "/to-file", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.redirect("file:///etc/passwd", 302);
  });
  {
    ns::LogCapture log;
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server->url("/to-file")))); }));
    ASSERT_TRUE(webView->page());
    EXPECT_EQ(webView->page()->url()->scheme(), "https");
    EXPECT_TRUE(log.contains("UIWebView: a redirect to a local file was not followed (file:///etc/passwd)"))
        << ::testing::PrintToString(log.lines());
  }
  ASSERT_TRUE(loadGame());
  // Nor as the base of a document given as text.
  {
    ns::LogCapture log;
    driver->clearEvents();
    webView->loadHTMLString("<title>Given</title>", ns::URL::fileURLWithPath(harness->containerDirectory(), true));
    harness->pump();
    EXPECT_EQ(driver->evaluate("document.title"), "Quorlen");
    EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
  }
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadHTMLString("<title>Given</title>", ns::URL::fileURLWithPath(harness->bundleDirectory(), true)); }));
  EXPECT_EQ(driver->evaluate("document.title"), "Given");
  // The bundle's own page opens, and goes on only to the bundle's pages.
  ASSERT_TRUE(driver->loadAndWait([&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(help))); }));
  EXPECT_EQ(driver->evaluate("document.title"), "Help");
  for (const std::string& url : {std::string("file:///etc/passwd"), "file:///proc/self/fd/" + std::to_string(held)}) {
    SCOPED_TRACE(url);
    ns::LogCapture log;
    driver->evaluate("leave('" + url + "')");
    harness->pump();
    EXPECT_EQ(driver->evaluate("document.title"), "Help");
    EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
  }
  // Its requests read regular files only: never a descriptor's, a device's or the kernel's.
  EXPECT_EQ(driver->evaluate("read('data.txt')"), "200|5");
  for (const std::string& url : {"file:///proc/self/fd/" + std::to_string(held), std::string("file:///proc/self/environ"),
                                 std::string("file:///dev/zero")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(driver->evaluate("read('" + url + "')"), "0|0");
  }
  ::close(held);
}

TEST_F(WebViewTest, TheRegisteredUserAgentIsWhatPagesAndServersSee) {
  ns::UserDefaults::standardUserDefaults()->registerDefaults(ns::Dictionary{{"UserAgent", "CashierAgent/2.0"}});
  ASSERT_TRUE(loadGame());
  EXPECT_EQ(driver->evaluate("navigator.userAgent"), "CashierAgent/2.0");
  EXPECT_EQ(server->requestsFor("/js/bridge.js")[0].header("User-Agent"), "CashierAgent/2.0");
}

TEST_F(WebViewTest, HTMLStringsLoadAgainstTheirBaseAndOptionsAreKept) {
  ASSERT_TRUE(driver->loadAndWait([&] {
    webView->loadHTMLString("<title>Local</title><script src='/js/bridge.js'></script><script>var ok = typeof SClientToJs;</script>",
                            ns::URL::URLWithString(server->url("/")));
  }));
  EXPECT_EQ(driver->evaluate("ok"), "function");
  EXPECT_EQ(driver->evaluate("location.host"), "127.0.0.1:" + std::to_string(server->port()));
  // The options the SDK sets, readable back by key too.
  webView->setScalesPageToFit(true);
  webView->setAllowsInlineMediaPlayback(true);
  webView->scrollView()->setBounces(false);
  webView->scrollView()->setShowsVerticalScrollIndicator(false);
  EXPECT_TRUE(objc::valueForKey(*webView, "scalesPageToFit").number()->boolValue());
  EXPECT_TRUE(objc::valueForKey(*webView, "allowsInlineMediaPlayback").number()->boolValue());
  EXPECT_FALSE(objc::valueForKeyPath(*webView, "scrollView.bounces").number()->boolValue());

  // Layout files connect the delegate by key; anything that is not a web-view delegate is refused.
  struct KeyedDelegate : objc::Object, ui::WebViewDelegate {
    std::string className() const override { return "KeyedDelegate"; }
  };
  auto delegate = std::make_shared<KeyedDelegate>();
  ASSERT_TRUE(objc::setValueForKey(*webView, ns::Value(std::static_pointer_cast<objc::Object>(delegate)), "delegate"));
  EXPECT_EQ(webView->delegate(), delegate);
  EXPECT_FALSE(objc::setValueForKey(*webView, ns::Value(std::static_pointer_cast<objc::Object>(std::make_shared<objc::Object>())), "delegate"));
  EXPECT_EQ(webView->delegate(), delegate);
}

TEST_F(WebViewTest, BrokenPagesAndFailedLoadsLeaveTheHostRunning) {
  ns::LogCapture log;
  server->on("GET", "/broken", testing::LoopbackServer::text(
                                   "<script>throw new Error('broken page');</script><script src='/missing.js'></script>"
                                   "<script>var after = 'ran';</script>",
                                   "text/html"));
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1", 20);
  server->on("GET", "/image.png", testing::LoopbackServer::text(png, "image/png"));
  auto load = [&](const std::string& url) {
    return driver->loadAndWait([&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url))); });
  };
  ASSERT_TRUE(load(server->url("/broken")));
  EXPECT_EQ(driver->events().back(), "didFinish");
  EXPECT_TRUE(log.contains("broken page"));
  EXPECT_TRUE(log.contains("could not load script"));
  EXPECT_EQ(driver->evaluate("after"), "ran");
  EXPECT_EQ(driver->evaluate("nope("), "");

  ASSERT_TRUE(load(server->url("/image.png")));
  EXPECT_EQ(driver->events().back(), "didFinish");
  EXPECT_EQ(driver->evaluate("document.readyState"), "complete");

  // Nobody listening: the failure carries the URL error and the failing address.
  testing::LoopbackServer closed(testing::LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(closed.start());
  std::string gone = closed.url("/index");
  closed.stop();
  ASSERT_TRUE(load(gone));
  ASSERT_EQ(driver->failCount(), 1);
  EXPECT_EQ(driver->lastError()->code(), ns::NSURLErrorCannotConnectToHost);
  EXPECT_EQ(driver->lastError()->userInfo().objectForKey(ns::NSURLErrorFailingURLStringErrorKey).str(), gone);
  EXPECT_FALSE(webView->isLoading());
}

TEST_F(WebViewTest, APageStuckInATimerCannotHoldMainHostage) {
  js::Context::Limits limits;
  limits.lockWaitSeconds = 0.3;
  // The spin outlasts the test's checks, however slowly a loaded machine runs.
  limits.scriptSeconds = 20;
  webView->setScriptLimits(limits);
  server->on("GET", "/spin", testing::LoopbackServer::text("<title>Spin</title><script>function spin(){ setTimeout(function(){ for(;;){} }, 1000); }</script>",
                                                           "text/html"));
  ASSERT_TRUE(driver->loadAndWait([&] {
    webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server->url("/spin"))));
  }));
  ns::LogCapture log;
  driver->evaluate("spin()");
  // The timer falls due once main is out of the page (a loop that took the page while main was
  // still in its call would be ended when main came back, a case JSContextTest covers).
  harness->advance(1);
  // Main asks the busy page and gives up after the lock wait; later asks give up at once.
  EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return driver->evaluate("1 + 1") == ""; }, 10));
  EXPECT_TRUE(log.contains("busy"));
  bool ran = false;
  dispatch::async(dispatch::main(), [&] { ran = true; });
  harness->pump();
  EXPECT_TRUE(ran);  // the main queue still runs
  EXPECT_EQ(driver->evaluate("document.title"), "");
}

TEST_F(WebViewTest, FailedLoadsSayWhyInTheLog) {
  testing::LoopbackServer untrusted(testing::TestCertificates::makeAuthority("Unknown CA")->leaf());
  untrusted.on("GET", "/index", testing::LoopbackServer::text("<p>x</p>", "text/html"));
  ASSERT_TRUE(untrusted.start());
  server->on("GET", "/big", testing::LoopbackServer::text("<p>" + std::string(64 << 10, 'x') + "</p>", "text/html"));
  harness->addBundleFile("big.html", "<p>" + std::string(64 << 10, 'x') + "</p>");
  std::string bigFile = harness->bundleDirectory() + "/big.html";
  web::ContentLimits content;
  content.documentBytes = 16 << 10;
  webView->setContentLimits(content);
  struct Row {
    const char* name;
    std::string url;
    long code;
    std::string why;      // in the log line
    std::string logged;   // the address as the log names it: never its query, where tokens travel
  };
  const std::vector<Row> rows = {
      {"certificate not from the anchors", untrusted.url("/index"), ns::NSURLErrorServerCertificateUntrusted,
       "The certificate for this server is invalid", untrusted.url("/index")},
      {"over the document cap", server->url("/big?token=secret-7"), ns::NSURLErrorDataLengthExceedsMaximum,
       "NSURLErrorDomain -1103", server->url("/big")},
      {"a local file over the document cap", "file://" + bigFile, ns::NSURLErrorDataLengthExceedsMaximum,
       "NSURLErrorDomain -1103", "file://" + bigFile},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns::LogCapture log;
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(row.url))); }));
    ASSERT_TRUE(driver->lastError());
    EXPECT_EQ(driver->lastError()->code(), row.code);
    EXPECT_TRUE(log.contains("UIWebView: " + row.logged + " failed (")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains(row.why)) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("secret-7")) << ::testing::PrintToString(log.lines());
  }
  EXPECT_EQ(untrusted.requestCount(), 0u);
}

TEST_F(WebViewTest, ThePageCannotChooseTheCodingsAnAnswerComesIn) {
  // A server that answers in whatever coding it is offered first; the host reads gzip and
  // deflate only, so a page asking for br would hear an answer it cannot read.
  server->on("GET", "/coded", [](const testing::LoopbackRequest& req, testing::LoopbackResponse& r) {
    std::string offered = req.header("Accept-Encoding");
    if (offered.find("br") != std::string::npos) {
      r.addHeader("Content-Encoding", "br");
      r.setText(std::string("\x1b\x03\x00\xf8\xa5", 5), "text/plain");
    } else {
      r.setText("plain: " + offered);
    }
  });
  ASSERT_TRUE(loadGame());
  for (const char* name : {"Accept-Encoding", "accept-encoding"}) {
    std::string read = driver->evaluate(std::string("(function () { var x = new XMLHttpRequest(); x.open('GET', '/coded', false);"
                                                    " x.setRequestHeader('") + name + "', 'br'); x.send();"
                                                    " return x.status + '|' + x.responseText; })()");
    EXPECT_EQ(read, "200|plain: gzip, deflate") << name;
  }
  for (const auto& request : server->requestsFor("/coded")) EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(WebViewTest, APagesLoadsHoldOneAnswerLimitAcrossTheirRedirects) {
  // Each redirect's answer well within the page's caps; three of them together past them.
  constexpr std::size_t kCap = 64 << 10;
  web::ContentLimits content;
  content.documentBytes = kCap;
  content.requestBytes = kCap;
  webView->setContentLimits(content);
  auto chain = [&](const std::string& name, int redirects) {
    for (int i = 0; i < redirects; ++i) {
      const std::string next = "/" + name + "/" + std::to_string(i + 1);
      server->on("GET", "/" + name + "/" + std::to_string(i), [next](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
        r.setText(std::string(24 << 10, 'r'));
        r.redirect(next);
      });
    }
    server->on("GET", "/" + name + "/" + std::to_string(redirects),
               testing::LoopbackServer::text("<title>Reached</title>", "text/html"));
  };
  chain("long", 3);   // 72 KB of redirects
  chain("short", 2);  // 48 KB of redirects and the page
  const std::string kGet = "(function (url) { var x = new XMLHttpRequest(), failed = false; x.open('GET', url, false);"
                           " x.onerror = function () { failed = true; }; x.send();"
                           " return x.status + '|' + x.responseText + '|' + failed; })";
  ASSERT_TRUE(loadGame());
  EXPECT_EQ(driver->evaluate(kGet + "('/long/0')"), "0||true");
  EXPECT_EQ(server->requestsFor("/long/3").size(), 0u);
  EXPECT_EQ(driver->evaluate(kGet + "('/short/0')"), "200|<title>Reached</title>|false");

  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server->url("/long/0")))); }));
  ASSERT_TRUE(driver->lastError());
  EXPECT_EQ(driver->lastError()->code(), ns::NSURLErrorDataLengthExceedsMaximum);
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server->url("/short/0")))); }));
  EXPECT_EQ(driver->evaluate("document.title"), "Reached");
}
