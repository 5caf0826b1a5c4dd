#include "platform/dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ManualClockFixture.h"

using namespace dispatch;

namespace {

// Real-time bound on every wait below, so a fault fails the test instead of hanging it.
constexpr double kGuardSeconds = 20;

WorkerPool& pool() { return WorkerPool::shared(); }

// Waits until every worker is parked and no job is left.
void waitUntilAllParked() {
  ASSERT_TRUE(pool().waitFor([](const WorkerPool::Stats& s) { return s.queued == 0 && s.idle == s.threads; },
                             kGuardSeconds));
}

// Blocks that each wait until `expected` of them have started, then until they are released.
struct Meeting {
  explicit Meeting(int expected) : expected(expected) {}
  const int expected;
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int met = 0;
  bool released = false;

  Block member(Group& done) {
    done.enter();
    return [this, &done] {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      if (changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)),
                           [&] { return started >= expected; }))
        ++met;
      changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)), [&] { return released; });
      lock.unlock();
      done.leave();
    };
  }
  bool waitAllStarted() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)),
                            [&] { return started >= expected; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

}  // namespace

// Up to the cap, blocks that wait for each other all get a worker, also when the burst arrives
// while workers are parked (each parked worker takes one). The next block waits in the pool's
// queue until one of them ends.
TEST(WorkerPool, BlocksThatWaitForEachOtherAllRunUpToTheCapAndTheNextWaitsForAWorker) {
  auto q = createConcurrent("test.cap");
  // Leave some workers parked.
  Group warm;
  for (int i = 0; i < 4; ++i) {
    warm.enter();
    async(q, [&warm] { warm.leave(); });
  }
  ASSERT_TRUE(warm.wait());
  waitUntilAllParked();

  Meeting meeting(WorkerPool::kMaxThreads);
  Group done;
  for (int i = 0; i < WorkerPool::kMaxThreads; ++i) async(q, meeting.member(done));
  ASSERT_TRUE(meeting.waitAllStarted());
  EXPECT_EQ(pool().stats().threads, WorkerPool::kMaxThreads);

  std::atomic<bool> extraRan{false};
  Group extra;
  extra.enter();
  async(q, [&] {
    extraRan = true;
    extra.leave();
  });
  // It waits: no worker is free and none is added past the cap.
  EXPECT_TRUE(pool().waitFor([](const WorkerPool::Stats& s) { return s.queued == 1; }, kGuardSeconds));
  EXPECT_FALSE(extraRan);
  EXPECT_EQ(pool().stats().threads, WorkerPool::kMaxThreads);

  meeting.release();
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(extra.wait());
  EXPECT_EQ(meeting.met, WorkerPool::kMaxThreads);
  EXPECT_TRUE(extraRan);
}

class WorkerPoolIdle : public ManualClockTest {};

// After a burst the workers above the floor leave once they have been idle for the idle time
// of the platform clock, and not before.
TEST_F(WorkerPoolIdle, WorkersAboveTheFloorLeaveAfterTheIdleTime) {
  auto q = createConcurrent("test.idle");
  // More blocks than workers, so every worker parked under an earlier clock takes one and parks
  // again on this test's clock.
  const int kBurst = std::min(WorkerPool::kMaxThreads, std::max(40, pool().stats().threads + 8));
  Meeting meeting(kBurst);
  Group done;
  for (int i = 0; i < kBurst; ++i) async(q, meeting.member(done));
  ASSERT_TRUE(meeting.waitAllStarted());
  meeting.release();
  ASSERT_TRUE(done.wait());
  waitUntilAllParked();
  ASSERT_GE(pool().stats().threads, kBurst);

  advance(WorkerPool::kIdleSeconds - 1);
  EXPECT_GE(pool().stats().threads, kBurst);

  advance(1);
  EXPECT_TRUE(pool().waitFor(
      [](const WorkerPool::Stats& s) { return s.threads == WorkerPool::kFloorThreads && s.idle == s.threads; },
      kGuardSeconds))
      << "threads left: " << pool().stats().threads;

  // The floor stays however long it idles, and the pool grows again when asked.
  advance(WorkerPool::kIdleSeconds * 10);
  EXPECT_EQ(pool().stats().threads, WorkerPool::kFloorThreads);
  Meeting again(8);
  Group doneAgain;
  for (int i = 0; i < 8; ++i) async(q, again.member(doneAgain));
  ASSERT_TRUE(again.waitAllStarted());
  again.release();
  ASSERT_TRUE(doneAgain.wait());
  EXPECT_EQ(again.met, 8);
}

// A queue of limited width never runs more of its blocks at once than its width, and leaves the
// rest of the pool to other queues.
TEST(WorkerPool, AQueueOfLimitedWidthRunsThatManyAtOnce) {
  constexpr int kWidth = 3;
  auto narrow = createConcurrent("test.narrow", kWidth);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  bool open = false;
  Group done;
  for (int i = 0; i < 12; ++i) {
    done.enter();
    async(narrow, [&] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)), [&] { return open; });
      --running;
      lock.unlock();
      done.leave();
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)),
                                 [&] { return running == kWidth; }));
  }
  // Another queue's block still runs while the narrow queue is full.
  Group other;
  other.enter();
  async(createConcurrent("test.other"), [&] { other.leave(); });
  EXPECT_TRUE(other.wait(kGuardSeconds));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(running, kWidth);
    open = true;
    changed.notify_all();
  }
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(most, kWidth);
}
