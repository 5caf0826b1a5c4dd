/*
 * Serialises delivery of one session's delegate callbacks. Each mutating call changes per-task
 * state (events_, blocked_, held_, scheduled_) under one mutex. It puts the task on ready_ when
 * the task becomes deliverable and is not already there. Only the call that flips drainScheduled_
 * from false returns true, so at most one drain is outstanding. drain runs session events before
 * any task's events, runs every event outside the lock, and clears drainScheduled_ once nothing is
 * deliverable. ready_ holds weak pointers, so a queued task that has been destroyed is skipped.
 */
#include "platform/net/URLSessionDelegateQueue.h"

#include "platform/net/URLSessionTask.h"

namespace ns {

namespace {

// A task with 100 queued events delivers 64, goes to the back of ready_, and delivers the other 36
// on its next turn.
constexpr std::size_t kEventsPerTurn = 64;  // events of one task before others get a turn

}  // namespace

bool URLSessionDelegateQueue::enqueue(const URLSessionTaskRef& task, std::function<void()> event) {
  bool schedule = false;
  {
    std::lock_guard lock(eventsMutex_);
    task->events_.push_back(std::move(event));
    // scheduled_ keeps a task on ready_ at most once. A blocked or held task only stores the
    // event, and setBlocked or holdEvents queues it when released.
    if (!task->blocked_ && task->held_ == 0 && !task->scheduled_) {
      task->scheduled_ = true;
      ready_.push_back(task);
    }
    // Only the caller that sets the flag gets true; drain clears the flag under the same mutex.
    if (!drainScheduled_ && !ready_.empty()) schedule = drainScheduled_ = true;
  }
  return schedule;
}

bool URLSessionDelegateQueue::holdEvents(const URLSessionTaskRef& task, bool hold) {
  bool schedule = false;
  {
    std::lock_guard lock(eventsMutex_);
    // Holds are counted, so two overlapping resume calls each add one, and the events flow again
    // only when held_ is back to 0.
    task->held_ += hold ? 1 : -1;
    if (task->held_ == 0 && !task->blocked_ && !task->events_.empty() && !task->scheduled_) {
      task->scheduled_ = true;
      ready_.push_back(task);
    }
    if (!drainScheduled_ && !ready_.empty()) schedule = drainScheduled_ = true;
  }
  return schedule;
}

bool URLSessionDelegateQueue::enqueueSession(std::function<void()> event) {
  bool schedule = false;
  {
    std::lock_guard lock(eventsMutex_);
    sessionEvents_.push_back(std::move(event));
    // Session events do not go through ready_, so any new one needs a drain unless one is already
    // scheduled.
    if (!drainScheduled_) schedule = drainScheduled_ = true;
  }
  return schedule;
}

bool URLSessionDelegateQueue::setBlocked(const URLSessionTaskRef& task, bool blocked) {
  bool schedule = false;
  {
    std::lock_guard lock(eventsMutex_);
    task->blocked_ = blocked;
    if (!blocked && task->held_ == 0 && !task->events_.empty() && !task->scheduled_) {
      task->scheduled_ = true;
      ready_.push_back(task);
    }
    if (!drainScheduled_ && !ready_.empty()) schedule = drainScheduled_ = true;
  }
  return schedule;
}

bool URLSessionDelegateQueue::moveEvents(const URLSessionTaskRef& from, const URLSessionTaskRef& to, std::function<void()> first) {
  bool schedule = false;
  {
    std::lock_guard lock(eventsMutex_);
    // The moved events came first: any already queued for the new task arrived after them.
    std::deque<std::function<void()>> merged;
    merged.push_back(std::move(first));
    for (auto& e : from->events_) merged.push_back(std::move(e));
    for (auto& e : to->events_) merged.push_back(std::move(e));
    to->events_ = std::move(merged);
    from->events_.clear();
    // from is left unblocked and empty, so it will not be scheduled for these events again.
    from->blocked_ = false;
    // merged always holds at least `first`, so no emptiness check is needed here.
    if (!to->blocked_ && to->held_ == 0 && !to->scheduled_) {
      to->scheduled_ = true;
      ready_.push_back(to);
    }
    if (!drainScheduled_ && !ready_.empty()) schedule = drainScheduled_ = true;
  }
  return schedule;
}

void URLSessionDelegateQueue::drain() {
  // One drain per session at a time (drainScheduled_), so the delegate hears one call at a time
  // whatever the queue's width, each task's events in order.
  for (;;) {
    std::function<void()> sessionEvent;
    URLSessionTaskRef task;
    {
      std::lock_guard lock(eventsMutex_);
      // Session events are checked again before each task turn, so one enqueued during a drain
      // goes ahead of the remaining tasks.
      if (!sessionEvents_.empty()) {
        sessionEvent = std::move(sessionEvents_.front());
        sessionEvents_.pop_front();
      } else {
        while (!ready_.empty() && !task) {
          // lock() fails for a task already destroyed; that entry is dropped and the next one
          // tried.
          task = ready_.front().lock();
          ready_.pop_front();
        }
        if (!task) {
          // The flag is cleared under the same lock as the emptiness check, so a later enqueue
          // sees false and returns true to schedule a new drain.
          drainScheduled_ = false;
          return;
        }
      }
    }
    if (sessionEvent) {
      // Run without the mutex, so the event may call back into enqueue, setBlocked or holdEvents
      // without deadlocking.
      sessionEvent();
      continue;
    }
    for (std::size_t n = 0;; ++n) {
      std::function<void()> event;
      {
        std::lock_guard lock(eventsMutex_);
        // Checked before every event, because the previous event may have blocked or held the
        // task; clearing scheduled_ lets a later release queue it again.
        if (task->blocked_ || task->held_ > 0 || task->events_.empty()) {
          task->scheduled_ = false;
          break;
        }
        if (n == kEventsPerTurn) {
          // scheduled_ stays true because the task is put back on ready_ directly here.
          ready_.push_back(task);  // still scheduled: back of the line
          break;
        }
        event = std::move(task->events_.front());
        task->events_.pop_front();
      }
      event();
    }
  }
}

}  // namespace ns
