/*
 * Operation keeps cancelled, executing and finished as atomics and tells its state observers of
 * each change by key name ("isReady", "isExecuting", "isFinished", "isCancelled"); OperationQueue
 * listens for those keys to start operations and to drop finished ones. The queue's pump picks
 * ready or cancelled operations up to the concurrency limit, records them in running_ and
 * dispatches start() onto the main, underlying or global dispatch queue. When an operation reports
 * "isFinished", the queue removes it, wakes waitUntilAllOperationsAreFinished and pumps again.
 * waitUntilFinished returns only after the operation's observers, the queue among them, have heard
 * the finish.
 */
#include "platform/foundation/Operation.h"

#include <algorithm>

#include "platform/dispatch/RunLoop.h"

namespace ns {

namespace {
// Set around each start() the queue dispatches, so currentQueue() called inside main() gives the
// queue running it.
thread_local OperationQueue* tCurrentOperationQueue = nullptr;
}

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::notify(const std::string& key) {
  // Observers are copied and called outside the lock, so one may add or remove observers or call
  // other locked members of this operation without deadlock.
  std::vector<StateObserver> copy;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, o] : observers_) copy.push_back(o);
  }
  for (auto& o : copy) o(key);
}

int Operation::addStateObserver(StateObserver observer) {
  std::lock_guard lock(mutex_);
  int token = nextObserver_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void Operation::removeStateObserver(int token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

bool Operation::isReady() const {
  std::lock_guard lock(mutex_);
  // Ready only when every dependency has finished, cancelled ones included once they finish; with
  // no dependencies it is ready at once.
  for (auto& d : dependencies_)
    if (!d->isFinished()) return false;
  return true;
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
  // A null operation and a dependency on itself are ignored, as is a duplicate below.
  if (!op || op.get() == this) return;
  {
    std::lock_guard lock(mutex_);
    if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
    dependencies_.push_back(op);
  }
  // A queue holding this operation hears "isReady" and pumps again.
  notify("isReady");
}

void Operation::removeDependency(const std::shared_ptr<Operation>& op) {
  {
    std::lock_guard lock(mutex_);
    std::erase(dependencies_, op);
  }
  notify("isReady");
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(block);
}

void Operation::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

std::string Operation::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void Operation::cancel() {
  // The exchange lets only the first call notify; cancelling does not stop a running main(), it
  // makes a later start() finish without running it.
  if (cancelled_.exchange(true)) return;
  notify("isCancelled");
  notify("isReady");
}

void Operation::start() {
  // An operation already running or finished is left alone, so a second start does nothing.
  if (finished_ || executing_) return;
  if (cancelled_) {
    setFinished(true);
    return;
  }
  setExecuting(true);
  // main() runs on the calling thread; executing and finished change only after it returns.
  main();
  setExecuting(false);
  setFinished(true);
}

void Operation::setExecuting(bool executing) {
  // Observers hear only real changes.
  if (executing_.exchange(executing) == executing) return;
  notify("isExecuting");
}

void Operation::setFinished(bool finished) {
  if (finished_.exchange(finished) == finished) return;
  std::function<void()> completion;
  // The completion block is moved out, so it runs at most once.
  if (finished) {
    std::lock_guard lock(mutex_);
    completion = std::move(completion_);
  }
  notify("isFinished");
  if (finished) {
    // The waiters go on once the observers have heard: the queue no longer counts the operation.
    {
      std::lock_guard lock(finishedCond_.mutex());
      // Set under the condition's mutex so a waiter between its check and its wait cannot miss the
      // notify.
      finishTold_ = true;
    }
    finishedCond_.notifyAll();
  }
  // Runs asynchronously on the global queue, after observers and waiters have been told.
  if (completion) dispatch::async(dispatch::global(), std::move(completion));
}

void Operation::droppedUnstarted() {
  // Reached when a dispatched start block is destroyed without running; cancelling and finishing
  // lets the queue drop the operation like any finished one.
  if (finished_ || executing_) return;
  cancel();
  setFinished(true);
}

void Operation::waitUntilFinished() {
  // Loops until finishTold_ is set, so only the flag ends the wait, not a wakeup.
  std::unique_lock lock(finishedCond_.mutex());
  while (!finishTold_) finishedCond_.waitUntil(lock, core::Condition::kForever, 0.05);
}

std::shared_ptr<BlockOperation> BlockOperation::blockOperation(std::function<void()> block) {
  auto op = std::make_shared<BlockOperation>();
  op->addExecutionBlock(std::move(block));
  return op;
}

void BlockOperation::addExecutionBlock(std::function<void()> block) {
  // Empty blocks are dropped so main() can call each without a check.
  if (block) blocks_.push_back(std::move(block));
}

void BlockOperation::main() {
  // Blocks run one after another on the starting thread, in the order added.
  for (auto& b : blocks_) b();
}

// ---------------------------------------------------------------------------------------------

OperationQueue::OperationQueue() : OperationQueue(false) {}
OperationQueue::OperationQueue(bool main) : main_(main) {
  // The main queue stays at one operation at a time; setMaxConcurrentOperationCount leaves it
  // unchanged.
  if (main_) maxConcurrent_ = 1;
}
OperationQueue::~OperationQueue() = default;

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
  // Allocated once and never freed, so the main queue is never destroyed.
  static auto* q = new std::shared_ptr<OperationQueue>(new OperationQueue(true));
  return *q;
}

std::shared_ptr<OperationQueue> OperationQueue::currentQueue() {
  // Inside a queued operation, the queue that dispatched it; otherwise the main queue on the main
  // thread and null elsewhere.
  if (tCurrentOperationQueue) return tCurrentOperationQueue->sharedFromThis<OperationQueue>();
  if (RunLoop::isMainThread()) return mainQueue();
  return nullptr;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& op) {
  if (!op) return;
  // Observers hold the queue weakly, so an operation or dependency outliving the queue does not
  // keep it alive and its later notifications do nothing.
  std::weak_ptr<OperationQueue> weak = sharedFromThis<OperationQueue>();
  // Only dependencies present now are observed; each one's finish makes the queue pump so this
  // operation can start.
  for (auto& dep : op->dependencies())
    dep->addStateObserver([weak](const std::string& key) {
      if (key != "isFinished") return;
      if (auto q = weak.lock()) q->pump();
    });
  // The operation is captured by raw pointer because a shared one in its own observer would make
  // it own itself; the queue's reference is found in ops_ instead, and nothing happens if it is
  // gone.
  op->addStateObserver([weak, raw = op.get()](const std::string& key) {
    if (key != "isFinished" && key != "isReady") return;
    auto q = weak.lock();
    if (!q) return;
    if (key == "isFinished") {
      std::shared_ptr<Operation> found;
      {
        std::lock_guard lock(q->mutex_);
        for (auto& o : q->ops_)
          if (o.get() == raw) found = o;
      }
      if (found) q->finished(found);
    } else {
      q->pump();
    }
  });
  {
    std::lock_guard lock(mutex_);
    ops_.push_back(op);
  }
  pump();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) { addOperation(BlockOperation::blockOperation(std::move(block))); }

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mutex_);
  return ops_.size();
}

void OperationQueue::cancelAllOperations() {
  // Cancelled operations not yet started become candidates in pump, which starts them so start()
  // finishes them without running main().
  for (auto& op : operations()) op->cancel();
  pump();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(idle_.mutex());
  for (;;) {
    {
      std::lock_guard l(mutex_);
      // ops_ is checked while holding idle_'s mutex, and finished() takes that mutex after
      // erasing, so an erase and notify cannot fall between this check and the wait.
      if (ops_.empty()) return;
    }
    idle_.waitUntil(lock, core::Condition::kForever, 0.05);
  }
}

void OperationQueue::setMaxConcurrentOperationCount(long count) {
  {
    std::lock_guard lock(mutex_);
    // Ignored on the main queue.
    if (!main_) maxConcurrent_ = count;
  }
  pump();
}

long OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(mutex_);
  return maxConcurrent_;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
  }
  pump();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void OperationQueue::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

std::string OperationQueue::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void OperationQueue::setUnderlyingQueue(dispatch::QueueRef queue) {
  std::lock_guard lock(mutex_);
  underlying_ = std::move(queue);
}

void OperationQueue::pump() {
  std::vector<std::shared_ptr<Operation>> toStart;
  dispatch::QueueRef target;
  {
    std::lock_guard lock(mutex_);
    if (suspended_) return;
    // A negative count means no set limit and is capped at 64: with -1 up to 64 operations run,
    // with 2 at most two are in running_.
    long limit = maxConcurrent_ < 0 ? 64 : maxConcurrent_;
    // Highest priority first among ready operations, then in the order added.
    std::vector<std::shared_ptr<Operation>> candidates;
    // An operation in running_ is skipped even before its start() sets executing, so a second pump
    // in that window does not dispatch it twice.
    for (auto& op : ops_)
      if (!op->isExecuting() && !op->isFinished() &&
          std::find(running_.begin(), running_.end(), op.get()) == running_.end() && (op->isReady() || op->isCancelled()))
        candidates.push_back(op);
    // stable_sort keeps the added order among equal priorities.
    std::stable_sort(candidates.begin(), candidates.end(), [](auto& a, auto& b) { return a->queuePriority() > b->queuePriority(); });
    for (auto& op : candidates) {
      if (static_cast<long>(running_.size()) >= limit) break;
      running_.push_back(op.get());
      toStart.push_back(op);
    }
    // The target is read under the lock since setUnderlyingQueue can change underlying_.
    target = main_ ? dispatch::main() : (underlying_ ? underlying_ : dispatch::global());
  }
  auto self = sharedFromThis<OperationQueue>();
  // An operation whose block the queue drops (at the exit) ends unstarted, as a cancelled one.
  struct Start {
    std::shared_ptr<Operation> op;
    bool ran = false;
    explicit Start(std::shared_ptr<Operation> o) : op(std::move(o)) {}
    ~Start() {
      // Without this, an operation whose block is dropped would stay in running_ and ops_ forever,
      // holding a slot and blocking waitUntilAllOperationsAreFinished.
      if (!ran) op->droppedUnstarted();
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;
  };
  for (auto& op : toStart)
    dispatch::async(target, [self, start = std::make_shared<Start>(op)] {
      start->ran = true;
      // The previous queue is restored so code running after start() on the same thread sees its
      // own queue again.
      OperationQueue* previous = tCurrentOperationQueue;
      tCurrentOperationQueue = self.get();
      start->op->start();
      tCurrentOperationQueue = previous;
    });
}

void OperationQueue::finished(const std::shared_ptr<Operation>& op) {
  {
    std::lock_guard lock(mutex_);
    std::erase(running_, op.get());
    std::erase(ops_, op);
  }
  {
    // Taking and releasing idle_'s mutex orders the notify after any waiter that checked ops_
    // before the erase has entered its wait.
    std::lock_guard lock(idle_.mutex());
  }
  idle_.notifyAll();
  // The freed running slot may let another candidate start.
  pump();
}

}  // namespace ns
