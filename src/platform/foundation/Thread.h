// A thread with its own run loop. Long-lived service threads (a network thread, say) start one
// whose entry runs its run loop for ever; work reaches it through perform(). Every thread made
// here is held by its starter, which stops and joins it at the exit (runLoopThread registers
// itself): there is no thread nobody holds.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/BoundedThread.h"
#include "platform/core/Clock.h"
#include "platform/core/Object.h"
#include "platform/dispatch/RunLoop.h"

namespace ns {

class Thread : public objc::Object {
 public:
  explicit Thread(std::function<void()> entry);
  // A thread whose entry runs its run loop until the process ends (its exit stops and joins it).
  static std::shared_ptr<Thread> runLoopThread(std::string name);
  static bool isMainThread();

  void start();
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }
  void setName(std::string name);
  std::string name() const;

  // The thread's run loop, once started (waits briefly for the thread to make it).
  std::shared_ptr<RunLoop> runLoop();
  // Runs fn on this thread's run loop.
  void perform(std::function<void()> fn);
  // Waits up to `realSeconds` for the thread to end and joins it; whether it has (true for one
  // never started, or when called on the thread itself).
  bool join(double realSeconds);

  std::string className() const override { return "NSThread"; }

 private:
  std::function<void()> entry_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  core::Condition started_;
  std::shared_ptr<RunLoop> loop_;
  std::string name_;
  std::unique_ptr<core::BoundedThread> thread_;  // under mutex_
};

}  // namespace ns
