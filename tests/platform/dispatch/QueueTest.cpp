/*
 * Exercises the dispatch queues: serial order and exclusion, barriers on concurrent queues, a sync
 * onto the current queue raising, a sync to main from another thread, timers and timer sources
 * under a manual clock, and semaphore and group waits. The timer tests move the fixture's clock,
 * call settleTimers so the timer thread hands off what fell due, then sync the queue so those
 * blocks have run before checking. TimerSourceProbe records each handler call's merged fire count
 * under its mutex and can hold a call open. Set hold before the advance whose fire it should
 * catch, and release before waiting for the next call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ManualClockFixture.h"
#include "platform/core/Exception.h"

using namespace dispatch;

TEST(Queues, SerialQueueRunsInOrderOneAtATime) {
  auto q = createSerial("test.serial");
  std::vector<int> order;
  std::atomic<int> inside{0}, maxInside{0};
  for (int i = 0; i < 200; ++i)
    async(q, [&, i] {
      int now = ++inside;
      // On a serial queue only one block is ever inside, so this stays 1.
      maxInside = std::max(maxInside.load(), now);
      order.push_back(i);
      --inside;
    });
  // An empty sync queued behind the 200 blocks returns only after all of them have run, since the
  // queue is serial.
  ASSERT_TRUE(sync(q, [] {}));
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(maxInside, 1);
}

TEST(Queues, BarrierWaitsForEarlierBlocksAndHoldsLaterOnes) {
  auto q = createConcurrent("test.concurrent");
  std::atomic<int> before{0};
  // laterSawBarrier starts true; only a later block that finds the barrier unfinished clears it.
  std::atomic<bool> barrierSawAll{false}, laterSawBarrier{true};
  std::atomic<bool> barrierDone{false};
  for (int i = 0; i < 8; ++i)
    async(q, [&] {
      // The sleep keeps the earlier blocks running long enough that a barrier that did not wait
      // for them would see fewer than 8.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++before;
    });
  barrierAsync(q, [&] {
    barrierSawAll = before == 8;
    barrierDone = true;
  });
  // The group counts only the blocks queued after the barrier; those blocks are held until the
  // barrier is done.
  Group g;
  for (int i = 0; i < 8; ++i) {
    g.enter();
    async(q, [&] {
      if (!barrierDone) laterSawBarrier = false;
      g.leave();
    });
  }
  ASSERT_TRUE(g.wait());
  EXPECT_TRUE(barrierSawAll);
  EXPECT_TRUE(laterSawBarrier);
}

TEST(Queues, SyncOntoTheCurrentSerialQueueRaisesInsteadOfHanging) {
  ns::RunLoop::setMainThread();
  // Once setMainThread has run, the test thread owns the main queue, so a sync to main from it
  // raises instead of waiting on itself.
  EXPECT_THROW((void)sync(main(), [] {}), objc::Exception);
  auto q = createSerial("test.reentrant");
  bool raised = false;
  EXPECT_TRUE(sync(q, [&] {
    try {
      (void)sync(q, [] {});  // raises
    } catch (const objc::Exception&) {
      raised = true;
    }
  }));
  EXPECT_TRUE(raised);
  EXPECT_TRUE(isCurrent(main()));
}

TEST(Queues, SyncToMainFromAWorkerRunsOnMain) {
  ns::RunLoop::setMainThread();
  std::atomic<bool> onMain{false}, done{false};
  std::thread worker([&] {
    EXPECT_TRUE(sync(main(), [&] { onMain = ns::RunLoop::isMainThread(); }));
    done = true;
  });
  // The worker's sync waits for the main loop to run its block, so the loop must turn here before
  // the join; joining first would hang.
  ns::RunLoop::main()->runUntil([&] { return done.load(); });
  worker.join();
  EXPECT_TRUE(onMain);
}

TEST_F(ManualClockTest, AfterOnABackgroundQueueAndTimerSourcesFollowTheClock) {
  auto q = createSerial("test.timers");
  std::vector<std::string> events;
  std::mutex m;
  auto record = [&](std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  };
  after(5, q, [&] { record("after5"); });
  auto source = TimerSource::create(q);
  // The first fire is at 2 s, then one every 2 s.
  source->setTimer(2, 2);
  source->setEventHandler([&] { record("tick"); });
  source->resume();

  auto settle = [&](double s) {
    clock->advance(s);
    settleTimers();
    EXPECT_TRUE(sync(q, [] {}));
  };
  // The clock goes to 1, 2, 4 and 5 s: ticks at 2 and 4, then the after at 5, giving tick, tick,
  // after5.
  settle(1);
  EXPECT_TRUE(events.empty());
  settle(1);
  settle(2);
  settle(1);
  EXPECT_EQ(events, (std::vector<std::string>{"tick", "tick", "after5"}));
  // While suspended, the fires that fall due in the 10 s jump bring no call.
  source->suspend();
  settle(10);
  EXPECT_EQ(events.size(), 3u);
  bool cancelled = false;
  source->setCancelHandler([&] { cancelled = true; });
  source->cancel();
  ASSERT_TRUE(sync(q, [] {}));
  EXPECT_TRUE(cancelled);
}

// A timer source's handler on a concurrent queue, observed from the test thread: each call's
// merged fire count, how many calls ever ran at once, and a gate that can hold a call.
struct TimerSourceProbe {
  std::mutex m;
  std::condition_variable cv;
  std::vector<unsigned long> calls;
  int inside = 0, maxInside = 0;
  bool hold = false, held = false, cancelled = false, cancelAfterCall = false;

  void attach(const TimerSourceRef& source) {
    // A weak pointer keeps the handler stored in the source from owning the source.
    std::weak_ptr<TimerSource> weak = source;
    source->setEventHandler([this, weak] {
      std::unique_lock lock(m);
      maxInside = std::max(maxInside, ++inside);
      // getData is the number of fires this call stands for.
      calls.push_back(weak.lock()->getData());
      cv.notify_all();
      if (hold) {
        held = true;
        cv.notify_all();
        // A held call keeps inside at 1, so any overlapping call would push maxInside to 2.
        cv.wait(lock, [&] { return !hold; });
        held = false;
      }
      --inside;
      cv.notify_all();
    });
    source->setCancelHandler([this] {
      std::lock_guard lock(m);
      cancelled = true;
      // True when no call is running as the cancel handler runs.
      cancelAfterCall = inside == 0;
      cv.notify_all();
    });
  }
  // Waits (in real time, generously) until the condition holds with the lock held.
  bool until(const std::function<bool()>& pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), pred);
  }
  std::vector<unsigned long> snapshot() {
    std::lock_guard lock(m);
    return calls;
  }
  void release() {
    std::lock_guard lock(m);
    hold = false;
    cv.notify_all();
  }
};

TEST_F(ManualClockTest, ATimerSourceMergesOverdueFiresIntoOneCallAndNeverOverlapsItself) {
  auto q = createConcurrent("test.timer-source");
  TimerSourceProbe probe;
  auto source = TimerSource::create(q);
  source->setTimer(10, 10);
  probe.attach(source);
  source->resume();
  // Lets the clock jump, then waits until every call the jump queued has ended.
  auto jump = [&](double seconds) {
    clock->advance(seconds);
    settleTimers();
    // A barrier sync returns only after every block queued before it on the concurrent queue.
    EXPECT_TRUE(barrierSync(q, [] {}));
    probe.until([&] { return probe.inside == 0; });
  };

  jump(10);
  EXPECT_EQ(probe.snapshot(), (std::vector<unsigned long>{1}));
  // The deadlines at 20 s ... 110 s all passed in one jump: one call standing for ten fires,
  // then the source keeps its phase.
  jump(100);
  EXPECT_EQ(probe.snapshot(), (std::vector<unsigned long>{1, 10}));
  // At 115 s no deadline has passed; at 120 s one has, so the phase stays on multiples of 10.
  jump(5);
  EXPECT_EQ(probe.snapshot().size(), 2u);
  jump(5);
  EXPECT_EQ(probe.snapshot(), (std::vector<unsigned long>{1, 10, 1}));

  // Fires that fall due while a call runs wait for it and come as one call.
  {
    std::lock_guard lock(probe.m);
    probe.hold = true;
  }
  // Reaching 130 s starts a call that is held; the loop below reaches 160 s, so fires at 140, 150
  // and 160 wait and later come as one call of 3.
  clock->advance(10);
  settleTimers();
  ASSERT_TRUE(probe.until([&] { return probe.held; }));
  for (int i = 0; i < 3; ++i) {
    clock->advance(10);
    settleTimers();
  }
  EXPECT_EQ(probe.snapshot().size(), 4u);
  probe.release();
  ASSERT_TRUE(probe.until([&] { return probe.calls.size() == 5 && probe.inside == 0; }));
  EXPECT_EQ(probe.snapshot(), (std::vector<unsigned long>{1, 10, 1, 1, 3}));
  EXPECT_EQ(probe.maxInside, 1);

  // A cancel while a call runs and another fire waits: no further call, and the cancel handler
  // comes after the running one.
  {
    std::lock_guard lock(probe.m);
    probe.hold = true;
  }
  clock->advance(10);
  settleTimers();
  ASSERT_TRUE(probe.until([&] { return probe.held; }));
  // The fire at 180 s is pending when the cancel comes; only the held call at 170 s is recorded.
  clock->advance(10);
  settleTimers();
  source->cancel();
  EXPECT_TRUE(source->isCancelled());
  probe.release();
  ASSERT_TRUE(probe.until([&] { return probe.cancelled; }));
  jump(100);
  EXPECT_EQ(probe.snapshot(), (std::vector<unsigned long>{1, 10, 1, 1, 3, 1}));
  EXPECT_TRUE(probe.cancelAfterCall);
  EXPECT_EQ(probe.maxInside, 1);
}

TEST_F(ManualClockTest, SemaphoreAndGroupWaitsTimeOutOnTheManualClock) {
  Semaphore sem;
  std::atomic<bool> result{true};
  std::thread waiter([&] { result = sem.wait(3); });
  // result starts true and turns false only when the waiter's 3 s wait times out, which each
  // one-second advance brings closer.
  while (result) {
    clock->advance(1);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_FALSE(result);
  sem.signal();
  EXPECT_TRUE(sem.wait(0));

  auto group = std::make_shared<Group>();
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) groupAsync(group, global(), [&] { ++ran; });
  EXPECT_TRUE(group->wait());
  EXPECT_EQ(ran, 10);
  bool notified = false;
  group->notify(main(), [&] { notified = true; });
  // The notify block runs on the main queue, so the main loop has to turn for it.
  ns::RunLoop::main()->runUntil([&] { return notified; });
  EXPECT_TRUE(notified);
}
