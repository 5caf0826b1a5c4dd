/*
 * Throttles statistics posts. submit starts a post at once when a slot is free and nothing waits;
 * otherwise the event waits in waiting_. A post ends through its done callback, or when the last
 * copy of that callback is destroyed. ended then holds the slot until kSlotSeconds after it was
 * taken, and freed starts waiting events in order.
 */
#include "sdk/SStatisticsQueue.h"

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "sdk/SDKLineBudget.h"
#include "sdk/SDKMainThread.h"

namespace {

// Calls `ended` once: at the first call, or when the last copy of the request's callbacks goes.
class RequestEnd {
 public:
  explicit RequestEnd(std::function<void()> ended) : ended_(std::move(ended)) {}
  // Runs when the last copy of done is dropped without being called. The end is moved to the main
  // thread, because ended asserts it runs there.
  ~RequestEnd() {
    if (!ended_) return;
    if (ns::RunLoop::isMainThread()) {
      ended_();
    } else {
      dispatch::async(dispatch::main(), std::move(ended_));
    }
  }
  void fire() {
    // Moved out before the call, so this destructor later finds nothing and the end fires only
    // once.
    auto ended = std::move(ended_);
    ended_ = nullptr;
    if (ended) ended();
  }

 private:
  std::function<void()> ended_;
};

}  // namespace

std::shared_ptr<SStatisticsQueue> SStatisticsQueue::create(Post post) {
  return std::shared_ptr<SStatisticsQueue>(new SStatisticsQueue(std::move(post)));
}

void SStatisticsQueue::submit(const std::string& label, ns::Dictionary params) {
  SDK_ASSERT_MAIN();
  // Events go straight out only when nothing is waiting, so a new event never overtakes older
  // waiting ones.
  if (inFlight_ < kMaxInFlight && waiting_.empty()) return start({label, std::move(params)});
  // Events are matched by label: a waiting event with the same label takes the new parameters and
  // keeps its place in line.
  auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Event& e) { return e.label == label; });
  if (same != waiting_.end()) {
    same->params = std::move(params);
  } else if (waiting_.size() < kMaxWaiting) {
    waiting_.push_back({label, std::move(params)});
  }
  if (!backlogLogged_) {
    backlogLogged_ = true;
    SDKLogBudgeted("Analytics backlog", "Analytics: events come faster than the server takes them; until the backlog drains, a newer event "
           "replaces a waiting one of its kind and other events beyond " + std::to_string(kMaxWaiting) +
           " waiting are dropped");
  }
}

void SStatisticsQueue::start(Event event) {
  ++inFlight_;
  std::weak_ptr<SStatisticsQueue> weak = weak_from_this();
  auto end = std::make_shared<RequestEnd>([weak, takenAt = core::Clock::current().now()] {
    if (auto self = weak.lock()) self->ended(takenAt);
  });
  post_(event.label, event.params, [end] { end->fire(); });
}

void SStatisticsQueue::ended(double takenAt) {
  SDK_ASSERT_MAIN();
  // Taken at 10.0 and ended at 10.3 gives a left of 0.7, so the slot frees at 11.0.
  const double left = takenAt + kSlotSeconds - core::Clock::current().now();
  if (left <= core::Clock::kTolerance) return freed();
  std::weak_ptr<SStatisticsQueue> weak = weak_from_this();
  dispatch::after(left, dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->freed();
  });
}

void SStatisticsQueue::freed() {
  // Guards against going below zero.
  if (inFlight_ > 0) --inFlight_;
  while (inFlight_ < kMaxInFlight && !waiting_.empty()) {
    Event next = std::move(waiting_.front());
    waiting_.pop_front();
    start(std::move(next));
  }
  // The backlog has drained, so the next backlog logs its line again.
  if (waiting_.empty()) backlogLogged_ = false;
}
