#include "platform/runtime/LoadHooks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/runtime/SwappableFunction.h"

namespace rttest {
namespace {

std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

// Registered out of order, as files initialise in no particular order.
OBJC_LOAD_HOOK(300, "test.mapping") { trace().push_back("mapping"); }
OBJC_LOAD_HOOK(100, "test.clock-a") {
  trace().push_back("clock-a");
  // A hook may register another; it runs in its place in the order.
  objc::registerLoadHook(150, "test.nested", [] { trace().push_back("nested"); });
}
OBJC_LOAD_HOOK(200, "test.failing") { throw std::runtime_error("boom"); }
OBJC_LOAD_HOOK(100, "test.clock-b") { trace().push_back("clock-b"); }
OBJC_LOAD_HOOK(objc::LoadOrderKeyWindow, "test.window") { trace().push_back("window"); }

TEST(LoadHooks, RunOnceInOrderStableForEqualOrders) {
  ns::LogCapture capture;
  objc::runLoadHooks();
  objc::runLoadHooks();
  EXPECT_EQ(trace(), (std::vector<std::string>{"clock-a", "clock-b", "nested", "mapping", "window"}));

  std::vector<std::string> ours;
  for (const std::string& name : objc::ranLoadHooks())
    if (name.rfind("test.", 0) == 0) ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"test.clock-a", "test.clock-b", "test.nested", "test.failing",
                                            "test.mapping", "test.window"}));

  // Registered after the run (a library loaded late): runs at once.
  objc::registerLoadHook(10, "test.late", [] { trace().push_back("late"); });
  EXPECT_EQ(trace().back(), "late");
}

TEST(SwappableFunction, ExchangeTakesEffectAndKeepsTheOriginalCallable) {
  objc::SwappableFunction<std::string(const std::string&)> resume("resume", [](const std::string& task) {
    return "resumed " + task;
  });
  EXPECT_EQ(resume("t1"), "resumed t1");
  auto original = std::make_shared<std::function<std::string(const std::string&)>>();
  *original = resume.exchange([original](const std::string& task) { return "notified; " + (*original)(task); });
  EXPECT_EQ(resume("t2"), "notified; resumed t2");
  EXPECT_EQ(resume.name(), "resume");
  // Exchanging back restores the original behaviour.
  resume.exchange(*original);
  EXPECT_EQ(resume("t3"), "resumed t3");
}

}  // namespace
}  // namespace rttest
