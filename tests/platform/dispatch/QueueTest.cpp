#include <gtest/gtest.h>

#include <atomic>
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
      maxInside = std::max(maxInside.load(), now);
      order.push_back(i);
      --inside;
    });
  sync(q, [] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(maxInside, 1);
}

TEST(Queues, BarrierWaitsForEarlierBlocksAndHoldsLaterOnes) {
  auto q = createConcurrent("test.concurrent");
  std::atomic<int> before{0};
  std::atomic<bool> barrierSawAll{false}, laterSawBarrier{true};
  std::atomic<bool> barrierDone{false};
  for (int i = 0; i < 8; ++i)
    async(q, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++before;
    });
  barrierAsync(q, [&] {
    barrierSawAll = before == 8;
    barrierDone = true;
  });
  Group g;
  for (int i = 0; i < 8; ++i) {
    g.enter();
    async(q, [&] {
      if (!barrierDone) laterSawBarrier = false;
      g.leave();
    });
  }
  g.wait();
  EXPECT_TRUE(barrierSawAll);
  EXPECT_TRUE(laterSawBarrier);
}

TEST(Queues, SyncOntoTheCurrentSerialQueueRaisesInsteadOfHanging) {
  ns::RunLoop::setMainThread();
  EXPECT_THROW(sync(main(), [] {}), objc::Exception);
  auto q = createSerial("test.reentrant");
  bool raised = false;
  sync(q, [&] {
    try {
      sync(q, [] {});
    } catch (const objc::Exception&) {
      raised = true;
    }
  });
  EXPECT_TRUE(raised);
  EXPECT_TRUE(isCurrent(main()));
}

TEST(Queues, SyncToMainFromAWorkerRunsOnMain) {
  ns::RunLoop::setMainThread();
  std::atomic<bool> onMain{false}, done{false};
  std::thread worker([&] {
    sync(main(), [&] { onMain = ns::RunLoop::isMainThread(); });
    done = true;
  });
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
  source->setTimer(2, 2);
  source->setEventHandler([&] { record("tick"); });
  source->resume();

  auto settle = [&](double s) {
    clock->advance(s);
    settleTimers();
    sync(q, [] {});
  };
  settle(1);
  EXPECT_TRUE(events.empty());
  settle(1);
  settle(2);
  settle(1);
  EXPECT_EQ(events, (std::vector<std::string>{"tick", "tick", "after5"}));
  source->suspend();
  settle(10);
  EXPECT_EQ(events.size(), 3u);
  bool cancelled = false;
  source->setCancelHandler([&] { cancelled = true; });
  source->cancel();
  sync(q, [] {});
  EXPECT_TRUE(cancelled);
}

TEST_F(ManualClockTest, SemaphoreAndGroupWaitsTimeOutOnTheManualClock) {
  Semaphore sem;
  std::atomic<bool> result{true};
  std::thread waiter([&] { result = sem.wait(3); });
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
  ns::RunLoop::main()->runUntil([&] { return notified; });
  EXPECT_TRUE(notified);
}
