// Work the exit drops tells whoever waits for it, and each stage of the exit keeps its share of
// the time. Every case ends a process, so each runs in a child of its own, which the test waits
// for within a bounded time: a waiter left waiting shows as a child that hung.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/BoundedThread.h"
#include "platform/core/ExitProducers.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"
#include "support/platform/BoundedChild.h"

using namespace dispatch;

namespace {

// The exit's whole wait in these cases: short, as only stuck threads use it up.
constexpr double kExitSeconds = 0.6;
// The exit's wait where a thread must end within a stage's share of it: a third of it is that
// share, which a loaded machine, and more so a sanitizer build, needs to wake the thread.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSharedExitSeconds = 15;
#else
constexpr double kSharedExitSeconds = 3;
#endif

// A gate a block waits at for ever (the process ends first): a worker stuck past the exit.
struct Stuck {
  std::promise<void> started;
  std::promise<void> never;
};

// Makes a worker stuck in a block of `queue`; returns once the block runs.
void stickAWorker(const QueueRef& queue) {
  auto* stuck = new Stuck;  // never freed: the stuck worker holds it until the process ends
  async(queue, [stuck] {
    stuck->started.set_value();
    stuck->never.get_future().wait();
  });
  stuck->started.get_future().wait();
}

// Waits until every worker of the pool is parked and no job is left: no block of an earlier
// queue is on its way any more.
bool poolAtRest() {
  return WorkerPool::shared().waitFor([](const WorkerPool::Stats& s) { return s.queued == 0 && s.idle == s.threads; },
                                      testing::kHangGuard);
}

// A sync (`barrier`: a barrier sync to a concurrent queue) asked while every worker the pool may
// have is busy with another queue, so its block waits in the pool's own queue as the exit stops
// the pool: no block of its queue runs, so it runs on the caller.
int syncQueuedInThePool(bool barrier) {
  for (int i = 0; i < WorkerPool::kMaxThreads; ++i) stickAWorker(global());
  auto queue = barrier ? createConcurrent("exit.queued-barrier") : createSerial("exit.queued-sync");
  std::thread::id ranOn;
  auto waiter = std::async(std::launch::async, [&] {
    const bool ran = barrier ? barrierSync(queue, [&] { ranOn = std::this_thread::get_id(); })
                             : sync(queue, [&] { ranOn = std::this_thread::get_id(); });
    return std::make_pair(ran, std::this_thread::get_id());
  });
  if (!WorkerPool::shared().waitFor([](const WorkerPool::Stats& s) { return s.queued == 1; }, testing::kHangGuard))
    return 2;
  core::endExitProducers(kExitSeconds);
  if (waiter.wait_for(std::chrono::duration<double>(testing::kHangGuard)) != std::future_status::ready) return 3;
  const auto [ran, caller] = waiter.get();
  if (!ran) return 4;
  return ranOn == caller ? 0 : 5;
}

// Runs `call` on a thread of its own; its answer, or -1 when it still waits at the hang guard.
int onAThread(std::function<int()> call) {
  auto answer = std::make_shared<std::promise<int>>();
  auto got = answer->get_future();
  std::thread([call = std::move(call), answer] { answer->set_value(call()); }).detach();
  if (got.wait_for(std::chrono::duration<double>(testing::kHangGuard)) != std::future_status::ready) return -1;
  return got.get();
}

struct Case {
  const char* name;
  std::function<int()> run;  // 0 when the case holds
};

std::vector<Case> cases() {
  return {
      {"a sync to a serial queue once the pool stopped runs on the caller",
       [] {
         auto queue = createSerial("exit.serial");
         if (!sync(queue, [] {})) return 2;  // the queue has run on a worker before
         if (!poolAtRest()) return 3;         // and its worker is done with it
         core::endExitProducers(kExitSeconds);
         const auto caller = std::this_thread::get_id();
         std::thread::id ranOn;
         const bool ran = sync(queue, [&] {
           ranOn = std::this_thread::get_id();
           if (!isCurrent(queue)) std::abort();
         });
         return ran && ranOn == caller ? 0 : 1;
       }},
      {"a barrier sync once the pool stopped runs on the caller",
       [] {
         auto queue = createConcurrent("exit.concurrent");
         core::endExitProducers(kExitSeconds);
         bool ranHere = false;
         const bool ran = barrierSync(queue, [&] { ranHere = true; });
         return ran && ranHere ? 0 : 1;
       }},
      {"a sync whose block waits in the pool's queue at the stop runs on the caller",
       [] { return syncQueuedInThePool(false); }},
      {"a barrier sync whose block waits in the pool's queue at the stop runs on the caller",
       [] { return syncQueuedInThePool(true); }},
      {"a sync behind a block stuck on a worker is let go unrun at the stop, and later ones too",
       [] {
         auto queue = createSerial("exit.stuck");
         stickAWorker(queue);
         std::promise<void> asked;
         auto waiter = std::async(std::launch::async, [&] {
           asked.set_value();
           return sync(queue, [] { std::abort(); }) ? 1 : 0;
         });
         asked.get_future().wait();
         core::endExitProducers(kExitSeconds);
         if (waiter.wait_for(std::chrono::duration<double>(testing::kHangGuard)) != std::future_status::ready) return 2;
         if (waiter.get() != 0) return 3;
         // Its block may still come: the queue's other blocks do not run beside it.
         return onAThread([&] { return sync(queue, [] { std::abort(); }) ? 4 : 0; });
       }},
      {"a plain sync on a concurrent queue does not wait for a barrier the stop left unrun",
       [] {
         auto queue = createConcurrent("exit.behind-barrier");
         stickAWorker(queue);
         bool barrierRan = false;
         barrierAsync(queue, [&] { barrierRan = true; });  // waits for the stuck block
         core::endExitProducers(kExitSeconds);
         bool ranHere = false;
         const bool ran = sync(queue, [&] { ranHere = true; });
         return ran && ranHere && !barrierRan ? 0 : 1;
       }},
      {"a group whose block was dropped is waited for no more",
       [] {
         auto group = std::make_shared<Group>();
         core::endExitProducers(kExitSeconds);
         bool ran = false;
         groupAsync(group, createSerial("exit.group"), [&] { ran = true; });
         groupAsync(group, global(), [&] { ran = true; });
         return !group->wait() && !ran ? 0 : 1;
       }},
      {"a group whose block the stopped pool dropped answers false while the exit still runs",
       [] {
         // A service stopped after the pool asks for a group's work and waits for it.
         auto group = std::make_shared<Group>();
         std::atomic<int> answer{-1};
         core::addJoinedExitProducer(
             [&] {
               groupAsync(group, global(), [] {});
               answer = group->wait() ? 1 : 0;
             },
             [](double) { return true; });
         core::endExitProducers(kExitSeconds);
         return answer.load();
       }},
      {"a group entered for a dropped block is waited for no more once the threads are gone",
       [] {
         auto group = std::make_shared<Group>();
         core::endExitProducers(kExitSeconds);
         group->enter();
         async(global(), [group] { group->leave(); });
         return !group->wait() ? 0 : 1;
       }},
      {"a semaphore a dropped block was to signal is waited for no more once the threads are gone",
       [] {
         core::endExitProducers(kExitSeconds);
         auto done = std::make_shared<Semaphore>(0);
         async(createSerial("exit.semaphore"), [done] { done->signal(); });
         const bool signalled = done->wait();
         // A lock is still a lock: a free one is taken.
         Semaphore lock(1);
         return !signalled && lock.wait() ? 0 : 1;
       }},
      {"a sync to the main queue from another thread is let go once the exit has the main thread",
       [] {
         ns::RunLoop::setMainThread();
         std::promise<void> asked;
         auto waiter = std::async(std::launch::async, [&] {
           asked.set_value();
           return sync(main(), [] { std::abort(); }) ? 1 : 0;
         });
         asked.get_future().wait();
         core::endExitProducers(kExitSeconds);
         if (waiter.wait_for(std::chrono::duration<double>(testing::kHangGuard)) != std::future_status::ready) return 2;
         if (waiter.get() != 0) return 3;
         return onAThread([] { return sync(main(), [] { std::abort(); }) ? 4 : 0; });
       }},
      {"a stuck worker leaves the services stage its share: the services' threads are joined",
       [] {
         stickAWorker(global());
         auto* gate = new std::promise<void>;
         auto* service = new core::BoundedThread([gate] { gate->get_future().wait(); });  // ends once stopped
         std::atomic<bool> joined{false};
         std::atomic<double> given{-1};
         core::addJoinedExitProducer([gate] { gate->set_value(); },
                                     [&, service](double seconds) {
                                       given = seconds;
                                       joined = service->joinFor(seconds);
                                       return joined.load();
                                     });
         const bool all = core::endExitProducers(kSharedExitSeconds);
         if (all) return 1;  // the stuck worker is not joined
         if (!(given > 0)) return 2;
         return joined ? 0 : 3;
       }},
  };
}

}  // namespace

TEST(ExitDrop, EveryWaiterOnDroppedWorkIsLetGo) {
  const std::string wanted = testing::childCase();
  if (!wanted.empty()) {
    for (const auto& c : cases())
      if (wanted == c.name) {
        std::fflush(nullptr);
        std::_Exit(c.run());
      }
    std::_Exit(99);
  }
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::runCaseInChild("ExitDrop.EveryWaiterOnDroppedWorkIsLetGo", c.name), 0);
  }
}
