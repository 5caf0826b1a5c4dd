/*
 * Runs the body on a std::thread; joinFor waits on a condition variable with a timeout and calls
 * join only once the body has returned. The Done record is shared with the thread's lambda, so a
 * detached thread can still mark its end after the object is gone.
 */
#include "platform/core/BoundedThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

struct BoundedThread::Done {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};

BoundedThread::BoundedThread(std::function<void()> body) : done_(std::make_shared<Done>()) {
  thread_ = std::thread([done = done_, body = std::move(body)]() mutable {
    body();
    // The body and its captures are destroyed before the end is reported, so a true joinFor means
    // they are released.
    body = nullptr;
    {
      std::lock_guard lock(done->mutex);
      done->ended = true;
    }
    done->changed.notify_all();
  });
}

BoundedThread::~BoundedThread() {
  if (thread_.joinable()) thread_.detach();
}

bool BoundedThread::isCurrent() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

bool BoundedThread::joinFor(double realSeconds) {
  if (!thread_.joinable()) return true;
  // std::thread::join on the current thread would throw, so this returns before waiting.
  if (isCurrent()) return true;
  {
    std::unique_lock lock(done_->mutex);
    if (!done_->changed.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return done_->ended; }))
      return false;
  }
  thread_.join();
  return true;
}

}  // namespace core
