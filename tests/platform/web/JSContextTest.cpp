#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/JSContext.h"

using namespace js;

TEST(JSContext, ValuesCrossBothWays) {
  Context ctx;
  auto echo = std::make_shared<BlockExport>();
  std::vector<ns::Value> seen;
  echo->method("take", [&](const std::vector<ns::Value>& args) {
    seen = args;
    return ns::Value(ns::Dictionary{{"ok", true}, {"list", ns::Array{1, 2.5, "\xF0\x9F\x98\x80"}}});
  });
  ctx.setObject("bridge", echo);
  ns::Value r = ctx.evaluateScript("var r = bridge.take('a\u00e9', 3, 1.5, true, null, undefined, [1,'x'], {k: {n: 1}}); "
                                   "JSON.stringify(r) + '|' + r.list[2].length");
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].str(), "a\xC3\xA9");
  EXPECT_EQ(seen[1].number()->kind(), ns::Number::Kind::Int);
  EXPECT_EQ(seen[2].number()->doubleValue(), 1.5);
  EXPECT_TRUE(seen[3].number()->isBool());
  EXPECT_TRUE(seen[4].isNull());
  EXPECT_TRUE(seen[5].isNil());
  EXPECT_EQ(seen[6], ns::Value(ns::Array{1, "x"}));
  EXPECT_EQ(seen[7]["k"]["n"], ns::Value(1));
  // A character outside the basic plane is two UTF-16 units in the page, one character natively.
  EXPECT_EQ(r.str(), "{\"ok\":true,\"list\":[1,2.5,\"\xF0\x9F\x98\x80\"]}|2");
}

TEST(JSContext, StringResultsAndErrors) {
  Context ctx;
  std::vector<std::string> errors;
  ctx.setExceptionHandler([&](const std::string& e) { errors.push_back(e); });
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"1 + 2", "3"},
      {"'a' + 'b'", "ab"},
      {"[1, [2, 3]]", "1,2,3"},
      {"({})", "[object Object]"},
      {"undefined", ""},
      {"null", "null"},
      {"javascript:(function(){ return 'label'; })()", "label"},  // a leading scheme reads as a label
      {"throw new Error('boom')", ""},
      {"this is not javascript", ""},
      {"(function f(){ return 1 + f(); })()", ""},  // runaway recursion is an error, not a crash
  };
  for (auto& c : cases) EXPECT_EQ(ctx.evaluateToString(c.script), c.expected) << c.script;
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_NE(ctx.lastException().find("RangeError"), std::string::npos);
}

TEST(JSContext, HeapLimitStopsARunawayPageWithAnError) {
  Context::Limits limits;
  limits.heapBytes = 8u << 20;
  Context ctx(limits);
  EXPECT_EQ(ctx.evaluateToString("var a = []; for (;;) a.push(new Array(1000).join('x') + a.length); 'done'"), "");
  EXPECT_EQ(ctx.evaluateToString("a = null; 'alive'"), "alive");
}

TEST(JSContext, NativeCallWaitingForMainNeverDeadlocksAgainstMainEvaluation) {
  ns::RunLoop::setMainThread();
  auto ctx = std::make_shared<Context>();
  auto bridge = std::make_shared<BlockExport>();
  std::atomic<int> roundTrips{0};
  bridge->method("roundTrip", [&, weak = std::weak_ptr<Context>(ctx)](const std::vector<ns::Value>& a) {
    std::string seen;
    dispatch::sync(dispatch::main(), [&] {
      if (auto c = weak.lock()) seen = c->evaluateToString("counter");
    });
    ++roundTrips;
    return ns::Value(seen);
  });
  ctx->setObject("bridge", bridge);
  ctx->evaluateScript("var counter = 0;");
  constexpr int kRounds = 1000;
  std::atomic<bool> done{false};
  std::thread script([&] {
    for (int i = 0; i < kRounds; ++i) ctx->evaluateScript("counter++; bridge.roundTrip();");
    done = true;
  });
  // Main keeps evaluating in the same page while the script thread waits on it.
  int mainEvaluations = 0;
  while (!done) {
    ns::RunLoop::main()->runUntil([&] { return done.load(); }, 0.001);
    ctx->evaluateToString("counter");
    ++mainEvaluations;
  }
  script.join();
  EXPECT_EQ(roundTrips, kRounds);
  EXPECT_EQ(ctx->evaluateToString("counter"), std::to_string(kRounds));
  EXPECT_GT(mainEvaluations, 0);
}

TEST(JSContext, AStuckScriptMakesOtherThreadsGiveUpInsteadOfHanging) {
  Context::Limits limits;
  limits.lockWaitSeconds = 0.2;
  auto ctx = std::make_shared<Context>(limits);
  ns::LogCapture log;
  std::atomic<bool> started{false};
  auto bridge = std::make_shared<BlockExport>();
  bridge->method("started", [&](const std::vector<ns::Value>&) {
    started = true;
    return ns::Value();
  });
  ctx->setObject("bridge", bridge);
  // This thread never comes back: nothing can preempt a script loop that calls nothing.
  std::thread([ctx] { ctx->evaluateScript("bridge.started(); for (;;) {}"); }).detach();
  while (!started) std::this_thread::yield();
  // Main may still slip in before the script thread takes the heap back for its loop; once the
  // loop holds it, an evaluation gives up after the wait and marks the context stuck.
  std::string answer = "1";
  for (int i = 0; i < 200 && !ctx->isWedged(); ++i) answer = ctx->evaluateToString("1");
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(ctx->isWedged());
  EXPECT_TRUE(log.contains("JavaScript context busy"));
}
