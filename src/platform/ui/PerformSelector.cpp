/*
 * Schedules a one-shot timer on the calling thread's run loop that later calls a named method on a
 * held target. Every scheduled request is kept in one process-wide list guarded by a mutex, so
 * cancels and counts can find it. Each request owns its timer, while the timer's callback holds
 * the request only weakly, so the list is the request's only shown owner. When the timer fires,
 * the callback takes its request off the list and then calls the method. Cancelling matches the
 * target by identity and only on the current run loop, so a thread cancels only what it scheduled
 * there.
 */
#include "platform/ui/PerformSelector.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/Action.h"

namespace ui {

namespace {
// One pending perform; loop records the run loop it was scheduled on, which both cancel functions
// compare against.
struct Request {
  objc::ObjectRef target;
  std::string selector;
  ns::Value argument;
  std::shared_ptr<ns::Timer> timer;
  std::shared_ptr<ns::RunLoop> loop;
};

// Guards the vector returned by requests(); callers take it themselves, because remove() does not.
std::mutex performMutex;
std::vector<std::shared_ptr<Request>>& requests() {
  // Allocated once and never deleted, so a timer firing or a cancel during static destruction
  // still finds a live vector.
  static auto* list = new std::vector<std::shared_ptr<Request>>;
  return *list;
}

// Caller must hold performMutex; erases every entry equal to r by pointer and does nothing when r
// is already gone, e.g. cancelled before it fired.
void remove(const std::shared_ptr<Request>& r) {
  auto& list = requests();
  list.erase(std::remove(list.begin(), list.end(), r), list.end());
}
}  // namespace

void performSelectorAfterDelay(const objc::ObjectRef& target, const std::string& selector, const ns::Value& argument,
                               double delay, const std::vector<ns::RunLoopMode>& modes) {
  // A null target or empty selector schedules nothing and records nothing.
  if (!target || selector.empty()) return;
  auto r = std::make_shared<Request>();
  r->target = target;
  r->selector = selector;
  r->argument = argument;
  r->loop = ns::RunLoop::current();
  // The timer lives inside the request, so capturing r strongly in its callback would make a cycle
  // that keeps both alive.
  std::weak_ptr<Request> weak = r;
  // Negative delays clamp to zero, e.g. -2 becomes 0.
  r->timer = ns::Timer::timer(std::max(0.0, delay), false, [weak](const std::shared_ptr<ns::Timer>&) {
    std::shared_ptr<Request> req = weak.lock();
    // A cancelled request has left the list and been freed, so a late firing does nothing.
    if (!req) return;
    {
      std::lock_guard lock(performMutex);
      // The request is removed and the lock released before the call, so the called method can
      // schedule, cancel or count without deadlocking on the non-recursive mutex or seeing itself
      // as pending.
      remove(req);
    }
    std::vector<ns::Value> args;
    // The stored argument is passed only when the selector takes arguments.
    if (selectorArgumentCount(req->selector) > 0) args.push_back(req->argument);
    performSelector(*req->target, req->selector, args);
  });
  {
    std::lock_guard lock(performMutex);
    requests().push_back(r);
  }
  // An empty mode list means the default mode; otherwise the timer is added once for each mode
  // given.
  if (modes.empty()) r->loop->addTimer(r->timer, ns::NSDefaultRunLoopMode);
  for (auto& m : modes) r->loop->addTimer(r->timer, m);
}

// Matches are gathered and removed under the lock, and their timers are invalidated only after it
// is released; targets compare by raw pointer.
void cancelPreviousPerformRequestsWithTarget(const objc::Object* target) {
  auto loop = ns::RunLoop::current();
  std::vector<std::shared_ptr<Request>> cancelled;
  {
    std::lock_guard lock(performMutex);
    auto& list = requests();
    for (auto& r : list)
      if (r->target.get() == target && r->loop == loop) cancelled.push_back(r);
    for (auto& r : cancelled) remove(r);
  }
  for (auto& r : cancelled) r->timer->invalidate();
}

// As the one-argument form, but the selector text must also match and the argument must be isEqual
// to the stored one.
void cancelPreviousPerformRequestsWithTarget(const objc::Object* target, const std::string& selector,
                                             const ns::Value& argument) {
  auto loop = ns::RunLoop::current();
  std::vector<std::shared_ptr<Request>> cancelled;
  {
    std::lock_guard lock(performMutex);
    auto& list = requests();
    for (auto& r : list)
      if (r->target.get() == target && r->loop == loop && r->selector == selector && r->argument.isEqual(argument))
        cancelled.push_back(r);
    for (auto& r : cancelled) remove(r);
  }
  for (auto& r : cancelled) r->timer->invalidate();
}

// Unlike the cancels, this counts requests scheduled on every run loop, not just the current one.
std::size_t pendingPerformRequests(const objc::Object* target) {
  std::lock_guard lock(performMutex);
  return static_cast<std::size_t>(std::count_if(requests().begin(), requests().end(),
                                                [&](const auto& r) { return r->target.get() == target; }));
}

}  // namespace ui
