// Units of work with states (ready, executing, finished, cancelled) that a queue runs within a
// concurrency limit. Asynchronous subclasses override start() and report finishing themselves;
// state changes are observable, as the original's key-value observation made them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Object.h"
#include "platform/dispatch/Queue.h"

namespace ns {

class OperationQueue;

enum class OperationQueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

class Operation : public objc::Object {
 public:
  using StateObserver = std::function<void(const std::string& key)>;  // "isExecuting", "isFinished", ...

  Operation();
  ~Operation() override;

  // Runs the operation on the calling thread (a synchronous one runs main()).
  virtual void start();
  virtual void main() {}
  virtual bool isAsynchronous() const { return false; }

  virtual void cancel();
  bool isCancelled() const { return cancelled_; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }
  bool isReady() const;

  void addDependency(const std::shared_ptr<Operation>& op);
  void removeDependency(const std::shared_ptr<Operation>& op);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  void setCompletionBlock(std::function<void()> block);
  void setQueuePriority(OperationQueuePriority p) { priority_ = p; }
  OperationQueuePriority queuePriority() const { return priority_; }
  void setName(std::string name);
  std::string name() const;

  // Blocks until finished (real waiting; not for the operation's own thread).
  void waitUntilFinished();
  // Its queue's block was dropped at the process's exit, before the operation started: it ends
  // as a cancelled operation does (cancelled, then finished without running), so whoever waits
  // for it goes on.
  void droppedUnstarted();

  int addStateObserver(StateObserver observer);
  void removeStateObserver(int token);

  std::string className() const override { return "NSOperation"; }

 protected:
  // For asynchronous subclasses: flip the states, notifying observers. Finishing runs the
  // completion block and releases queue slots.
  void setExecuting(bool executing);
  void setFinished(bool finished);

 private:
  friend class OperationQueue;
  void notify(const std::string& key);

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  OperationQueuePriority priority_ = OperationQueuePriority::Normal;
  mutable std::mutex mutex_;
  core::Condition finishedCond_;
  // Under finishedCond_'s mutex: the finish has been told to the observers (a queue lets go of the
  // operation then), so a caller woken by it finds them done.
  bool finishTold_ = false;
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::function<void()> completion_;
  std::string name_;
  std::map<int, StateObserver> observers_;
  int nextObserver_ = 1;
};

class BlockOperation : public Operation {
 public:
  static std::shared_ptr<BlockOperation> blockOperation(std::function<void()> block);
  void addExecutionBlock(std::function<void()> block);
  void main() override;
  std::string className() const override { return "NSBlockOperation"; }

 private:
  std::vector<std::function<void()>> blocks_;
};

class OperationQueue : public objc::Object {
 public:
  static constexpr long kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  ~OperationQueue() override;
  // Runs its operations on the main thread, one at a time.
  static std::shared_ptr<OperationQueue> mainQueue();
  // The queue running the calling operation, or null.
  static std::shared_ptr<OperationQueue> currentQueue();

  void addOperation(const std::shared_ptr<Operation>& op);
  void addOperationWithBlock(std::function<void()> block);
  std::vector<std::shared_ptr<Operation>> operations() const;
  std::size_t operationCount() const;
  void cancelAllOperations();
  // Blocks until every operation added so far finished (real waiting).
  void waitUntilAllOperationsAreFinished();

  void setMaxConcurrentOperationCount(long count);
  long maxConcurrentOperationCount() const;
  void setSuspended(bool suspended);
  bool isSuspended() const;
  void setName(std::string name);
  std::string name() const;
  // The dispatch queue operations run on (defaults to a global queue).
  void setUnderlyingQueue(dispatch::QueueRef queue);

  std::string className() const override { return "NSOperationQueue"; }

 private:
  explicit OperationQueue(bool main);
  void pump();
  void finished(const std::shared_ptr<Operation>& op);

  bool main_ = false;
  mutable std::mutex mutex_;
  core::Condition idle_;
  std::vector<std::shared_ptr<Operation>> ops_;  // waiting or running, in order added
  std::vector<Operation*> running_;
  long maxConcurrent_ = kDefaultMaxConcurrentOperationCount;
  bool suspended_ = false;
  std::string name_;
  dispatch::QueueRef underlying_;
};

}  // namespace ns
