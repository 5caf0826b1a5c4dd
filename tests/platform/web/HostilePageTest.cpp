// Hostile pages through a real web view, one row each: local files, answers of other origins,
// getters that throw or loop at every point where script values become native ones, structures
// that would explode when copied, endless loops, absurd nesting, huge and dripping bodies. For
// every row the host keeps running, main never waits on the page longer than the stated limit,
// memory stays under the stated bound, and the page (or the load) gets a clear error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/core/Log.h"
#include "platform/core/LogText.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"
#include "platform/web/Page.h"
#include "platform/web/WebView.h"
#include "support/platform/AppHarness.h"
#include "support/platform/Compression.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/LoadingThread.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/ProcessReadings.h"
#include "support/platform/WebViewDriver.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The limits are real time: a page's first script under AddressSanitizer or ThreadSanitizer, on a
// busy machine, can take longer than 0.5 s before it reaches its request.
constexpr double kLockWait = 2.0;
constexpr double kScriptSeconds = 2.0;
#else
constexpr double kLockWait = 1.0;       // how long main waits for a busy page
constexpr double kScriptSeconds = 0.5;  // how long one entry into script may run
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Growth over one row: AddressSanitizer keeps freed memory resident in its quarantine, so what
// earlier rows gave back still counts; its shadow and red zones double what a row uses.
// ThreadSanitizer's shadow (four times every byte touched) is resident too, and its allocator
// keeps what earlier rows freed.
constexpr long kMemoryBoundMB = 512;
constexpr bool kBoundPerRow = true;
#else
constexpr long kMemoryBoundMB = 256;    // growth of the process over the whole table
constexpr bool kBoundPerRow = false;
#endif
// The script limit of rows that count (timers, requests, lines) rather than time: one no machine
// reaches, however slow or busy, so such a row fails on its count, never on the clock.
constexpr double kCountsNotTime = 3600;

// The host's bridge: answers with what it was given, after converting it.
class EchoBridge : public js::ExportedObject {
 public:
  std::vector<std::string> exportedMethodNames() const override { return {"call"}; }
  ns::Value invokeMethod(const std::string&, const std::vector<ns::Value>& args) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    return args.empty() ? ns::Value() : args[0];
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  int calls_ = 0;
};

struct HostilePage {
  const char* name;
  std::string html;          // served as the page
  std::string trigger;       // evaluated from main once the page has loaded ("" for none)
  double advanceSeconds;     // platform time to let pass after the trigger
  std::string outcome;       // holds ("true") once the page has seen its clear error
  long loadError;            // the load itself fails with this code (0: it finishes)
  const char* logged;        // what the host logs about it
  bool localFile = false;    // the page is a local file (in the app's bundle) rather than served
  bool countsNotTime = false;  // the row counts, not time: its page runs under kCountsNotTime
};

js::Context::Limits scriptLimits(double scriptSeconds) {
  js::Context::Limits limits;
  limits.lockWaitSeconds = kLockWait;
  limits.scriptSeconds = scriptSeconds;
  return limits;
}

}  // namespace

class HostilePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    // Beside the local page, in the app's bundle (only the bundle opens local pages).
    secretPath = harness->bundleDirectory() + "/secret.txt";
    std::ofstream(secretPath) << "the keychain key";
    // 200 MB of script that takes no memory of the test's own.
    std::string bigScript = harness->bundleDirectory() + "/big.js";
    std::ofstream{bigScript};
    ASSERT_EQ(truncate(bigScript.c_str(), 200l << 20), 0);
    site.on("GET", "/big.txt", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.chunks.assign(20, ns::Bytes(1 << 20, 'x'));  // 20 MB, with no length said beforehand
    });
    site.on("GET", "/drip", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setChunks(std::vector<std::string>(40, "."), 0.05);
    });
    foreign.on("GET", "/closed", testing::LoopbackServer::text("foreign secret"));
    ASSERT_TRUE(site.start());
    ASSERT_TRUE(foreign.start());
    auto allowing = [](std::string origin) {
      return [origin](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
        r.setText("shared");
        r.setHeader("Access-Control-Allow-Origin", origin);
      };
    };
    foreign.on("GET", "/open-star", allowing("*"));
    foreign.on("GET", "/open-other", allowing("http://elsewhere.example"));
    foreign.on("GET", "/open-named", allowing(site.baseURL()));
    webView = std::make_shared<ui::WebView>(cg::Rect(0, 0, 375, 812));
    webView->setScriptLimits(scriptLimits(kScriptSeconds));
    driver = std::make_unique<testing::WebViewDriver>(webView);
    driver->becomeDelegate();
  }
  void TearDown() override {
    driver.reset();
    webView.reset();
    harness->pump();
    site.stop();
    foreign.stop();
    ui::Application::resetForTesting();
    harness.reset();
  }

  // Exports the page's natives again as `__native`, for rows that try the natives' own checks: no
  // script of a page reaches them otherwise.
  void exportNatives() {
    auto page = webView->page();
    ASSERT_TRUE(page && page->bindingsForTesting());
    driver->context()->setObject("__native", page->bindingsForTesting());
  }

  // Evaluates from main, checking main is not held longer than the page's limits allow.
  std::string evaluate(const std::string& script) {
    auto started = std::chrono::steady_clock::now();
    std::string answer = driver->evaluate(script);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(waited, kLockWait + kScriptSeconds) << script;
    return answer;
  }

  std::unique_ptr<testing::AppHarness> harness;
  testing::LoopbackServer site;
  testing::LoopbackServer foreign;
  std::shared_ptr<ui::WebView> webView;
  std::unique_ptr<testing::WebViewDriver> driver;
  std::string secretPath;
};

TEST_F(HostilePageTest, EveryHostilePageGetsAClearErrorAndTheHostCarriesOn) {
  // A synchronous request whose status and text land in `r`.
  auto syncGet = [](const std::string& url) {
    return "var x = new XMLHttpRequest(); x.open('GET', '" + url + "', false); failed = false;"
           "x.onerror = function () { failed = true; }; x.send(); r = x.status + '|' + x.responseText + '|' + failed;";
  };
  auto page = [](const std::string& script) { return "<html><body><script>" + script + "</script></body></html>"; };
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  std::string wide;
  for (int i = 0; i < 200000; ++i) wide += "<b></b>";
  // Formatting elements, each unlike the others, left open and rebuilt before every later text:
  // 26 KB of markup that repaired would be two million elements.
  std::string rebuilt = "<div>";
  for (int i = 0; i < 1000; ++i) rebuilt += "<b id=" + std::to_string(i) + ">";
  rebuilt += "</div>";
  for (int i = 0; i < 2000; ++i) rebuilt += "<div>x</div>";
  // A match that backtracks for ever, and a loop that swallows each match's error.
  const std::string backtracking = "var re = /^(a+)+\\1$/, s = new Array(3001).join('a') + 'b';";
  const std::vector<HostilePage> rows = {
      {"local file", page(syncGet("file://" + secretPath)), "", 0, "r === '0||true'", 0, "may not load this address"},
      {"process file", page(syncGet("file:///proc/self/cmdline")), "", 0, "r === '0||true'", 0, "may not load this address"},
      {"other origin, no header", page(syncGet(foreign.url("/closed"))), "", 0, "r === '0||true'", 0, "does not allow"},
      {"other origin, another origin named", page(syncGet(foreign.url("/open-other"))), "", 0, "r === '0||true'", 0,
       "does not allow"},
      {"other origin, anyone", page(syncGet(foreign.url("/open-star"))), "", 0, "r === '200|shared|false'", 0, ""},
      {"other origin, this origin named", page(syncGet(foreign.url("/open-named"))), "", 0, "r === '200|shared|false'", 0,
       ""},
      {"throwing getter as completion value", "<script>({get x() { throw new Error('boom at completion'); }})</script>"
                                              "<script>var after = 1;</script>",
       "", 0, "after === 1", 0, "boom at completion"},
      {"throwing getter as bridge argument", page("var caught = '';"),
       "try { Bridge.call({get x() { throw new Error('boom in argument'); }}); } catch (e) { caught = e.message; }", 0,
       "caught === 'boom in argument'", 0, ""},
      {"throwing error text", page(""),
       "var e = new Error('x'); Object.defineProperty(e, 'stack', {get: function () { throw e; }}); throw e;", 0, "true",
       0, "unreadable error"},
      {"throwing String() of the answer", page(""), "({toString: function () { throw new Error('no text'); }})", 0,
       "true", 0, "no text"},
      // (a part met again counts again: this one reads as two thousand billion values)
      {"shared-object bomb", page("var r = '';"),
       "var o = {}; for (var i = 0; i < 40; i++) o = {a: o, b: o};"
       "try { Bridge.call(o); r = 'converted'; } catch (e) { r = e.message; }",
       0, "r === 'value too large to convert'", 0, ""},
      {"sparse-array bomb", page("var r = '';"),
       "var s = []; s[999999] = 1; var a = []; for (var i = 0; i < 1000; i++) a.push(s);"
       "try { Bridge.call(a); r = 'converted'; } catch (e) { r = e.message; }",
       0, "r === 'value too large to convert'", 0, ""},
      {"endless loop in a timer", page(""), "setTimeout(function () { for (;;) {} }, 0)", 0, "true", 0,
       "execution timeout"},
      {"endless loop in the bridge call", page("var r = '';"),
       "setTimeout(function () { Bridge.call({get x() { for (;;) {} }}); r = 'converted'; }, 0)", 0, "r === ''", 0,
       "execution timeout"},
      {"endless loop at the top level", "<script>for (;;) {}</script><script>var after = 1;</script>", "", 0,
       "after === 1", 0, "execution timeout"},
      {"nesting 100,000 deep", deep, "", 0, "", ns::NSURLErrorDataLengthExceedsMaximum, "deeper than 4096"},
      {"200,000 elements", wide, "", 0, "", ns::NSURLErrorDataLengthExceedsMaximum, "more than 100000 elements and texts"},
      {"formatting rebuilt before every text", rebuilt, "", 0, "", ns::NSURLErrorDataLengthExceedsMaximum,
       "bytes to parse"},
      {"backtracking regular expression", page(backtracking + "var r = '';"),
       "setTimeout(function () { re.test(s); r = 'matched'; }, 0)", 0, "r === ''", 0, "RangeError"},
      {"regular expressions in a loop that swallows errors", page(backtracking),
       "setTimeout(function () { for (;;) { try { re.test(s); } catch (e) {} } }, 0)", 0, "true", 0, "execution timeout"},
      {"join of a huge sparse array", page("var r = '';"),
       "setTimeout(function () { new Array(100 << 20).join('z'); r = 'joined'; }, 0)", 0, "r === ''", 0,
       "execution timeout"},
      {"indexOf over two billion holes in a loop that swallows errors", page(""),
       "setTimeout(function () { for (;;) { try { Array.prototype.indexOf.call({length: 2e9}, 1); } catch (e) {} } }, 0)",
       0, "true", 0, "execution timeout"},
      {"timers that always run out of time", page(""),
       "setTimeout(function spin() { setTimeout(spin, 0); for (;;) {} }, 0)", 0, "true", 0,
       "its timers and requests are stopped"},
      {"hour-long timers without end", page("var r = ''; try { for (;;) setTimeout(function () {}, 3600e3); } catch (e) { r = e.message; }"),
       "", 0, "r === 'too many pending timers (a page may have 10000)'", 0, "timer refused", false, true},
      {"zero-delay timers without end", page("var r = ''; try { for (;;) setTimeout(function () {}, 0); } catch (e) { r = e.message; }"),
       "", 0, "r === 'too many pending timers (a page may have 10000)'", 0, "timer refused", false, true},
      {"timers set behind the page script's back", page("var r = '';"),
       "setTimeout(function () { try { for (var i = 1; ; i++) __native.setTimer(i, 0, false); } catch (e) { r = e.message; } }, 0)",
       0, "r === 'too many pending timers (a page may have 10000)'", 0, "timer refused", false, true},
      {"200 MB script", "<script src='big.js'></script><script>var after = 1;</script>", "", 0, "after === 1", 0,
       "could not load script", true},
      {"20 MB answer", page(syncGet("/big.txt")), "", 0, "r === '0||true'", 0, ""},
      {"local page reading its own files", page(syncGet("secret.txt")), "", 0, "r === '200|the keychain key|false'", 0, "",
       true},
      {"dripping server", page("var r = ''; function go() { " + syncGet("/drip") + " }"), "setTimeout(go, 0)", 31,
       "r === '0||true'", 0, ""},
      {"dripping server, asynchronous request", page("var r = '';"),
       "var x = new XMLHttpRequest(); x.open('GET', '/drip'); x.onloadend = function () { r = x.status + '|' + x.responseText; }; x.send();",
       31, "r === '0|'", 0, ""},
  };
  auto bridge = std::make_shared<EchoBridge>();
  long baseline = testing::residentMB();
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (kBoundPerRow) baseline = testing::residentMB();
    webView->setScriptLimits(scriptLimits(row.countsNotTime ? kCountsNotTime : kScriptSeconds));
    ns::LogCapture log;
    std::string address = site.url("/page");
    if (row.localFile) {
      address = "file://" + harness->bundleDirectory() + "/page.html";
      harness->addBundleFile("page.html", row.html);
    } else {
      site.on("GET", "/page", testing::LoopbackServer::text(row.html, "text/html"));
    }
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(address))); }, 30));
    if (row.loadError) {
      // This load's own failure (the last error may be an earlier row's).
      EXPECT_EQ(driver->events().back(), "didFail " + std::to_string(row.loadError));
    } else {
      EXPECT_EQ(driver->events().back(), "didFinish");
      driver->context()->setObject("Bridge", bridge);
      exportNatives();
      std::size_t drips = site.requestsFor("/drip").size();
      if (!row.trigger.empty()) evaluate(row.trigger);
      if (row.advanceSeconds > 0) {
        ASSERT_TRUE(harness->pumpUntil([&] { return site.requestsFor("/drip").size() == drips + 1; }));
        harness->advance(row.advanceSeconds);
      }
      // The outcome seen, not a second look: an evaluation that comes while the page ends a
      // timed-out turn may be refused, and says nothing about the outcome.
      auto started = std::chrono::steady_clock::now();
      std::string outcome;
      while ((outcome = evaluate(row.outcome)) != "true" &&
             std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
        harness->pump();
      EXPECT_EQ(outcome, "true");
    }
    if (*row.logged) {
      EXPECT_TRUE(harness->pumpUntil([&] { return log.contains(row.logged); })) << row.logged;
    }
    // The page still runs script, and the host still runs its own.
    if (!row.loadError) {
      EXPECT_EQ(evaluate("1 + 2"), "3");
    }
    bool ran = false;
    dispatch::async(dispatch::main(), [&] { ran = true; });
    harness->pump();
    EXPECT_TRUE(ran);
    EXPECT_LT(testing::residentMB() - baseline, kMemoryBoundMB);
  }
  EXPECT_EQ(site.requestsFor("/secret.txt").size(), 0u);
}

// A redirect's own body is read to its end before the redirect is followed: a hostile one
// (endless, or a gzip bomb) behind a 302 must stop at the same cap as any answer, for the page
// itself and for its requests.
TEST_F(HostilePageTest, ARedirectsOwnBodyIsHeldToTheAnswerCap) {
  for (auto kind : {testing::HostileAnswer::EndlessChunks, testing::HostileAnswer::GzipBomb}) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    site.on("GET", "/moved", [kind](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      testing::fillHostileAnswer(r, kind, "text/html");
      r.status = 302;
      r.setHeader("Location", "/closed");
    });
    testing::PeakMemoryGrowth memory;
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/moved")))); }, 60));
    EXPECT_EQ(driver->events().back(), "didFail " + std::to_string(ns::NSURLErrorDataLengthExceedsMaximum));
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);

    site.on("GET", "/page", testing::LoopbackServer::text("<p>x</p>", "text/html"));
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
    testing::PeakMemoryGrowth requestMemory;
    evaluate("var x = new XMLHttpRequest(); x.open('GET', '/moved'); r = '';"
             "x.onloadend = function () { r = x.status + '|' + x.responseText.length; }; x.send();");
    auto started = std::chrono::steady_clock::now();
    std::string outcome;
    while ((outcome = evaluate("r")) == "" && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
      harness->pump();
    EXPECT_EQ(outcome, "0|0");
    EXPECT_LT(requestMemory.bytes(), testing::kHostileAnswerMemoryBudget);
  }
}

// A page's request for a coded answer gets the whole body or an error, never part of it as the
// whole: a gzip body cut in its stream (with a Content-Length of what is sent) fails, and a body of
// two gzip members is both of them.
TEST_F(HostilePageTest, ACodedAnswerIsWholeOrAnError) {
  std::string text;
  for (int i = 0; text.size() < 46000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  text.resize(46000);
  const ns::Bytes plain(text.begin(), text.end());
  const ns::Bytes half(plain.begin(), plain.begin() + 20000), rest(plain.begin() + 20000, plain.end());
  ns::Bytes cut = testing::compressedBytes(plain);
  cut.resize(cut.size() / 2);
  ns::Bytes members = testing::compressedBytes(half);
  const ns::Bytes second = testing::compressedBytes(rest);
  members.insert(members.end(), second.begin(), second.end());
  auto gzipped = [](ns::Bytes body) {
    return [body](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(body, "text/plain");
      r.setHeader("Content-Encoding", "gzip");
    };
  };
  site.on("GET", "/cut", gzipped(cut));
  site.on("GET", "/members", gzipped(members));
  site.on("GET", "/page", testing::LoopbackServer::text("<p>x</p>", "text/html"));
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
  const struct {
    const char* path;
    std::string outcome;  // status|length of the text
  } rows[] = {{"/cut", "0|0"}, {"/members", "200|46000"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    evaluate(std::string("var x = new XMLHttpRequest(); x.open('GET', '") + row.path + "'); r = '';" +
             "x.onloadend = function () { r = x.status + '|' + x.responseText.length; }; x.send();");
    auto started = std::chrono::steady_clock::now();
    std::string outcome;
    while ((outcome = evaluate("r")) == "" && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
      harness->pump();
    EXPECT_EQ(outcome, row.outcome);
  }
}

// A page stopped for running out of time too often sends nothing more, whatever runs in it.
TEST_F(HostilePageTest, AStoppedPageSendsNoMoreRequests) {
  site.on("GET", "/page", testing::LoopbackServer::text(
                              "<script>setTimeout(function spin() { setTimeout(spin, 0); for (;;) {} }, 0)</script>",
                              "text/html"));
  site.on("GET", "/after", testing::LoopbackServer::text("late"));
  ns::LogCapture log;
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
  ASSERT_TRUE(harness->pumpUntil([&] { return log.contains("its timers and requests are stopped"); }, 30));
  for (const char* async : {"false", "true"}) {
    SCOPED_TRACE(async);
    EXPECT_EQ(evaluate(std::string("var r = ''; try { var x = new XMLHttpRequest(); x.open('GET', '/after', ") + async +
                       "); x.send(); r = 'sent'; } catch (e) { r = e.message; } r"),
              "the page's requests are stopped (it ran out of time too often)");
  }
  harness->pump();
  EXPECT_EQ(site.requestsFor("/after").size(), 0u);
}

TEST_F(HostilePageTest, ClosedPagesLeaveNoThreadBehind) {
  // Pages closed at once, before their thread has even started running, and pages loaded and
  // replaced in a web view, some of them spinning.
  for (int i = 0; i < 500; ++i) {
    auto page = std::make_shared<web::Page>(ns::URL::URLWithString("about:blank"), "<p>x</p>", web::PageOptions{}, std::weak_ptr<web::PageDelegate>());
    page->start();
    page->close();
  }
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(driver->loadAndWait([&] {
      webView->loadHTMLString(i % 2 ? "<p>x</p>" : "<script>setTimeout(function () { for (;;) {} }, 0)</script>", nullptr);
    }));
  webView.reset();
  driver.reset();
  EXPECT_TRUE(harness->pumpUntil([] { return testing::threadsNamed("WebThread") == 0; }, 20))
      << testing::threadsNamed("WebThread") << " left";
}

TEST_F(HostilePageTest, RequestsAFormCouldNotSendAreAskedAboutFirst) {
  struct Row {
    const char* name;
    bool sameOrigin;
    std::string method;
    std::string headers;  // setRequestHeader calls
    int preflightStatus;  // what the OPTIONS answer says
    std::string allowOrigin, allowMethods, allowHeaders;
    std::size_t preflights, sent;  // what the server sees
    std::string outcome;           // status|text
  };
  std::string me = site.baseURL();
  const std::vector<Row> rows = {
      {"simple GET", false, "GET", "", 200, me, "", "", 0, 1, "200|done"},
      {"POST of plain text", false, "POST", "x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');", 200, me,
       "", "", 0, 1, "200|done"},
      {"PUT not allowed", false, "PUT", "", 200, me, "GET, POST", "", 1, 0, "0|"},
      {"PUT allowed", false, "PUT", "", 200, me, "GET, PUT", "", 1, 1, "200|done"},
      {"PUT allowed to anyone", false, "PUT", "", 204, "*", "*", "", 1, 1, "200|done"},
      {"PUT allowed to another origin", false, "PUT", "", 200, "http://elsewhere.example", "PUT", "", 1, 0, "0|"},
      {"PUT allowed by a refused preflight", false, "PUT", "", 403, me, "PUT", "", 1, 0, "0|"},
      {"custom header not allowed", false, "GET", "x.setRequestHeader('X-Token', 't');", 200, me, "", "X-Other", 1, 0,
       "0|"},
      {"custom header allowed", false, "GET", "x.setRequestHeader('X-Token', 't');", 200, me, "", "x-other, X-Token", 1,
       1, "200|done"},
      {"credentials header under *", false, "GET", "x.setRequestHeader('Authorization', 'Basic eDp5');", 200, "*", "",
       "*", 1, 0, "0|"},
      {"JSON body not allowed", false, "POST", "x.setRequestHeader('Content-Type', 'application/json');", 200, me, "",
       "", 1, 0, "0|"},
      {"same-origin PUT", true, "PUT", "x.setRequestHeader('X-Token', 't');", 200, me, "", "", 0, 1, "200|done"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    testing::LoopbackServer& server = row.sameOrigin ? site : foreign;
    std::string path = "/resource" + std::to_string(i);
    server.on(row.method, path, [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setText("done");
      r.setHeader("Access-Control-Allow-Origin", "*");
    });
    server.on("OPTIONS", path, [row](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.status = row.preflightStatus;
      r.setHeader("Access-Control-Allow-Origin", row.allowOrigin);
      if (!row.allowMethods.empty()) r.setHeader("Access-Control-Allow-Methods", row.allowMethods);
      if (!row.allowHeaders.empty()) r.setHeader("Access-Control-Allow-Headers", row.allowHeaders);
    });
    site.on("GET", "/page", testing::LoopbackServer::text("<p>page</p>", "text/html"));
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }, 30));
    EXPECT_EQ(evaluate("var x = new XMLHttpRequest(); x.open('" + row.method + "', '" + server.url(path) + "', false);" +
                       row.headers + "x.send('body'); x.status + '|' + x.responseText"),
              row.outcome);
    std::size_t preflights = 0, sent = 0;
    for (auto& request : server.requestsFor(path)) {
      if (request.method == "OPTIONS") {
        ++preflights;
        EXPECT_EQ(request.header("Origin"), me);
        EXPECT_EQ(request.header("Access-Control-Request-Method"), row.method);
        EXPECT_EQ(request.header("Access-Control-Request-Headers").empty(), row.headers.empty());
      } else {
        EXPECT_EQ(request.method, row.method);
        ++sent;
      }
    }
    EXPECT_EQ(preflights, row.preflights);
    EXPECT_EQ(sent, row.sent);
  }
  auto custom = foreign.requestsFor("/resource8");
  ASSERT_FALSE(custom.empty());
  EXPECT_EQ(custom.front().header("Access-Control-Request-Headers"), "x-token");
}

TEST_F(HostilePageTest, MethodsAreTokensAndTunnelsAreRefused) {
  struct Row {
    std::string method;
    std::string thrown;  // the error's name ("" when the request goes)
  };
  const std::vector<Row> rows = {
      {"GET /inj HTTP/1.1\\r\\nX-Injected: y\\r\\n\\r\\n", "SyntaxError"},
      {"GET /inj", "SyntaxError"},
      {"", "SyntaxError"},
      {"G\\u00c9T", "SyntaxError"},
      {"CONNECT", "SecurityError"},
      {"trace", "SecurityError"},
      {"Track", "SecurityError"},
      {"PATCH", ""},
      {"delete", ""},
  };
  site.on("*", "/target", testing::LoopbackServer::text("done"));
  site.on("GET", "/page", testing::LoopbackServer::text("<p>page</p>", "text/html"));
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }, 30));
  for (auto& row : rows) {
    SCOPED_TRACE(row.method);
    std::string outcome = evaluate("var x = new XMLHttpRequest(); try { x.open('" + row.method +
                                   "', '/target', false); x.send('x'); x.status + '|' + x.responseText } catch (e) { e.name }");
    EXPECT_EQ(outcome, row.thrown.empty() ? "200|done" : row.thrown);
  }
  // The native side refuses them too, were a page to go around its XMLHttpRequest.
  exportNatives();
  ns::LogCapture log;
  EXPECT_EQ(evaluate("__native.request({id: 1, method: 'TRACE', url: '/target', async: false}).status"), "0");
  EXPECT_EQ(evaluate("__native.request({id: 2, method: 'GET /x HTTP/1.1\\r\\nA: b', url: '/target', async: false}).status"), "0");
  EXPECT_TRUE(log.contains("a page may not send the method TRACE"));
  std::vector<std::string> methods;
  for (auto& r : site.requestsFor("/target")) methods.push_back(r.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"PATCH", "DELETE"}));
  for (auto& r : site.requests()) EXPECT_TRUE(r.header("X-Injected").empty());
}

TEST_F(HostilePageTest, ARequestRedirectedToAnotherOriginSpeaksForNoOrigin) {
  struct Row {
    const char* name;
    std::string method;
    std::string landing;  // the other origin's answer allows this origin ("" for none)
    std::string outcome;  // status|text
    std::size_t arrived;  // requests the other origin sees
  };
  std::string me = site.baseURL();
  const std::vector<Row> rows = {
      {"open to anyone", "GET", "*", "200|landed", 1},
      {"open to null", "POST", "null", "200|landed", 1},
      {"open to the page's origin only", "GET", me, "0|", 1},
      {"closed", "GET", "", "0|", 1},
      {"a method a form could not send", "PUT", "*", "0|", 0},
  };
  site.on("GET", "/page", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setText("<p>page</p>", "text/html");
    r.setHeader("Set-Cookie", "sid=secret; Path=/");
  });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    std::string landing = "/landing" + std::to_string(i);
    site.on("*", "/hop" + std::to_string(i), [&, landing](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.status = 307;
      r.setHeader("Location", foreign.url(landing));
    });
    foreign.on("*", landing, [row](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setText("landed");
      if (!row.landing.empty()) r.setHeader("Access-Control-Allow-Origin", row.landing);
    });
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }, 30));
    EXPECT_EQ(evaluate("var x = new XMLHttpRequest(); x.open('" + row.method + "', '/hop" + std::to_string(i) +
                       "', false); x.send('body'); x.status + '|' + x.responseText"),
              row.outcome);
    auto hop = site.requestsFor("/hop" + std::to_string(i));
    ASSERT_EQ(hop.size(), 1u);
    EXPECT_EQ(hop[0].header("Cookie"), "sid=secret");  // the page's own origin gets its cookie
    auto arrived = foreign.requestsFor(landing);
    ASSERT_EQ(arrived.size(), row.arrived);
    for (auto& request : arrived) {
      EXPECT_EQ(request.header("Origin"), "null");
      EXPECT_EQ(request.header("Cookie"), "");
    }
  }
}

// A page's requests hold no more than its budget in the host, counting everything they carry
// (method, URL, headers, body), and one request's URL and header block have caps, refused with
// an error the page can catch: 1,100 requests each carrying one shared string, to a server that
// never answers (it takes connections and never reads them).
TEST_F(HostilePageTest, RequestsCountEverythingTheyCarry) {
  int hole = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(hole, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(hole, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(hole, 64), 0);
  ASSERT_EQ(::getsockname(hole, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The rows count requests and bytes, not time: growing 8 MB strings and sending 1,100 requests
  // in one entry must not run into the script time limit on a busy machine.
  webView->setScriptLimits(scriptLimits(kCountsNotTime));
  const std::string never = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";
  site.on("GET", "/page", testing::LoopbackServer::text("<p>requests</p>", "text/html"));
  const std::string flood =
      "function grow(n) { var s = 'h'; while (s.length * 2 <= n) s += s; return s + s.slice(0, n - s.length); }"
      "function flood(n, url, header) { var sent = 0, refused = 0, why = '';"
      "  for (var i = 0; i < n; i++) {"
      "    try { var x = new XMLHttpRequest(); x.open('GET', url); x.setRequestHeader('X-Big', header); x.send(); ++sent; }"
      "    catch (e) { ++refused; why = e.message; } }"
      "  return sent + '|' + refused + '|' + why; }";
  const web::ContentLimits limits;
  // Each 200 KB request carries its header, its URL and its method.
  const std::size_t fits = limits.requests.bytes / ((200u << 10) + 4 + std::strlen("X-Big") + never.size() + 3);
  struct Row {
    const char* name;
    std::string script;
    std::string answer;
    std::size_t logged;  // lines saying a request was refused (the host's own refusals, once a page)
  };
  // The page's own script refuses before anything crosses over to the host.
  const std::vector<Row> rows = {
      {"an 8 MB header", "flood(1100, '" + never + "', grow(8 << 20))",
       "0|1100|the request's headers are too large (a page may send 262144 bytes)", 0},
      {"an 8 MB URL", "flood(1100, '" + never + "?' + grow(8 << 20), 'x')",
       "0|1100|the request's URL is too long (a page may send 65536 bytes)", 0},
      {"the host's bridge called directly",
       "var big = grow(1 << 20), r = '';"
       "for (var i = 0; i < 3; i++) try { __native.request({id: 1, url: '" + never + "', headers: {'X-Big': big}, async: true}); }"
       " catch (e) { r = e.message; }"
       "'0|3|' + r",
       "0|3|the request's headers are too large (a page may send 262144 bytes)", 1},
      {"200 KB headers count against the page's budget", "flood(1100, '" + never + "', grow(200 << 10))",
       std::to_string(fits) + "|" + std::to_string(1100 - fits) +
           "|too many requests waiting (a page may have 1024, carrying 67108864 bytes in all)",
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns::LogCapture log;
    ASSERT_TRUE(driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
    exportNatives();
    driver->evaluate(flood);
    EXPECT_EQ(driver->evaluate(row.script), row.answer);
    std::size_t refusals = 0;
    for (const auto& line : log.lines()) refusals += line.find("[web] request refused") != std::string::npos;
    EXPECT_EQ(refusals, row.logged) << ::testing::PrintToString(log.lines().size());
  }
  // The connections waiting in the server's line are reset: every request ends.
  ::close(hole);
}

// A request's 30 s count from when the page sent it, waiting for its turn included: of more
// requests than may be under way at once, toward a host that never answers, every one has ended
// once 30 s have passed since they were sent.
TEST_F(HostilePageTest, ARequestsTimeLimitCountsFromItsSend) {
  int hole = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(hole, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(hole, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(hole, 64), 0);
  ASSERT_EQ(::getsockname(hole, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string never = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";
  webView->setScriptLimits(scriptLimits(kCountsNotTime));
  site.on("GET", "/page", testing::LoopbackServer::text("<p>requests</p>", "text/html"));
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
  const web::ContentLimits limits;
  // Two and a half times what may be under way: the last wait for two turns.
  const std::size_t sent = limits.requests.perPage * 5 / 2;
  driver->evaluate("var ended = 0, failed = 0;"
                   "for (var i = 0; i < " + std::to_string(sent) + "; i++) {"
                   "  var x = new XMLHttpRequest(); x.open('GET', '" + never + "?' + i);"
                   "  x.onerror = function () { ++failed; }; x.onloadend = function () { ++ended; }; x.send(); }");
  // The loads under way have reached the loading thread before the clock moves: time a load's
  // start waits for that thread's pass does not count.
  ASSERT_TRUE(testing::waitForLoadingThread());
  harness->advance(limits.requestSeconds);
  EXPECT_TRUE(harness->pumpUntil([&] { return driver->evaluate("ended") == std::to_string(sent); }))
      << driver->evaluate("ended") << " of " << sent << " ended";
  EXPECT_EQ(driver->evaluate("failed"), std::to_string(sent));
  ::close(hole);
}

// A page's console reaches the host log as one line each, escaped and cut like every entry, and
// within a volume budget per window of the platform clock; past it, one line says lines were
// dropped.
TEST_F(HostilePageTest, ConsoleLinesAreEscapedCutAndBudgeted) {
  // The rows count lines and bytes, not time: 100 lines of 16 MB and 20,000 refused requests in
  // one entry must not run into the script time limit under the sanitizers on a busy machine.
  webView->setScriptLimits(scriptLimits(kCountsNotTime));
  site.on("GET", "/page", testing::LoopbackServer::text("<p>console</p>", "text/html"));
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
  struct Row {
    const char* name;
    std::string script;
    std::string logged;
  };
  const std::vector<Row> rows = {
      {"line separator", R"(console.log('a\u2028player: forged'))", "[web console.log] a\\u2028player: forged"},
      {"paragraph separator", R"(console.info('a\u2029gamehost: forged'))", "[web console.info] a\\u2029gamehost: forged"},
      {"next line", R"(console.log('a\u0085player: forged'))", "[web console.log] a\\u0085player: forged"},
      {"vertical tab and terminal escapes", R"(console.log('a\x0b\x1b[1A\x1b[2Kgamehost: forged'))",
       "[web console.log] a\\x0b\\x1b[1A\\x1b[2Kgamehost: forged"},
      {"line feed as before", R"(console.log('a\nb'))", "[web console.log] a\\nb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns::LogCapture log;
    driver->evaluate(row.script);
    EXPECT_EQ(log.lines(), std::vector<std::string>{row.logged});
  }
  harness->advance(10);
  // 16 MB lines, a hundred of them in one window: the budget's worth, cut, then one line.
  const web::ContentLimits limits;
  const std::string prefix = "[web console.log] ";
  const std::size_t fit = limits.console.windowBytes / (prefix.size() + ns::kLogEntryBytes);
  {
    ns::LogCapture log;
    driver->evaluate("var big = 'x'; while (big.length < (16 << 20)) big += big; for (var i = 0; i < 100; i++) console.log(big);");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), fit + 1);
    for (std::size_t i = 0; i < fit; ++i)
      EXPECT_EQ(lines[i], prefix + std::string(ns::kLogEntryBytes - prefix.size(), 'x') + std::string(ns::kLogCutMarker));
    EXPECT_EQ(lines.back(), "[web] console lines dropped: the page wrote more than 262144 bytes in 10 s");
    log.clear();
    driver->evaluate("console.log('still')");
    harness->advance(10);
    driver->evaluate("console.log('again')");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[web console.log] again"});
  }
  // Host lines the page brings about (here, refused requests) count against the same budget.
  harness->advance(10);
  {
    ns::LogCapture log;
    driver->evaluate("for (var i = 0; i < 20000; i++) { var x = new XMLHttpRequest(); x.open('GET', 'http://[bad', false); x.send(); }");
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), limits.console.windowBytes / 32);
    EXPECT_EQ(lines.back(), "[web] console lines dropped: the page wrote more than 262144 bytes in 10 s");
  }
  // The bridge called directly: what it cannot log never crosses over.
  exportNatives();
  {
    ns::LogCapture log;
    EXPECT_EQ(driver->evaluate("var r = ''; try { __native.log('log', big); } catch (e) { r = e.message; } r"),
              "value too large to convert");
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
  }
}

// The page's natives (timers, requests, console, navigations) are held by its built-in script
// alone: not as a global, not on the call stack, not anywhere a page can walk to (it reaches
// exactly the natives a bare script context has). Its XMLHttpRequest still sends the headers a
// page sets, made texts as String() makes them.
TEST_F(HostilePageTest, NoScriptOfThePageReachesItsNatives) {
  site.on("GET", "/page", testing::LoopbackServer::text("<p>natives</p>", "text/html"));
  site.on("GET", "/headers", testing::LoopbackServer::text("heard"));
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
  // Every native function reachable from the global object through properties, accessors and
  // prototypes.
  const std::string reachableNatives =
      "(function (root) { var seen = [root], natives = 0;"
      "  for (var at = 0; at < seen.length; at++) {"
      "    var o = seen[at], next = [Object.getPrototypeOf(o)], names = Object.getOwnPropertyNames(o);"
      "    if (typeof o === 'function' && /native code/.test(Function.prototype.toString.call(o))) natives++;"
      "    for (var i = 0; i < names.length; i++) {"
      "      var d = Object.getOwnPropertyDescriptor(o, names[i]);"
      "      if (d) next.push(d.value, d.get, d.set); }"
      "    for (var j = 0; j < next.length; j++)"
      "      if ((typeof next[j] === 'object' || typeof next[j] === 'function') && next[j] !== null &&"
      "          seen.indexOf(next[j]) < 0) seen.push(next[j]); }"
      "  return natives; })(this)";
  js::Context bare;
  const std::string bareNatives = bare.evaluateToString(reachableNatives);
  ASSERT_FALSE(bareNatives.empty());
  struct Row {
    const char* name;
    std::string script;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"as a global", "typeof __native + '|' + ('__native' in window) + '|' + typeof window.__native", "undefined|false|undefined"},
      {"off the call stack", "typeof Duktape", "undefined"},
      {"anywhere a page can walk to", reachableNatives, bareNatives},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(evaluate(row.script), row.answer);
  }
  // Synchronous and not, with values of every kind and a header object a page replaced itself.
  evaluate("function send(async, onload) { var x = new XMLHttpRequest(); x.open('GET', '/headers', async);"
           "  x.setRequestHeader('X-Number', 42); x.setRequestHeader('X-Text', 'plain');"
           "  x.setRequestHeader('X-Object', {toString: function () { return 'made'; }});"
           "  x.__headers['X-List'] = [1, [2, [3]]];"
           "  x.onload = onload; x.send(); return x; }"
           "var sync = send(false), async = ''; send(true, function () { async = this.responseText; });");
  EXPECT_EQ(evaluate("sync.status + '|' + sync.responseText"), "200|heard");
  ASSERT_TRUE(driver->waitUntil("async === 'heard'"));
  ASSERT_EQ(site.requestsFor("/headers").size(), 2u);
  for (const auto& request : site.requestsFor("/headers")) {
    EXPECT_EQ(request.header("X-Number"), "42");
    EXPECT_EQ(request.header("X-Text"), "plain");
    EXPECT_EQ(request.header("X-Object"), "made");
    EXPECT_EQ(request.header("X-List"), "1,2,3");
  }
}

// Each native of the page bounds its arguments as the conversion reads them (a part met again
// counting again) and takes texts only where it wants a text: a hostile argument is refused after
// a small, counted number of reads, and nothing of it is described, sent, logged or scheduled.
TEST_F(HostilePageTest, EveryNativeOfThePageRefusesHostileArgumentsWithinItsBound) {
  webView->setScriptLimits(scriptLimits(kCountsNotTime));  // the rows count reads, not time
  site.on("GET", "/page", testing::LoopbackServer::text("<p>natives</p>", "text/html"));
  site.on("*", "/target", testing::LoopbackServer::text("reached"));
  ASSERT_TRUE(driver->loadAndWait(
      [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }));
  exportNatives();
  // An array nested 64 deep and referred to n times; a 1 MB text; 100,000 headers. (From here on
  // the evaluations are not timed: the rows count reads.)
  driver->evaluate("function shared(n) { var v = []; for (var i = 0; i < 63; i++) v = [v];"
                   "  var a = []; for (var i = 0; i < n; i++) a.push(v); return a; }"
                   "var mega = 'x'; while (mega.length < (1 << 20)) mega += mega;"
                   "var many = {}; for (var i = 0; i < 100000; i++) many['X-' + i] = '';"
                   "function attempt(call) { try { call(); return 'taken'; } catch (e) { return e.message; } }");
  const web::ContentLimits limits;
  const std::size_t requestReads = limits.requestHeaderBytes / 4 + 32;  // a header's value and name at least
  const std::size_t fewReads = 16;                                      // texts, numbers and flags, a few
  const std::string tooLarge = "value too large to convert";
  const std::string notText = "a request header's value is not a text";
  const std::string request = "__native.request({id: 1, url: '/target', async: false, headers: ";
  struct Row {
    const char* name;
    std::string call;
    std::string outcome;  // what the call throws ("taken" when it returns)
    std::size_t reads;    // at most this many values read
  };
  const std::vector<Row> rows = {
      {"request, a header nested 64 deep referred to 15,000 times", request + "{'X-A': shared(15000)}})", tooLarge,
       requestReads},
      {"request, a header nested 64 deep referred to 10 times", request + "{'X-A': shared(10)}})", notText, requestReads},
      {"request, a header that is a number", request + "{'X-A': 42}})", notText, requestReads},
      {"request, 100,000 headers", request + "many})", tooLarge, requestReads},
      {"request, a body referred to 15,000 times", "__native.request({id: 1, url: '/target', async: false, body: shared(15000)})",
       tooLarge, requestReads},
      {"log, a line nested and referred to 15,000 times", "__native.log('log', shared(15000))", tooLarge, fewReads},
      {"log, a 1 MB line", "__native.log('log', mega)", tooLarge, fewReads},
      {"log, a line that is no text", "__native.log('log', [1, {a: [2]}])", "taken", fewReads},
      {"setTimer, an id nested and referred to 15,000 times", "__native.setTimer(shared(15000), 0, false)", tooLarge,
       fewReads},
      {"clearTimer, an id nested and referred to 15,000 times", "__native.clearTimer(shared(15000))", tooLarge, fewReads},
      {"navigate, an address nested and referred to 15,000 times", "__native.navigate(shared(15000), 'link', true)", tooLarge,
       fewReads},
      {"navigate, a 1 MB address", "__native.navigate(mega, 'link', true)", tooLarge, fewReads},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns::LogCapture log;
    std::size_t readBefore = driver->context()->valuesConverted();
    EXPECT_EQ(driver->evaluate("attempt(function () { " + row.call + "; })"), row.outcome);
    EXPECT_LE(driver->context()->valuesConverted() - readBefore, row.reads);
    harness->pump();
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("[web console"), std::string::npos) << line;
  }
  EXPECT_TRUE(site.requestsFor("/target").empty());
  EXPECT_EQ(driver->events().back(), "didFinish");  // no navigation began
}
