#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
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
    EXPECT_TRUE(dispatch::sync(dispatch::main(), [&] {
      if (auto c = weak.lock()) seen = c->evaluateToString("counter");
    }));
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

TEST(JSContext, AThreadBackFromANativeCallIsNotHeldHostageByAnotherThreadsScript) {
  Context::Limits limits;
  limits.lockWaitSeconds = 0.2;
  limits.scriptSeconds = 1e6;  // only the waiting thread can end the loop below
  auto ctx = std::make_shared<Context>(limits);
  ns::LogCapture log;
  std::vector<std::string> errors;
  std::mutex errorsMutex;
  ctx->setExceptionHandler([&](const std::string& e) {
    std::lock_guard lock(errorsMutex);
    errors.push_back(e);
  });
  std::thread spinner;
  auto bridge = std::make_shared<BlockExport>();
  // While this thread's turn is out in native code, another thread takes the heap for a loop
  // that never ends; the call returns once a third thread has seen the heap held.
  bridge->method("hold", [&](const std::vector<ns::Value>&) {
    spinner = std::thread([ctx] { ctx->evaluateScript("for (;;) {}"); });
    std::thread([ctx] {
      while (ctx->evaluateToString("'free'") == "free") std::this_thread::yield();
    }).join();
    return ns::Value("held");
  });
  ctx->setObject("bridge", bridge);
  auto answer = std::async(std::launch::async, [ctx] { return ctx->evaluateToString("bridge.hold() + ' and back'"); });
  bool returned = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;  // a guard, not a measure
  EXPECT_TRUE(returned) << "the thread back from native code waited for the loop";
  while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) ctx->interrupt();
  spinner.join();
  EXPECT_EQ(answer.get(), "held and back");
  EXPECT_TRUE(log.contains("the script holding it was ended"));
  std::lock_guard lock(errorsMutex);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("RangeError"), std::string::npos);
}

// What a script hands to native code is converted once per object, cut at cycles, held to its
// budget, and read inside a protected call: each row is a completion value and what it becomes.
TEST(JSContext, ConversionsShareObjectsKeepTheirBudgetAndNeverAbort) {
  struct Row {
    const char* script;
    const char* json;      // the converted value as JSON ("" for nil)
    const char* reported;  // part of what the exception handler hears ("" for anything)
  };
  const Row rows[] = {
      {"({get a() { return {x: 1}; }, get b() { return {y: 2}; }})", R"({"a":{"x":1},"b":{"y":2}})", ""},
      {"var c = {n: 1}; c.self = c; c", R"({"n":1})", ""},
      {"var l = [1]; l.push(l); l", "[1,null]", ""},
      {"var s = {k: 'v'}; [s, s, {t: s}]", R"([{"k":"v"},{"k":"v"},{"t":{"k":"v"}}])", ""},
      {"({get x() { throw new Error('boom'); }})", "", "boom"},
      {"var e = new Error('x'); Object.defineProperty(e, 'stack', {get: function () { throw e; }}); throw e;", "",
       "unreadable error"},
      {"var big = []; big[2000000] = 1; big", "", "value too large to convert"},
      // (2 MB of text made by doubling: a join of a million holes may take longer than a turn may)
      {"var t = 'ab'; for (var i = 0; i < 20; i++) t += t; var a = []; for (var i = 0; i < 40; i++) a.push(t); a", "",
       "value too large to convert"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    Context ctx;
    std::string reported;
    ctx.setExceptionHandler([&](const std::string& e) { reported = e; });
    ns::Value v = ctx.evaluateScript(row.script);
    if (*row.json) {
      ASSERT_FALSE(v.isNil()) << reported;
      ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(v);
      EXPECT_EQ(std::string(json.begin(), json.end()), row.json);
    } else {
      EXPECT_TRUE(v.isNil());
      EXPECT_NE(reported.find(row.reported), std::string::npos) << reported;
    }
    EXPECT_EQ(ctx.evaluateToString("1 + 2"), "3");  // the heap stays usable
  }
}

// Every export bounds its arguments, by default too (as the SDKs' exports are written, naming no
// bound), measured as the conversion reads them: a part met again counts again, so a value that
// reads as a huge tree is refused however little of it is distinct, before the method runs and
// after no more reads than the bound.
TEST(JSContext, EveryExportBoundsItsArgumentsAsTheyAreRead) {
  class Taker : public ExportedObject {
   public:
    std::vector<std::string> exportedMethodNames() const override { return {"take"}; }
    ns::Value invokeMethod(const std::string&, const std::vector<ns::Value>& arguments) override {
      ++calls;
      taken = arguments;
      return ns::Value();
    }
    int calls = 0;
    std::vector<ns::Value> taken;
  };
  Context::Limits limits;
  limits.scriptSeconds = 3600;  // the rows count reads, not time
  Context ctx(limits);
  auto taker = std::make_shared<Taker>();
  ctx.setObject("bridge", taker);
  const std::string nest = "var v = []; for (var i = 0; i < 63; i++) v = [v];";
  struct Row {
    const char* name;
    std::string make;  // sets `v`, the argument
    std::string call;  // the call ("" for bridge.take(v))
    std::size_t reads; // at most this many values read
    bool refused;
    const char* json = "";  // what the method took ("" for anything)
  };
  const std::size_t bound = kDefaultArgumentValues + 2;
  const std::vector<Row> rows = {
      {"an array nested 64 deep referred to 15,000 times",
       nest + "var a = []; for (var i = 0; i < 15000; i++) a.push(v); v = a;", "", bound, true},
      {"an object doubling 40 times", "var v = {}; for (var i = 0; i < 40; i++) v = {a: v, b: v};", "", bound, true},
      {"a 4 MB text", "var v = 'x'; while (v.length < (4 << 20)) v += v;", "", 2, true},
      {"a 1 KB text referred to 2,000 times",
       "var t = 'x'; while (t.length < 1024) t += t; var v = []; for (var i = 0; i < 2000; i++) v.push(t);", "", bound, true},
      {"an array of four billion holes", "var v = []; v.length = 4294967295;", "", 2, true},
      {"100,000 members", "var v = {}; for (var i = 0; i < 100000; i++) v['k' + i] = i;", "", bound, true},
      {"100,000 arguments", "var v = new Array(100000);", "bridge.take.apply(null, v)", bound, true},
      // Past the deepest level converted the rest is left out, unread.
      {"nesting 100,000 deep", "var v = [1]; for (var i = 0; i < 100000; i++) v = [v];", "", 70, false},
      {"a part referred to a few times", "var s = {k: 'v'}; var v = [s, s, {t: s}];", "", 10, false,
       R"([{"k":"v"},{"k":"v"},{"t":{"k":"v"}}])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int callsBefore = taker->calls;
    ASSERT_EQ(ctx.evaluateToString(row.make + " 'made'"), "made");
    std::size_t readBefore = ctx.valuesConverted();
    std::string outcome = ctx.evaluateToString("try { " + (row.call.empty() ? std::string("bridge.take(v)") : row.call) +
                                               "; 'taken' } catch (e) { e.message }");
    EXPECT_LE(ctx.valuesConverted() - readBefore, row.reads);
    EXPECT_EQ(outcome, row.refused ? "value too large to convert" : "taken");
    EXPECT_EQ(taker->calls, callsBefore + (row.refused ? 0 : 1));
    if (*row.json && !taker->taken.empty()) {
      ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(taker->taken.at(0));
      EXPECT_EQ(std::string(json.begin(), json.end()), row.json);
    }
  }
}

// A native the platform's script keeps in a closure stays there: no script takes it off the call
// stack, not even one that runs while the native reads its arguments (a getter).
TEST(JSContext, AScriptCannotTakeANativeOffTheCallStack) {
  Context ctx;
  auto hidden = std::make_shared<BlockExport>();
  int calls = 0;
  hidden->method("call", [&](const std::vector<ns::Value>&) {
    ++calls;
    return ns::Value();
  });
  ctx.setObject("__hidden", hidden);
  ctx.evaluateScript("var callHidden = (function () { var h = __hidden; delete __hidden; return function (x) { h.call(x); }; })();");
  EXPECT_EQ(ctx.evaluateToString("typeof __hidden + '|' + typeof Duktape"), "undefined|undefined");
  EXPECT_EQ(ctx.evaluateToString(
                "var taken = null, arg = {};"
                "Object.defineProperty(arg, 'x', {enumerable: true, get: function () {"
                "  for (var level = -1; level > -8; level--) try { var f = Duktape.act(level).function;"
                "    if (typeof f === 'function' && f !== Duktape.act && /native code/.test(String(f))) taken = f;"
                "  } catch (e) {}"
                "  return 1; }});"
                "callHidden(arg); if (taken) try { taken({}); } catch (e) {} typeof taken"),
            "object");
  EXPECT_EQ(calls, 1);
}

TEST(JSContext, ARunawayScriptEndsAtItsTimeLimitAndTheHeapCarriesOn) {
  Context::Limits limits;
  limits.scriptSeconds = 0.2;
  Context ctx(limits);
  std::string reported;
  ctx.setExceptionHandler([&](const std::string& e) { reported = e; });
  // Also inside built-ins that run long without a bytecode of their own: a backtracking match in a
  // loop that swallows its errors, a join and an indexOf over billions of holes, a reverse, and
  // compiling a pattern of many character classes to match without case.
  for (const char* endless :
       {"for (;;) {}", "try { for (;;) {} } catch (e) { for (;;) {} }", "while (true) { try { for (;;) {} } catch (e) {} }",
        "var re = /^(a+)+\\1$/, s = new Array(3001).join('a') + 'b'; for (;;) { try { re.test(s); } catch (e) {} }",
        "new Array(100 << 20).join('z')", "for (;;) { try { Array.prototype.indexOf.call({length: 2e9}, 1); } catch (e) {} }",
        "var a = []; a.length = 4e9; a.reverse()",
        "new RegExp(new Array(100001).join('[\\\\u0000-\\\\uffff]'), 'i')"}) {
    SCOPED_TRACE(endless);
    reported.clear();
    EXPECT_EQ(ctx.evaluateToString(endless), "");
    EXPECT_NE(reported.find("RangeError"), std::string::npos) << reported;
    EXPECT_EQ(ctx.evaluateToString("1 + 2"), "3");
  }
}

// One instruction may copy megabytes, so a turn of few instructions can still run for minutes:
// a turn that makes big strings or buffers step after step, or a built-in that makes one per
// element, ends at its time limit with the error every turn out of time ends with.
TEST(JSContext, ATurnThatCopiesMegabytesEndsAtItsTimeLimit) {
  Context::Limits limits;
  limits.scriptSeconds = 1;
  Context ctx(limits);
  std::string reported;
  ctx.setExceptionHandler([&](const std::string& e) { reported = e; });
  // Each row makes its 8 MB string inside its own turn, itself a few instructions that copy
  // megabytes: a slow machine may end the turn there, a fast one in the steps after; no turn
  // outside the rows has work that a slow machine could time out.
  ASSERT_EQ(ctx.evaluateToString("function grow() { var s = 'x'; while (s.length < (8 << 20)) s += s; return s; } 1"),
            "1");
  struct Row {
    const char* name;
    const char* script;  // far more than a second of work in under 256K instructions; it ends with its count
  };
  const Row rows[] = {
      {"an 8 MB string made each step",
       "var big = grow(), n = 0; for (var i = 0; i < 8192; i++) { var t = big + i; n++; } n"},
      {"one character at a time onto a long string",
       "var s = grow().slice(0, 2 << 20); for (var i = 0; i < 20000; i++) s += '['; s.length"},
      {"an 8 MB buffer made each step", "for (var i = 0; i < 8192; i++) new Uint8Array(8 << 20); i"},
      {"a built-in making an 8 MB string per element",
       "var big = grow(), list = []; for (var i = 0; i < 2048; i++) list.push(big);"
       "list.forEach(Function.prototype.call, String.prototype.toUpperCase); list.length"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reported.clear();
    EXPECT_EQ(ctx.evaluateToString(row.script), "");
    EXPECT_NE(reported.find("RangeError: execution timeout"), std::string::npos) << reported;
    EXPECT_EQ(ctx.evaluateToString("1 + 2"), "3");
  }
}

TEST(JSContext, OneRegularExpressionMatchEndsByItsStepBudget) {
  Context::Limits limits;
  limits.scriptSeconds = 3600;  // only the step budget can end the match, however slow the machine
  Context ctx(limits);
  EXPECT_EQ(ctx.evaluateToString("try { /^(a+)+\\1$/.test(new Array(3001).join('a') + 'b'); 'matched' } catch (e) { e.message }"),
            "regexp step limit");
}

// Compiling a pattern builds its code by insertion, so its cost grows with the square of the
// pattern: a compilation ends at its own work budget, long before a turn's time is up, while a
// large pattern a page really uses still compiles.
TEST(JSContext, ARegularExpressionsCompilationEndsAtItsWorkBudget) {
  Context::Limits limits;
  limits.scriptSeconds = 3600;
  Context ctx(limits);
  struct Row {
    const char* pattern;  // a script expression for the pattern's text
    const char* outcome;
  };
  const Row rows[] = {
      {"new Array(300001).join('a|') + 'b'", "RangeError: regexp compiler work limit"},
      {"'(' + new Array(100001).join('(a)|') + 'b){2}'", "RangeError: regexp compiler work limit"},
      // Fifteen thousand words of ten letters, a big word list.
      {"(function () { var w = []; for (var i = 0; i < 15000; i++) w.push('w' + (1e8 + i)); "
       "return '\\\\b(?:' + w.join('|') + ')\\\\b'; })()",
       "compiled"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(ctx.evaluateToString(std::string("try { new RegExp(") + row.pattern + ", 'i'); 'compiled' } catch (e) { String(e) }"),
              row.outcome);
  }
}

TEST(JSContext, AnotherThreadCanEndTheScriptRunningNow) {
  Context::Limits limits;
  limits.scriptSeconds = 3600;
  Context ctx(limits);
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done) ctx.interrupt();
  });
  EXPECT_EQ(ctx.evaluateToString("for (;;) {}"), "");
  done = true;
  closer.join();
  EXPECT_EQ(ctx.evaluateToString("1 + 2"), "3");
}
