// Hand-offs made inside a batch: they arrive in order once the batch closes, and a thread that
// blocks in a dispatch wait inside a batch gives the wake-ups it held back first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/HandOffBatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

using namespace dispatch;

namespace {

// Leaves a worker of the shared pool parked, so a hand-off to a queue wakes it rather than
// starting a new one.
void parkAWorker() {
  ASSERT_TRUE(sync(createSerial("test.park"), [] {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

TEST(HandOffBatch, HandOffsArriveInOrderAndWakeTheSleepingLoopWhenTheBatchCloses) {
  auto loop = ns::RunLoop::main();
  auto serial = createSerial("test.batch");
  std::vector<int> onMain, onQueue;
  std::atomic<bool> queueDone{false};
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the main loop sleeps by now
    HandOffBatch batch;
    for (int i = 0; i < 100; ++i) {
      loop->perform([&, i] { onMain.push_back(i); });
      async(serial, [&, i] {
        onQueue.push_back(i);
        if (i == 99) queueDone = true;
      });
    }
  });
  // One pass of the loop, sleeping until the performs come: only the batch's wake ends the sleep
  // before the limit.
  auto limit = core::Clock::current().now() + 5;
  while (onMain.size() < 100 && core::Clock::current().now() < limit) loop->runMode(ns::NSDefaultRunLoopMode, limit);
  producer.join();
  ASSERT_EQ(onMain.size(), 100u);
  EXPECT_LT(core::Clock::current().now(), limit);
  ASSERT_TRUE(loop->runUntil([&] { return queueDone.load(); }, 5));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(onMain[i], i);
    EXPECT_EQ(onQueue[i], i);
  }
}

TEST(HandOffBatch, WaitsInsideABatchGiveTheHeldWakesFirst) {
  struct Case {
    const char* name;
    std::function<bool()> handOffAndWait;
  } cases[] = {
      {"semaphore",
       [] {
         auto done = std::make_shared<Semaphore>();
         async(global(), [done] { done->signal(); });
         return done->wait(5);
       }},
      {"group",
       [] {
         auto group = std::make_shared<Group>();
         groupAsync(group, global(), [] {});
         return group->wait(5);
       }},
      {"sync",
       [] {
         bool ran = false;
         return sync(createSerial("test.batch.sync"), [&] { ran = true; }) && ran;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    parkAWorker();
    bool ok = false;
    std::thread waiter([&] {
      HandOffBatch batch;
      ok = c.handOffAndWait();
    });
    waiter.join();
    EXPECT_TRUE(ok);
  }
}
