// The order in which a session's delegate hears about its tasks: each task's events in the order
// they happened, one call at a time, session-wide events first, and no task holding the queue for
// more than a turn of events. A task's events wait while it is blocked (the delegate has not yet
// answered its response) or held (a resume or suspend call on it is still running).
//
// Each operation that may make events deliverable answers whether a drain has to be scheduled;
// the session schedules it on its operation queue (keeping itself alive for it) and the drain
// delivers on that queue.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ns {

class URLSessionTask;
using URLSessionTaskRef = std::shared_ptr<URLSessionTask>;

class URLSessionDelegateQueue {
 public:
  bool enqueue(const URLSessionTaskRef& task, std::function<void()> event);
  // Holds (or releases one hold on) the task's events.
  bool holdEvents(const URLSessionTaskRef& task, bool hold);
  bool enqueueSession(std::function<void()> event);
  bool setBlocked(const URLSessionTaskRef& task, bool blocked);
  // The events of `from` (after `first`) become `to`'s, ahead of those `to` has already.
  bool moveEvents(const URLSessionTaskRef& from, const URLSessionTaskRef& to, std::function<void()> first);
  // Delivers what is deliverable; on the session's operation queue.
  void drain();

 private:
  std::mutex eventsMutex_;
  std::deque<std::weak_ptr<URLSessionTask>> ready_;
  std::deque<std::function<void()>> sessionEvents_;
  bool drainScheduled_ = false;
};

}  // namespace ns
