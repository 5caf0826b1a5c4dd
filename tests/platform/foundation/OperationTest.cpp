/*
 * Exercises OperationQueue scheduling. A limit of one concurrent operation holds a second
 * operation back while an asynchronous one runs, and a dependency orders work on an unlimited
 * queue. A cancelled operation finishes without running yet still fires its completion block, and
 * the main queue runs work on the main thread. It also checks that a run-loop thread serves
 * performed blocks off the main thread. A child process checks that an operation dropped at exit
 * ends cancelled, so whoever waits for it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/ExitProducers.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Thread.h"
#include "support/platform/BoundedChild.h"

using namespace ns;

namespace {
// Finishes only when told, like an operation waiting for a network answer.
class ManualOperation : public Operation {
 public:
  // Being asynchronous, the operation stays executing after start returns, and only finish ends
  // it, so the test can hold the queue's single slot for as long as it likes.
  bool isAsynchronous() const override { return true; }
  void start() override {
    // A cancelled operation still has to reach finished, or its queue and anyone waiting on it
    // would never return.
    if (isCancelled()) {
      setFinished(true);
      return;
    }
    setExecuting(true);
    started = true;
  }
  void finish() {
    setExecuting(false);
    setFinished(true);
  }
  // Set after setExecuting(true), so seeing it true means the queue has already marked the
  // operation as executing.
  std::atomic<bool> started{false};
};
}  // namespace

TEST(OperationQueue, LimitsConcurrencyAndHonoursDependencies) {
  auto queue = std::make_shared<OperationQueue>();
  queue->setMaxConcurrentOperationCount(1);
  auto first = std::make_shared<ManualOperation>();
  auto second = BlockOperation::blockOperation([] {});
  std::vector<std::string> keys;
  std::mutex m;
  first->addStateObserver([&](const std::string& k) {
    std::lock_guard lock(m);
    keys.push_back(k);
  });
  queue->addOperation(first);
  queue->addOperation(second);
  while (!first->started) std::this_thread::yield();
  EXPECT_FALSE(second->isExecuting() || second->isFinished());  // the slot is taken
  first->finish();
  second->waitUntilFinished();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->operationCount(), 0u);
  // Three state changes of first, in order: executing set in start, then executing cleared and
  // finished set in finish.
  EXPECT_EQ(keys, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));

  auto a = BlockOperation::blockOperation([] {});
  std::atomic<bool> aDoneFirst{false};
  auto b = BlockOperation::blockOperation([&] { aDoneFirst = a->isFinished(); });
  // b is added to the queue before a, so only the dependency, not the order of adding, can make b
  // wait for a.
  b->addDependency(a);
  auto parallel = std::make_shared<OperationQueue>();
  parallel->addOperation(b);
  parallel->addOperation(a);
  parallel->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(aDoneFirst);
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunningAndMainQueueRunsOnMain) {
  auto queue = std::make_shared<OperationQueue>();
  // Suspending first keeps op from starting, so cancelAllOperations reaches it before it could
  // run.
  queue->setSuspended(true);
  std::atomic<bool> ran{false};
  auto op = BlockOperation::blockOperation([&] { ran = true; });
  std::atomic<bool> completed{false};
  op->setCompletionBlock([&] { completed = true; });
  queue->addOperation(op);
  queue->cancelAllOperations();
  queue->setSuspended(false);
  op->waitUntilFinished();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(op->isCancelled());
  while (!completed) std::this_thread::yield();

  bool onMain = false;
  OperationQueue::mainQueue()->addOperationWithBlock([&] { onMain = RunLoop::isMainThread(); });
  // The main-queue block runs only while the main run loop is driven, so the test drives it until
  // the flag flips.
  RunLoop::main()->runUntil([&] { return onMain; });
  EXPECT_TRUE(onMain);
}

TEST(Thread, RunLoopThreadServesPerformedWork) {
  auto t = Thread::runLoopThread("test.network");
  std::atomic<int> done{0};
  std::atomic<bool> offMain{true};
  for (int i = 0; i < 5; ++i)
    t->perform([&] {
      if (RunLoop::isMainThread()) offMain = false;
      ++done;
    });
  while (done < 5) std::this_thread::yield();
  EXPECT_TRUE(offMain);
  // After serving all five blocks the thread still reports executing: its run loop stays up,
  // waiting for more work.
  EXPECT_TRUE(t->isExecuting());
}

// An operation whose block the exit's stopped pool drops ends as a cancelled one, unrun: whoever
// waits for it (or for its queue) goes on. Run in a child: the exit ends that process's threads.
TEST(OperationQueue, AnOperationDroppedAtTheExitEndsUnrunAndItsWaitersGoOn) {
  // Taken only when this binary runs as the named child case. The parent takes the other branch
  // and checks the child's exit status.
  if (testing::childCase() == "dropped operation") {
    // From here on the test expects the queue's block to be dropped instead of run.
    core::endExitProducers(0.6);
    auto queue = std::make_shared<ns::OperationQueue>();
    bool ran = false;
    auto op = ns::BlockOperation::blockOperation([&] { ran = true; });
    queue->addOperation(op);
    op->waitUntilFinished();
    queue->waitUntilAllOperationsAreFinished();
    // _Exit skips destructors and exit handlers, so the status alone reports the result: 0 when op
    // ended unrun, cancelled and finished.
    std::_Exit(!ran && op->isCancelled() && op->isFinished() ? 0 : 1);
  }
  EXPECT_EQ(testing::runCaseInChild("OperationQueue.AnOperationDroppedAtTheExitEndsUnrunAndItsWaitersGoOn",
                                    "dropped operation"),
            0);
}
