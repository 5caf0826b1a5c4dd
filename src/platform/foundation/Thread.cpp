/*
 * Runs a callable on a core::BoundedThread that first names itself, publishes its
 * RunLoop::current() under started_'s mutex and wakes any waiters, then runs the entry and marks
 * itself finished. runLoop() waits on started_ for that publication; perform() and the exit hooks
 * that runLoopThread registers both go through it.
 */
#include "platform/foundation/Thread.h"

#include <pthread.h>

#include <thread>

#include "platform/core/ExitProducers.h"

namespace ns {

Thread::Thread(std::function<void()> entry) : entry_(std::move(entry)) {}

std::shared_ptr<Thread> Thread::runLoopThread(std::string name) {
  auto t = std::make_shared<Thread>([] { RunLoop::current()->run(); });
  t->setName(std::move(name));
  t->start();
  // The process's exit stops its run loop (what is under way finishes) and joins it.
  core::addJoinedExitProducer([t] { if (auto loop = t->runLoop()) loop->stop(); },
                              [t](double seconds) { return t->join(seconds); }, core::ExitStage::Work);
  return t;
}

bool Thread::isMainThread() { return RunLoop::isMainThread(); }

void Thread::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

std::string Thread::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void Thread::start() {
  // exchange makes a second start() a no-op for as long as executing_ is still true.
  if (executing_.exchange(true)) return;
  auto self = sharedFromThis<Thread>();
  core::BoundedThread thread([self] {
    std::string n = self->name();
    // Thread names are cut to 15 characters because the pthread name, with its terminator, is
    // limited to 16 bytes.
    if (!n.empty()) pthread_setname_np(pthread_self(), n.substr(0, 15).c_str());
    {
      std::lock_guard lock(self->started_.mutex());
      // Set under the condition's mutex so that a runLoop() caller cannot check loop_ and then
      // start waiting just after the notify.
      self->loop_ = RunLoop::current();
    }
    self->started_.notifyAll();
    if (self->entry_) self->entry_();
    self->executing_ = false;
    self->finished_ = true;
  });
  std::lock_guard lock(mutex_);
  thread_ = std::make_unique<core::BoundedThread>(std::move(thread));
}

bool Thread::join(double realSeconds) {
  core::BoundedThread* thread;
  {
    std::lock_guard lock(mutex_);
    thread = thread_.get();
  }
  // A thread never started counts as joined.
  return !thread || thread->joinFor(realSeconds);
}

std::shared_ptr<RunLoop> Thread::runLoop() {
  // Polls every 0.05 s, so a thread that ends without a loop stops the wait once executing_ turns
  // false; before start() executing_ is false, so the result is null at once.
  std::unique_lock lock(started_.mutex());
  while (!loop_ && executing_) started_.waitUntil(lock, core::Condition::kForever, 0.05);
  return loop_;
}

void Thread::perform(std::function<void()> fn) {
  if (auto l = runLoop()) l->perform(std::move(fn));
}

}  // namespace ns
