// A std::thread that can be joined within a bounded wait: joinFor gives up, and leaves the thread
// running, when it has not ended in time, where std::thread::join would block for ever. The
// process's exit joins its service threads this way (core/ExitProducers.h).
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace core {

class BoundedThread {
 public:
  BoundedThread() = default;
  // Starts `body` on a new thread; throws as std::thread does when it cannot.
  explicit BoundedThread(std::function<void()> body);
  // A thread not joined goes on, detached.
  ~BoundedThread();
  BoundedThread(BoundedThread&&) = default;
  BoundedThread& operator=(BoundedThread&&) = delete;

  // Waits up to `realSeconds` for the body to return, then joins the thread: true when it has
  // (or there is none, or it was joined before). On the thread itself, true at once (it cannot
  // wait for itself; the caller's own end is its business).
  bool joinFor(double realSeconds);
  // Whether the caller runs on this thread.
  bool isCurrent() const;

 private:
  struct Done;
  std::shared_ptr<Done> done_;
  std::thread thread_;
};

}  // namespace core
