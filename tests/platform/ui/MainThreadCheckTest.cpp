// Test builds keep the UI's main-thread checks: a view changed from a worker thread ends the
// process with a message naming the place, so no test can pass while doing it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"

TEST(MainThreadCheckDeathTest, AViewChangedFromAWorkerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 10, 10));
        auto child = std::make_shared<ui::View>(cg::Rect(0, 0, 5, 5));
        std::thread([&] { parent->addSubview(child); }).join();
      },
      "UI called off the main thread at .*View.cpp");
}
