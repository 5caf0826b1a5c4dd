#include <gtest/gtest.h>


#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/Exit.h"
#include "platform/web/Page.h"
#include "support/platform/ChildProgram.h"


using namespace web;

namespace {
struct RecordingDelegate : PageDelegate {
  std::vector<std::string> navigations;
  std::vector<bool> mainFrames;
  int finished = 0;
  void pageRequestsNavigation(const std::string& url, NavigationType, bool mainFrame) override {
    EXPECT_TRUE(ns::RunLoop::isMainThread());
    navigations.push_back(url);
    mainFrames.push_back(mainFrame);
  }
  void pageDidFinishLoading() override {
    EXPECT_TRUE(ns::RunLoop::isMainThread());
    ++finished;
  }
};

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::setMainThread();
    clock = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock);
    delegate = std::make_shared<RecordingDelegate>();
  }
  void TearDown() override {
    if (page) page->close();
    core::Clock::setCurrent(core::Clock::real());
  }
  void load(const std::string& html, const std::string& url = "https://game.example/play/index.html") {
    page = std::make_shared<Page>(ns::URL::URLWithString(url), html, PageOptions{"TestAgent/1.0", nullptr, {}}, delegate);
    page->start();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return delegate->finished == 1; }));
  }
  // Evaluates on main and waits until the script thread has caught up with anything queued.
  std::string eval(const std::string& js) { return page->evaluate(js); }
  void advance(double seconds) {
    clock->advance(seconds);
    // Timers fire on the script thread; wait for their visible effect through a round trip.
    ns::RunLoop::main()->runUntilIdle();
  }

  std::shared_ptr<core::ManualClock> clock;
  std::shared_ptr<RecordingDelegate> delegate;
  std::shared_ptr<Page> page;
};
}  // namespace

TEST_F(PageTest, BuildsTheDocumentAndRunsScriptsInOrderBeforeLoad) {
  load(R"(<!doctype html><html><head><title>Game</title></head><body>
    <div id="stage" class="big">hello <b>world</b></div>
    <script>var order = ['first', document.readyState];</script>
    <script type="text/template">order.push('never');</script>
    <script>order.push('second'); window.onload = function () { order.push('load:' + document.readyState); };
            document.addEventListener('DOMContentLoaded', function () { order.push('ready'); });</script>
    </body></html>)");
  EXPECT_EQ(eval("order.join(',')"), "first,loading,second,ready,load:complete");
  EXPECT_EQ(eval("document.title"), "Game");
  EXPECT_EQ(page->title(), "Game");
  EXPECT_EQ(eval("document.getElementById('stage').textContent"), "hello world");
  EXPECT_EQ(eval("document.getElementsByClassName('big').length"), "1");
  EXPECT_EQ(eval("navigator.userAgent"), "TestAgent/1.0");
  EXPECT_EQ(eval("location.hostname + '|' + location.pathname"), "game.example|/play/index.html");
  EXPECT_EQ(eval("var d = document.createElement('p'); d.setAttribute('data-x', '1'); document.body.appendChild(d); "
                 "document.body.lastChild === undefined ? d.outerHTML : d.outerHTML"),
            "<p data-x=\"1\"></p>");
}

TEST_F(PageTest, ScriptNavigationsReachTheDelegateOnMainResolvedAgainstThePage) {
  load("<script>location.href = 'custom://bridge?y=1';</script>");
  ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !delegate->navigations.empty(); }));
  EXPECT_EQ(delegate->navigations[0], "custom://bridge?y=1");
  EXPECT_TRUE(delegate->mainFrames[0]);
  eval("var f = document.createElement('iframe'); f.src = 'next.html'; document.body.appendChild(f);");
  ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return delegate->navigations.size() == 2; }));
  EXPECT_EQ(delegate->navigations[1], "https://game.example/play/next.html");
  EXPECT_FALSE(delegate->mainFrames[1]);
  // Asking does not move the page: only the owner decides.
  EXPECT_EQ(eval("location.href"), "https://game.example/play/index.html");
}

TEST_F(PageTest, TimersFollowThePlatformClock) {
  load("<script>var ticks = []; setTimeout(function () { ticks.push('t500'); }, 500);"
       "var iv = setInterval(function () { ticks.push('i200'); if (ticks.length > 4) clearInterval(iv); }, 200);"
       "setTimeout(function () { ticks.push('now'); }, 0);</script>");
  auto waitFor = [&](const std::string& expected) {
    bool ok = ns::RunLoop::main()->runUntil([&] { return eval("ticks.join(',')") == expected; }, 5);
    if (!ok) ADD_FAILURE() << eval("ticks.join(',')") << " vs " << expected;
    return ok;
  };
  EXPECT_TRUE(waitFor("now"));
  advance(0.2);
  EXPECT_TRUE(waitFor("now,i200"));
  advance(0.2);
  EXPECT_TRUE(waitFor("now,i200,i200"));
  advance(0.1);
  EXPECT_TRUE(waitFor("now,i200,i200,t500"));
  advance(0.1);
  EXPECT_TRUE(waitFor("now,i200,i200,t500,i200"));  // the fifth tick clears the interval
  advance(0.4);
  EXPECT_TRUE(waitFor("now,i200,i200,t500,i200"));
}

TEST_F(PageTest, BrokenPagesAreLoggedAndLeaveTheHostResponsive) {
  ns::LogCapture log;
  load("<script>throw new Error('broken page');</script><script>var after = 'ran';</script>"
       "<script src='missing.js'></script>");
  EXPECT_TRUE(log.contains("broken page"));
  EXPECT_TRUE(log.contains("could not load script"));
  EXPECT_EQ(eval("after"), "ran");
  EXPECT_EQ(eval("nope("), "");

  delegate->finished = 0;
  std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  load(binary, "https://game.example/image.png");
  EXPECT_EQ(eval("document.readyState"), "complete");
}

namespace {

constexpr const char* kExitChildVariable = "GAMEHOST_PAGE_EXIT_CHILD";

// Runs this test program again with only the case `name`, marked as the child; its exit status,
// or 128 + the signal that ended it.
int runChild(const std::string& name) {
  return testing::runThisProgramAgain("PageTest." + name, {std::string(kExitChildVariable) + "=1"});
}

}  // namespace

// The child: a page whose timer logs all the time, and an exit with a hook that ends the process
// with status 3 when the page's script thread is still there.
TEST_F(PageTest, ChildExitsWhileItsPageTicks) {
  if (!std::getenv(kExitChildVariable)) GTEST_SKIP() << "runs as the child of TheExitEndsThePageThreadBeforeItsHooksRun";
  core::Clock::setCurrent(core::Clock::real());
  auto budget = WebViewBudget::make({});
  PageOptions options{"TestAgent/1.0", nullptr, {}};
  options.budget = budget;
  page = std::make_shared<Page>(ns::URL::URLWithString("https://game.example/play/index.html"),
                                "<script>setInterval(function () { console.log('tick'); }, 1);</script>", options,
                                delegate);
  page->start();
  ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return delegate->finished == 1; }));
  ASSERT_EQ(budget->scriptThreads(), 1u);
  sys::addExitHook([budget](int) {
    if (budget->scriptThreads() != 0) std::_Exit(3);
  });
  sys::exit(0);
}

// The process's exit ends the pages' script threads before its hooks run: the hooks and the
// static destructors after them free what a page's timers still use (the log among them).
TEST_F(PageTest, TheExitEndsThePageThreadBeforeItsHooksRun) {
  if (std::getenv(kExitChildVariable)) GTEST_SKIP();
  EXPECT_EQ(runChild("ChildExitsWhileItsPageTicks"), 0);
}
