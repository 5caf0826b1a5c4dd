// What a web view's pages bring about is bounded across every page it loads: a page that reloads
// or navigates finds the log budget, the request places, the waiting navigation, the script
// memory and the URL cache's disk writes as the pages before it left them, and a page that goes
// takes its work with it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/core/Log.h"
#include "platform/core/LogText.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLCache.h"
#include "platform/ui/Application.h"
#include "platform/web/Page.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewBudget.h"
#include "support/platform/AppHarness.h"
#include "support/platform/Compression.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/ProcessReadings.h"
#include "support/platform/WebViewDriver.h"

namespace {

// What the log wrote for the captured lines, as the budget counts it.
std::size_t writtenBytes(const ns::LogCapture& log, const std::string& containing = "") {
  std::size_t bytes = 0;
  for (const auto& line : log.lines())
    if (line.find(containing) != std::string::npos) bytes += line.size() + web::ConsoleLog::kLineOverheadBytes;
  return bytes;
}

constexpr double kNavigationSeconds = 1.6;
// The shared cache's disk budget (10,000,000 bytes of disk): this much a minute, a minute's worth at most.
constexpr double kDiskWritesPerMinute = 1000000;

// Document `n` of `count` under `base`: `decoded` bytes of HTML once inflated (a comment pads it),
// whose script moves on to the next document after 1.6 s; the last one stays.
// `varied`: the padding is letters gzip cannot shrink much, rather than one letter repeated.
std::string documentText(const std::string& base, int n, int count, std::size_t decoded, bool varied = false) {
  std::string html = "<!doctype html><title>" + std::to_string(n) + "</title>";
  if (n + 1 < count)
    html += "<script>setTimeout(function () { location.href = '" + base + std::to_string(n + 1) +
            "'; }, 1600); var armed = true;</script>";
  html += "<!--";
  if (html.size() + 3 < decoded) {
    std::string padding(decoded - html.size() - 3, 'x');
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(n);
    if (varied) {
      for (char& c : padding) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (seed >> 24) % 26);
      }
    }
    html += padding;
  }
  return html + "-->";
}

// A server that takes connections and never answers (the kernel's listen queue holds them).
class Hole {
 public:
  Hole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 128);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";
  }
  ~Hole() { ::close(fd_); }
  const std::string& url() const { return url_; }

 private:
  int fd_;
  std::string url_;
};

}  // namespace

// The log counts what it writes: an entry of control bytes takes four bytes for each.
TEST(WebViewBudget, TheLogBudgetCountsTheBytesTheLogWrites) {
  ns::RunLoop::setMainThread();
  auto clock = std::make_shared<core::ManualClock>();
  core::Clock::setCurrent(clock);
  web::ConsoleLog::Limits limits;
  web::ConsoleLog console(limits);
  struct Row {
    const char* name;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"control bytes", std::string(1000, '\x01')},
      {"bytes that are not UTF-8", std::string(1000, '\xff')},
      {"line separators", [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "\xe2\x80\xa8";
         return s;
       }()},
      {"plain text", std::string(1000, 'x')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clock->advance(limits.windowSeconds);
    ns::LogCapture log;
    for (int i = 0; i < 1000; ++i) console.write("log", row.text);
    for (int i = 0; i < 1000; ++i) console.note(row.text);
    ASSERT_GT(log.lines().size(), 2u);
    EXPECT_LE(writtenBytes(log, "") - (log.lines().back().size() + web::ConsoleLog::kLineOverheadBytes), limits.windowBytes);
    EXPECT_EQ(log.lines().back(), "[web] console lines dropped: the page wrote more than 262144 bytes in 10 s");
  }
  core::Clock::setCurrent(core::Clock::real());
}

// Two pages drawing on one budget: their heaps together stay within it, and a closed page's heap
// is given back.
TEST(WebViewBudget, ThePagesScriptHeapsShareOneBound) {
  ns::RunLoop::setMainThread();
  web::WebViewBudget::Limits limits;
  limits.heaps = std::make_shared<js::HeapPool>(64u << 20);
  auto budget = web::WebViewBudget::make(limits);
  web::PageOptions options;
  options.limits.heapBytes = 48u << 20;
  options.budget = budget;
  struct Delegate : web::PageDelegate {
    int finished = 0;
    void pageRequestsNavigation(const std::string&, web::NavigationType, bool) override {}
    void pageDidFinishLoading() override { ++finished; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto load = [&] {
    auto page = std::make_shared<web::Page>(ns::URL::URLWithString("https://game.example/"), "<p>x</p>", options, delegate);
    page->start();
    return page;
  };
  auto first = load(), second = load();
  ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return delegate->finished == 2; }, 20));
  const std::string hold = "var r; try { var held = new Uint8Array(40 << 20); held[1] = 1; r = 'held'; } catch (e) { r = 'refused'; } r";
  EXPECT_EQ(first->evaluate(hold), "held");
  // Within its own heap's cap, but not within what the pages have together.
  EXPECT_EQ(second->evaluate(hold), "refused");
  EXPECT_GT(budget->heaps()->allocated(), 40u << 20);
  first->close();
  first.reset();
  // The page's script thread may hold its context a moment longer, until its last step is done.
  EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return budget->heaps()->allocated() < (8u << 20); }, 20));
  EXPECT_EQ(second->evaluate(hold), "held");
  second->close();
}

class WebViewBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    site.on("GET", "/page", testing::LoopbackServer::text("<p>page</p>", "text/html"));
    site.on("GET", "/answer", testing::LoopbackServer::text("answer"));
    ASSERT_TRUE(site.start());
    webView = std::make_shared<ui::WebView>(cg::Rect(0, 0, 375, 812));
    driver = std::make_unique<testing::WebViewDriver>(webView);
    driver->becomeDelegate();
  }
  void TearDown() override {
    driver.reset();
    webView.reset();
    harness->pump();
    site.stop();
    ui::Application::resetForTesting();
    harness.reset();
  }
  void loadHTML(const std::string& html) {
    ASSERT_TRUE(driver->loadAndWait([&] { webView->loadHTMLString(html, ns::URL::URLWithString(site.url("/"))); }));
  }

  std::unique_ptr<testing::AppHarness> harness;
  testing::LoopbackServer site;
  std::shared_ptr<ui::WebView> webView;
  std::unique_ptr<testing::WebViewDriver> driver;
};

// A page writing its budget's worth and reloading at once finds the budget spent.
TEST_F(WebViewBudgetTest, TheLogBudgetSpansEveryPageTheWebViewLoads) {
  const std::string flood =
      "<script>var s = 'x'; while (s.length < 4096) s += s; for (var i = 0; i < 200; i++) console.log(s);</script>";
  const web::ContentLimits limits;
  ns::LogCapture log;
  for (int page = 0; page < 5; ++page) loadHTML(flood);
  EXPECT_LE(writtenBytes(log, "[web console.log]"), limits.console.windowBytes);
  EXPECT_EQ(log.count("[web] console lines dropped: the page wrote more than 262144 bytes in 10 s"), 1u);
  // The next window is the pages' again.
  harness->advance(limits.console.windowSeconds);
  log.clear();
  loadHTML("<script>console.log('again')</script>");
  EXPECT_EQ(log.count("[web console.log] again"), 1u);
}

// A page asking for navigations in a loop keeps one waiting for main, the newest; an address over
// the cap is refused before it reaches the owner.
TEST_F(WebViewBudgetTest, OnlyTheNewestNavigationWaitsAndAddressesHaveACap) {
  loadHTML("<p>navigating</p>");
  std::vector<std::string> asked;
  driver->setDecider([&](const std::string& url, ui::WebViewNavigationType) {
    asked.push_back(url);
    return false;
  });
  const auto& budget = webView->budget();
  std::size_t before = budget->navigationsAsked();
  driver->evaluate("var pad = 'x'; while (pad.length < 16384) pad += pad;"
                   "for (var i = 0; i < 200; i++) location.href = 'data:text/html,' + pad + i;");
  harness->pump();
  harness->pump();
  EXPECT_EQ(budget->navigationsAsked() - before, 200u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].substr(asked[0].size() - 3), "199");

  asked.clear();
  ns::LogCapture log;
  const web::ContentLimits limits;
  struct Row {
    const char* name;
    std::string script;
  };
  const std::vector<Row> rows = {
      {"8 MB, refused in the page", "var big = 'x'; while (big.length < (8 << 20)) big += big;"
                                    "var r = ''; try { location.href = 'https://game.example/?' + big; } catch (e) { r = e.message; } r"},
      {"just over the cap", "var r = ''; location.href = 'https://game.example/?' + new Array(" +
                                std::to_string(limits.navigationURLBytes) + ").join('y'); r"},
      {"over the cap once resolved", "var r = ''; location.href = '?' + new Array(" +
                                         std::to_string(limits.navigationURLBytes - 8) + ").join('y'); r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    driver->evaluate(row.script);
    harness->pump();
    EXPECT_TRUE(asked.empty());
  }
  EXPECT_EQ(log.count("[web] navigation refused: the address is too long (a page may navigate to 65536 bytes)"), 2u);
}

// A page that goes gives back its places in the web view's request queue and cancels what it
// had under way, waiting or not: twelve requests to a server that never answers, then a reload,
// six times over, and the next page's request still goes at once.
TEST_F(WebViewBudgetTest, APageThatGoesTakesItsTransfersWithIt) {
  Hole hole, other;  // two hosts: six at a time to each
  const auto& queue = webView->budget()->requests();
  const std::string flood = "for (var i = 0; i < 10; i++) { ['" + hole.url() + "', '" + other.url() +
                            "'].forEach(function (u) { var x = new XMLHttpRequest(); x.open('GET', u + '?' + i); x.send(); }); }";
  for (int page = 0; page < 6; ++page) {
    SCOPED_TRACE(page);
    loadHTML("<script>" + flood + "</script>");
    EXPECT_EQ(queue->running(), 12u);
    EXPECT_EQ(queue->waiting(), 8u);
  }
  loadHTML("<p>next</p>");
  EXPECT_EQ(queue->running(), 0u);
  EXPECT_EQ(queue->waiting(), 0u);
  EXPECT_EQ(queue->bytes(), 0u);
  driver->evaluate("var got = ''; var x = new XMLHttpRequest(); x.open('GET', '" + site.url("/answer") +
                   "'); x.onload = function () { got = x.responseText; }; x.send();");
  EXPECT_TRUE(driver->waitUntil("got === 'answer'", 10));

  // A page waiting on a synchronous request that never ends lets go of its thread when it goes.
  int before = testing::threadsNamed("WebThread");
  loadHTML("<script>setTimeout(function () { var x = new XMLHttpRequest(); x.open('GET', '" + hole.url() +
           "', false); x.send(); }, 0);</script>");
  harness->pump();
  loadHTML("<p>after</p>");
  EXPECT_TRUE(harness->pumpUntil([&] { return testing::threadsNamed("WebThread") <= before; }, 10))
      << testing::threadsNamed("WebThread");
}

// Pages that fill their heap with many mid-sized blocks and reload: what a page held goes back to
// the system when it goes, and the pages together never hold more than the web view's bound.
TEST_F(WebViewBudgetTest, MemoryOfPagesThatHaveGoneGoesBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine, so what pages gave back stays resident";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer keeps freed memory and its shadow of it resident, so what pages gave back stays";
#endif
  const web::WebViewBudget::Limits limits;
  const std::string holder =
      "<script>var held = []; for (var i = 0; i < 160; i++) { var a = new Uint8Array(1 << 20);"
      " for (var j = 0; j < a.length; j += 4096) a[j] = i; held.push(a);"
      " held.push('small ' + i + new Array(64).join('z')); }</script>";
  loadHTML("<p>start</p>");
  long start = testing::residentMB();
  long peak = start;
  for (int page = 0; page < 8; ++page) {
    loadHTML(holder);
    EXPECT_LE(webView->budget()->heaps()->allocated(), limits.heaps->limit());
    peak = std::max(peak, testing::residentMB());
  }
  loadHTML("<p>done</p>");
  ASSERT_TRUE(harness->pumpUntil([&] { return webView->budget()->heaps()->allocated() < (16u << 20); }, 20));
  EXPECT_LT(peak - start, static_cast<long>(limits.heaps->limit() >> 20) + 64);
  EXPECT_LT(testing::residentMB() - start, 64) << "peak " << peak - start << " MB";
}

// The script heaps of every web view's pages (the game's, the pay page's, the user centre's)
// draw on one pool, the host's: what one web view's page holds, another's cannot take.
TEST_F(WebViewBudgetTest, EveryWebViewsPagesDrawOnTheHostsOnePool) {
  auto other = std::make_shared<ui::WebView>(cg::Rect(0, 0, 375, 812));
  testing::WebViewDriver otherDriver(other);
  otherDriver.becomeDelegate();
  const std::shared_ptr<js::HeapPool> pool = webView->budget()->heaps();
  EXPECT_EQ(other->budget()->heaps(), pool);
  EXPECT_EQ(pool->limit(), web::WebViewBudget::kHostHeapBytes);
  loadHTML("<p>one</p>");
  ASSERT_TRUE(otherDriver.loadAndWait([&] { other->loadHTMLString("<p>two</p>", ns::URL::URLWithString(site.url("/"))); }));
  // Within one page's own cap (256 MB), not within what the host's pages have together (320 MB).
  const std::string hold =
      "var r; try { var held = new Uint8Array(180 << 20); held[1] = 1; r = 'held'; } catch (e) { r = 'refused'; } r";
  EXPECT_EQ(driver->evaluate(hold), "held");
  EXPECT_EQ(otherDriver.evaluate(hold), "refused");
  EXPECT_LE(pool->allocated(), pool->limit());
  // What one gives back, the other may take.
  driver->evaluate("held = null;");
  EXPECT_EQ(otherDriver.evaluate(hold), "held");
  EXPECT_LE(pool->allocated(), pool->limit());
}

// New log and request limits hold for the page shown as well as for the next, and what the pages
// have spent stays spent.
TEST_F(WebViewBudgetTest, NewContentLimitsHoldForThePageShownAndKeepWhatWasSpent) {
  loadHTML("<p>shown</p>");
  const std::shared_ptr<web::WebViewBudget> budget = webView->budget();
  ns::LogCapture log;
  driver->evaluate("var s = 'x'; while (s.length < 4096) s += s; for (var i = 0; i < 24; i++) console.log(s);");
  ASSERT_FALSE(log.contains("console lines dropped"));
  web::ContentLimits content;
  content.console.windowBytes = 64u << 10;
  content.requests.waiting = 0;
  webView->setContentLimits(content);
  EXPECT_EQ(webView->budget(), budget);
  driver->evaluate("console.log('after')");
  EXPECT_EQ(log.count("[web console.log] after"), 0u);
  EXPECT_EQ(log.count("[web] console lines dropped: the page wrote more than 65536 bytes in 10 s"), 1u);
  loadHTML("<script>console.log('next')</script>");
  EXPECT_EQ(log.count("[web console.log] next"), 0u);
  // The page shown may have no request waiting now: six go to the one host, the seventh is refused.
  Hole hole;
  EXPECT_EQ(driver->evaluate("var sent = 0; try { for (var i = 0; i < 7; i++) { var x = new XMLHttpRequest();"
                             " x.open('GET', '" + hole.url() + "?' + i); x.send(); sent++; } } catch (e) {} sent"),
            "6");
  EXPECT_EQ(budget->requests()->waiting(), 0u);
  harness->advance(content.console.windowSeconds);
  loadHTML("<script>console.log('again')</script>");
  EXPECT_EQ(log.count("[web console.log] again"), 1u);
}

// A page whose script thread is held in a native call goes: the next page's thread starts only
// once that thread has ended, so a web view never runs two pages' scripts side by side.
TEST_F(WebViewBudgetTest, ThePageThatGoesEndsItsScriptThreadBeforeTheNextPageStartsOne) {
  loadHTML("<p>held</p>");
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  auto hold = std::make_shared<Hold>();
  auto natives = std::make_shared<js::BlockExport>();
  natives->method("wait", [hold](const std::vector<ns::Value>&) {
    std::unique_lock lock(hold->mutex);
    hold->entered = true;
    hold->changed.notify_all();
    hold->changed.wait(lock, [&] { return hold->released; });
    return ns::Value();
  });
  driver->context()->setObject("hold", natives);
  driver->evaluate("setTimeout(function () { hold.wait(); for (;;) {} }, 0);");
  ASSERT_TRUE(harness->pumpUntil([&] {
    std::lock_guard lock(hold->mutex);
    return hold->entered;
  }, 20));
  const std::shared_ptr<web::WebViewBudget> budget = webView->budget();
  EXPECT_EQ(budget->scriptThreads(), 1u);
  int finished = driver->finishCount();
  webView->loadHTMLString("<p>next</p>", ns::URL::URLWithString(site.url("/")));
  ASSERT_TRUE(harness->pumpUntil([&] { return budget->pagesWaitingForScriptThread() == 1; }, 20));
  EXPECT_EQ(budget->scriptThreads(), 1u);
  EXPECT_EQ(driver->finishCount(), finished);
  {
    std::lock_guard lock(hold->mutex);
    hold->released = true;
  }
  hold->changed.notify_all();
  ASSERT_TRUE(harness->pumpUntil([&] { return driver->finishCount() > finished; }, 20));
  EXPECT_EQ(budget->pagesWaitingForScriptThread(), 0u);
  EXPECT_EQ(budget->scriptThreads(), 1u);
  EXPECT_EQ(driver->evaluate("document.body.textContent"), "next");
}

// Pages that ask to be loaded again and then spin, copying megabytes a step: each is ended when
// it goes, and the web view never has more than one script thread, however many pages go by.
TEST_F(WebViewBudgetTest, PagesThatReloadThemselvesAndSpinLeaveOneScriptThread) {
  site.on("GET", "/spin", testing::LoopbackServer::text(
                              "<script>setTimeout(function () { location.href = '/spin';"
                              " var big = 'x'; while (big.length < (8 << 20)) big += big;"
                              " for (;;) { var copy = big + 'y'; } }, 0);</script>",
                              "text/html"));
  const int before = testing::threadsNamed("WebThread");
  const std::shared_ptr<web::WebViewBudget> budget = webView->budget();
  std::size_t most = 0;
  int finished = driver->finishCount();
  webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/spin"))));
  constexpr int kPages = 12;
  EXPECT_TRUE(harness->pumpUntil([&] {
    most = std::max(most, budget->scriptThreads());
    return driver->finishCount() >= finished + kPages;
  }, 60)) << driver->finishCount() - finished << " pages loaded";
  EXPECT_LE(most, 1u);
  // The pages stop asking; the web view shows a quiet page.
  driver->setDecider([](const std::string& url, ui::WebViewNavigationType) { return url.find("/spin") == std::string::npos; });
  webView->loadHTMLString("<p>still</p>", ns::URL::URLWithString(site.url("/still")));
  ASSERT_TRUE(harness->pumpUntil([&] {
    auto page = webView->page();
    return page && page->url()->absoluteString() == site.url("/still") && page->isLoaded();
  }, 20));
  EXPECT_TRUE(harness->pumpUntil([&] { return testing::threadsNamed("WebThread") <= before + 1; }, 20))
      << testing::threadsNamed("WebThread") - before << " more script threads";
  EXPECT_EQ(budget->scriptThreads(), 1u);
}

TEST_F(WebViewBudgetTest, APageNavigatingInALoopMakesTheCacheWriteWithinItsBudget) {
  auto load = [&](const std::string& path) {
    return driver->loadAndWait(
        [&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url(path)))); });
  };
  struct Row {
    const char* name;
    std::size_t decoded;  // each document's size once inflated
    int navigations;
    bool varied;  // padding gzip cannot shrink much (else it codes to a small fraction)
    bool kept;    // whether documents of this size and coding are kept on disk at all
  };
  // A document many times larger than what was received for it is kept in memory only; one that
  // was received at about its size is kept on disk within the write budget.
  const Row rows[] = {
      {"documents over a twentieth of the disk", 800000, 8, false, false},
      {"documents under a twentieth of the disk, many times what was received", 400000, 40, false, false},
      {"documents under a twentieth of the disk, about what was received", 400000, 40, true, true},
  };
  int r = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string base = "/doc/" + std::to_string(r++) + "/";
    auto received = std::make_shared<std::atomic<std::size_t>>(0);
    site.on("GET", base + "*", [base, row, received](const testing::LoopbackRequest& request,
                                                     testing::LoopbackResponse& answer) {
      int n = std::atoi(request.path.c_str() + base.size());
      std::string html = documentText(base, n, row.navigations, row.decoded, row.varied);
      ns::Bytes coded = testing::compressedBytes(ns::Bytes(html.begin(), html.end()));
      *received += coded.size();
      answer.setBody(std::move(coded), "text/html");
      answer.setHeader("Content-Encoding", "gzip");
      answer.setHeader("Cache-Control", "public, max-age=86400");
    });
    auto cache = ns::URLCache::sharedURLCache();  // the one the web view's loads use
    ASSERT_TRUE(cache);
    const std::uint64_t writtenBefore = cache->diskBytesWritten();
    ASSERT_TRUE(load(base + "0"));
    double elapsed = 0;
    for (int n = 1; n < row.navigations; ++n) {
      ASSERT_TRUE(driver->waitUntil("typeof armed !== 'undefined' && armed === true")) << n;
      ASSERT_TRUE(driver->loadAndWait([&] { harness->advance(kNavigationSeconds); })) << n;
      elapsed += kNavigationSeconds;
      ASSERT_EQ(driver->evaluate("document.title"), std::to_string(n));
    }
    EXPECT_EQ(site.requestsFor(base + std::to_string(row.navigations - 1)).size(), 1u);
    const std::uint64_t written = cache->diskBytesWritten() - writtenBefore;
    const double allowance = kDiskWritesPerMinute * (1 + elapsed / 60);
    EXPECT_LE(static_cast<double>(written), allowance)
        << written << " bytes written for " << received->load() << " received in " << elapsed << " s";
    if (row.kept) {
      EXPECT_GT(written, 0u) << "documents of this size are still kept, within the budget";
    } else {
      EXPECT_EQ(written, 0u) << received->load() << " bytes received";
    }
  }

  // After a quiet minute a small document is kept, and the cache opened again serves it from disk.
  harness->advance(60);
  site.on("GET", "/small", [](const testing::LoopbackRequest&, testing::LoopbackResponse& answer) {
    answer.setText("<title>small</title>", "text/html");
    answer.setHeader("Cache-Control", "public, max-age=86400");
  });
  auto cache = ns::URLCache::sharedURLCache();
  const std::uint64_t writtenBefore = cache->diskBytesWritten();
  ASSERT_TRUE(load("/small"));
  EXPECT_GT(cache->diskBytesWritten(), writtenBefore);
  ns::URLCache::setSharedURLCache(
      std::make_shared<ns::URLCache>(cache->memoryCapacity(), cache->diskCapacity(), cache->diskDirectory()));
  ASSERT_TRUE(load("/small"));
  EXPECT_EQ(driver->evaluate("document.title"), "small");
  EXPECT_EQ(site.requestsFor("/small").size(), 1u);
}
