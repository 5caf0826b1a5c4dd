#include "platform/dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

// Waits until every worker of `p` is parked and has looked at the clock since it last moved:
// whoever was to leave by now has left.
void waitUntilSettled(WorkerPool& p) {
  const double now = core::Clock::current().now();
  ASSERT_TRUE(p.waitFor(
      [now](const WorkerPool::Stats& s) {
        return s.queued == 0 && s.idle == s.threads && s.lookedAt >= now - core::Clock::kTolerance;
      },
      kGuardSeconds))
      << "threads " << p.stats().threads << ", parked " << p.stats().idle;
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

  // Counted once every worker has seen the new time: one that left a moment late is seen too.
  advance(WorkerPool::kIdleSeconds - 1);
  waitUntilSettled(pool());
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

// After a burst, a steady trickle of jobs is served by the worker that parked last, so the
// others reach their idle time and leave: the pool is back at its floor one idle time later,
// however long the trickle lasts.
TEST_F(WorkerPoolIdle, ATrickleAfterABurstLetsThePoolReturnToItsFloor) {
  WorkerPool own;
  constexpr int kBurst = 40;
  Meeting meeting(kBurst);
  Group done;
  for (int i = 0; i < kBurst; ++i) own.submit(meeting.member(done));
  ASSERT_TRUE(meeting.waitAllStarted());
  meeting.release();
  ASSERT_TRUE(done.wait());
  waitUntilSettled(own);
  ASSERT_EQ(own.stats().threads, kBurst);

  // One job every 0.2 s for three idle times.
  for (int step = 0; step < 15 * WorkerPool::kIdleSeconds; ++step) {
    Group one;
    one.enter();
    own.submit([&one] { one.leave(); });
    ASSERT_TRUE(one.wait());
    waitUntilSettled(own);
    advance(0.2);
  }
  waitUntilSettled(own);
  EXPECT_EQ(own.stats().threads, WorkerPool::kFloorThreads);
}

namespace {

// Starts workers as the pool does, or refuses as a process out of threads does.
struct Starter {
  std::atomic<bool> refuse{false};
  std::atomic<int> live{0};  // workers whose thread has not returned yet

  WorkerPool::ThreadStarter starter() {
    return [this](std::function<void()> body) {
      if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++live;
      return std::thread([this, body = std::move(body)] {
        body();
        --live;
      });
    };
  }
};

}  // namespace

// A thread that cannot be started is not counted: the job waits, and the next worker takes it.
TEST(WorkerPool, AThreadThatFailsToStartIsNotCounted) {
  Starter start;
  WorkerPool own(start.starter());
  start.refuse = true;
  Group done;
  done.enter();
  own.submit([&done] { done.leave(); });
  EXPECT_EQ(own.stats().threads, 0);
  EXPECT_EQ(own.stats().queued, 1u);

  start.refuse = false;
  done.enter();
  own.submit([&done] { done.leave(); });
  EXPECT_TRUE(done.wait(kGuardSeconds));
  EXPECT_TRUE(own.waitFor([](const WorkerPool::Stats& s) { return s.threads == 1 && s.idle == 1; }, kGuardSeconds));
}

// Parked workers (at the floor, they would stay for ever) go at once when the pool stops, and
// are gone (joined) once join returns.
TEST(WorkerPool, AStoppedPoolLetsItsParkedWorkersGo) {
  Starter start;
  WorkerPool own(start.starter());
  Meeting meeting(WorkerPool::kFloorThreads);
  Group warm;
  for (int i = 0; i < WorkerPool::kFloorThreads; ++i) own.submit(meeting.member(warm));
  ASSERT_TRUE(meeting.waitAllStarted());
  meeting.release();
  ASSERT_TRUE(warm.wait(kGuardSeconds));
  ASSERT_TRUE(own.waitFor([](const WorkerPool::Stats& s) { return s.idle == WorkerPool::kFloorThreads; }, kGuardSeconds));

  own.stop();
  EXPECT_TRUE(own.join(kGuardSeconds));
  EXPECT_EQ(own.stats().threads, 0);
  EXPECT_EQ(start.live, 0) << "a worker still runs after join";
}

// A stopped pool lets the job under way finish and drops the jobs no worker took and those that
// come later: destroyed, never run.
TEST(WorkerPool, AStoppedPoolFinishesTheRunningJobAndDropsTheRest) {
  Starter start;
  WorkerPool own(start.starter());
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, letGo = false, finished = false;
  own.submit([&] {
    std::unique_lock lock(mutex);
    running = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)), [&] { return letGo; });
    finished = true;
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(static_cast<int>(kGuardSeconds)), [&] { return running; }));
  }
  // No thread for it: it waits in the queue.
  start.refuse = true;
  std::atomic<int> ran{0};
  auto queuedToken = std::make_shared<int>(0), laterToken = std::make_shared<int>(0);
  std::weak_ptr<int> queued = queuedToken, later = laterToken;
  own.submit([&ran, t = std::move(queuedToken)] { ++ran; });
  ASSERT_EQ(own.stats().queued, 1u);

  own.stop();
  own.submit([&ran, t = std::move(laterToken)] { ++ran; });
  EXPECT_TRUE(queued.expired()) << "the queued job is kept";
  EXPECT_TRUE(later.expired()) << "a job submitted after the stop is kept";
  {
    std::lock_guard lock(mutex);
    letGo = true;
    changed.notify_all();
  }
  EXPECT_TRUE(own.join(kGuardSeconds));
  EXPECT_TRUE(finished);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(start.live, 0);
}

// A dropped job's owner hears of the drop before the job is destroyed: destroying it may wake a
// caller waiting for it, who must find the owner's counts cleared already. Both ways a job is
// dropped: queued when the pool stops, and submitted after.
TEST(WorkerPool, ADroppedJobsOwnerIsToldBeforeTheJobGoes) {
  // Rides in the job and notes, as the job is destroyed, whether its owner had been told.
  struct Witness {
    std::shared_ptr<bool> told = std::make_shared<bool>(false);
    std::shared_ptr<bool> toldBeforeGone = std::make_shared<bool>(false);
    ~Witness() { *toldBeforeGone = *told; }
  };
  for (const bool queuedAtStop : {true, false}) {
    SCOPED_TRACE(queuedAtStop ? "queued at the stop" : "submitted after the stop");
    Starter start;
    start.refuse = true;  // no worker: a job submitted before the stop waits in the queue
    WorkerPool own(start.starter());
    auto witness = std::make_shared<Witness>();
    const auto told = witness->told, toldBeforeGone = witness->toldBeforeGone;
    if (!queuedAtStop) own.stop();
    own.submit([witness = std::move(witness)] {}, [told] { *told = true; });
    if (queuedAtStop) {
      ASSERT_EQ(own.stats().queued, 1u);
      own.stop();
    }
    EXPECT_TRUE(*told);
    EXPECT_TRUE(*toldBeforeGone) << "the job was destroyed before its owner was told";
  }
}
