#include <gtest/gtest.h>

#include <thread>

#include "ManualClockFixture.h"

using namespace ns;

TEST_F(ManualClockTest, TimersAndAfterFireInDeadlineOrderWithoutRealSleep) {
  std::vector<std::string> fired;
  auto loop = RunLoop::main();
  auto t3 = Timer::scheduledTimer(3, false, [&](auto&) { fired.push_back("timer3"); });
  dispatch::after(1, dispatch::main(), [&] { fired.push_back("after1"); });
  auto t2 = Timer::scheduledTimer(2, true, [&](auto&) { fired.push_back("repeat2"); });
  loop->perform([&] { fired.push_back("perform"); });

  advance(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"perform"}));
  advance(1);
  advance(1);
  advance(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"perform", "after1", "repeat2", "timer3"}));
  EXPECT_FALSE(t3->isValid());
  // A big jump fires a repeating timer once and keeps its phase.
  advance(10);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), "repeat2"), 2);
  EXPECT_DOUBLE_EQ(t2->fireDate(), 14);
  t2->invalidate();
  advance(10);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), "repeat2"), 2);
}

TEST_F(ManualClockTest, PerformsFromOtherThreadsArriveInOrderOnMain) {
  std::vector<int> seen;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) RunLoop::main()->perform([&, i] { seen.push_back(i); });
  });
  producer.join();
  EXPECT_TRUE(RunLoop::main()->runUntil([&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(ManualClockTest, ModesKeepTrackingOnlyWorkOutOfTheDefaultMode) {
  auto loop = RunLoop::main();
  int tracking = 0, common = 0;
  loop->perform([&] { ++tracking; }, {UITrackingRunLoopMode});
  loop->perform([&] { ++common; });
  loop->runUntilIdle();  // default mode
  EXPECT_EQ(common, 1);
  EXPECT_EQ(tracking, 0);
  loop->runMode(UITrackingRunLoopMode, clock->now());
  EXPECT_EQ(tracking, 1);
}

TEST(RunLoopThreads, EveryThreadHasItsOwnLoopThatStops) {
  std::shared_ptr<RunLoop> worker;
  std::atomic<bool> ran{false};
  std::thread t([&] {
    worker = RunLoop::current();
    EXPECT_NE(worker, RunLoop::main());
    worker->perform([&] {
      ran = true;
      RunLoop::current()->stop();
    });
    worker->run();
  });
  t.join();
  EXPECT_TRUE(ran);
}

// A page closed while its thread sets a timer: the thread schedules while another thread
// invalidates, in no set order. Whichever comes first, the timer stays invalid and does not fire (the
// thread sanitizer checks that the two never touch the timer's loop unguarded).
TEST(RunLoopThreads, ATimerInvalidatedWhileItsThreadSchedulesItStaysInvalid) {
  constexpr int kTimers = 200;
  std::vector<std::shared_ptr<Timer>> timers;
  std::atomic<int> fired{0};
  for (int i = 0; i < kTimers; ++i) timers.push_back(Timer::timer(0, false, [&](auto&) { ++fired; }));
  std::atomic<bool> go{false};
  std::thread scheduler([&] {
    while (!go.load(std::memory_order_relaxed)) std::this_thread::yield();
    auto loop = RunLoop::current();
    for (auto& t : timers) loop->addTimer(t, NSDefaultRunLoopMode);
    loop->runUntilIdle();
  });
  go.store(true, std::memory_order_relaxed);
  for (auto& t : timers) t->invalidate();
  scheduler.join();
  for (auto& t : timers) EXPECT_FALSE(t->isValid());
  EXPECT_EQ(fired, 0);
}
