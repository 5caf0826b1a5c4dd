#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Clock.h"

using namespace core;

TEST(ManualClock, WakesWaitersWhenItMovesPastTheirDeadline) {
  auto clock = std::make_shared<ManualClock>();
  Clock::setCurrent(clock);
  Condition cond;
  std::atomic<bool> timedOut{false};
  std::thread waiter([&] {
    std::unique_lock lock(cond.mutex());
    double deadline = clock->now() + 5;
    while (clock->now() < deadline) cond.waitUntil(lock, deadline);
    timedOut = true;
  });
  clock->advance(2);
  EXPECT_FALSE(timedOut);
  // Keep nudging until the waiter saw the deadline pass; the clock, not real time, decides.
  while (!timedOut) {
    clock->advance(3);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_GE(clock->now(), 5.0);
  double wall = clock->wallTime();
  clock->setWallTime(1000);
  EXPECT_DOUBLE_EQ(clock->wallTime(), 1000);
  EXPECT_GT(wall, 1000);
  Clock::setCurrent(Clock::real());
}

TEST(ManualClock, SwappingClocksWakesWaitersOfTheOldOne) {
  auto first = std::make_shared<ManualClock>();
  Clock::setCurrent(first);
  Condition cond;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    std::unique_lock lock(cond.mutex());
    // Waits for 5 s of whichever clock is current, re-reading it after every wake.
    double start = Clock::current().now();
    Clock* seen = &Clock::current();
    while (Clock::current().now() < start + 5) {
      cond.waitUntil(lock, start + 5);
      if (&Clock::current() != seen) {
        seen = &Clock::current();
        start = seen->now();
      }
    }
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block on the first clock
  auto second = std::make_shared<ManualClock>();
  Clock::setCurrent(second);
  while (!done) {
    second->advance(1);
    std::this_thread::yield();
  }
  waiter.join();
  Clock::setCurrent(Clock::real());
}
