/*
 * Keeps the process-wide clock in an atomic pointer and implements the real clock, the manual
 * clock and the clock-aware Condition. setCurrent keeps every installed clock alive in a list that
 * is never cleared, so the reference current() returns never dangles. A ManualClock counts
 * nanoseconds in atomics and keeps the wait states of Conditions waiting on it; advance wakes all
 * of them. With a real clock, waits are plain timed condition-variable waits bounded by the time
 * left and realCap.
 */
#include "platform/core/Clock.h"

#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cmath>

namespace core {

struct ManualClock::WaitState {
  std::mutex mutex;
  std::condition_variable cv;
};

namespace {
// Null until the first current() or setCurrent call.
std::atomic<Clock*> gCurrent{nullptr};
std::mutex gKeepMutex;
std::vector<std::shared_ptr<Clock>>& keptClocks() {
  // Allocated and never freed, like the real clock, so kept clocks outlive any thread still
  // reading them.
  static auto* v = new std::vector<std::shared_ptr<Clock>>;
  return *v;
}
}  // namespace

std::shared_ptr<Clock> Clock::real() {
  // Never destroyed: detached platform threads may still read the clock during exit.
  static auto* r = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *r;
}

Clock& Clock::current() {
  Clock* c = gCurrent.load(std::memory_order_acquire);
  if (c) return *c;
  auto r = real();
  Clock* expected = nullptr;
  // Installs the real clock only if nothing was set meanwhile; if setCurrent won the race the
  // exchange fails and its clock is returned.
  gCurrent.compare_exchange_strong(expected, r.get());
  return *gCurrent.load(std::memory_order_acquire);
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  if (!clock) clock = real();
  Clock* previous;
  {
    std::lock_guard lock(gKeepMutex);
    keptClocks().push_back(clock);
    // Kept before it is published, so no thread can read a pointer to a clock that is not yet
    // kept.
    previous = gCurrent.exchange(clock.get(), std::memory_order_acq_rel);
  }
  // Waiters registered with a manual clock that is no longer current would never be woken by
  // the new one: wake them so they wait again on the clock now in force.
  if (previous && previous != clock.get() && previous->isManual()) static_cast<ManualClock*>(previous)->advance(0);
}

double RealClock::now() const {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // tv_sec 5 and tv_nsec 250000000 give 5.25.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double RealClock::wallTime() const {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

ManualClock::ManualClock(double wallStart)
    : wallOffsetNanos_(static_cast<std::int64_t>(std::llround(wallStart * 1e9))) {}

double ManualClock::now() const { return static_cast<double>(nanos_.load()) / 1e9; }

double ManualClock::wallTime() const {
  return static_cast<double>(wallOffsetNanos_.load() + nanos_.load()) / 1e9;
}

void ManualClock::setWallTime(double t) {
  // The offset makes wallTime read t now and move with advance: with nanos_ at 2e9 and t = 100,
  // the offset is 98e9 and wallTime gives 100, then 101 after advance(1).
  wallOffsetNanos_ = static_cast<std::int64_t>(std::llround(t * 1e9)) - nanos_.load();
}

void ManualClock::advance(double seconds) {
  // advance(0.1) adds 100000000 nanoseconds; zero or negative amounts leave the time alone but
  // still wake every waiter, which setCurrent relies on.
  if (seconds > 0) nanos_.fetch_add(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
  // Snapshot under the registry lock, wake outside it: a waiter holds its own mutex while it
  // registers, so taking that mutex here (after the time moved) cannot miss it.
  std::vector<std::shared_ptr<WaitState>> snapshot;
  {
    std::lock_guard lock(waitersMutex_);
    snapshot = waiters_;
  }
  for (auto& w : snapshot) {
    { std::lock_guard g(w->mutex); }
    w->cv.notify_all();
  }
}

void ManualClock::addWaiter(const std::shared_ptr<WaitState>& w) {
  std::lock_guard lock(waitersMutex_);
  waiters_.push_back(w);
}

void ManualClock::removeWaiter(const WaitState* w) {
  std::lock_guard lock(waitersMutex_);
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
    if (it->get() == w) {
      // Only the first entry for that state is removed.
      waiters_.erase(it);
      return;
    }
}

Condition::Condition() : state_(std::make_shared<ManualClock::WaitState>()) {}
std::mutex& Condition::mutex() { return state_->mutex; }
void Condition::notifyAll() { state_->cv.notify_all(); }
void Condition::notifyOne() { state_->cv.notify_one(); }

void Condition::wait(std::unique_lock<std::mutex>& lock) { state_->cv.wait(lock); }

bool Condition::waitUntil(std::unique_lock<std::mutex>& lock, double deadline, double realCap) {
  return waitUntilMoved(lock, std::numeric_limits<double>::quiet_NaN(), deadline, realCap);
}

bool Condition::waitUntilMoved(std::unique_lock<std::mutex>& lock, double seen, double deadline, double realCap) {
  auto waitReal = [&](double seconds) {
    // An infinite wait has no time-out and counts as woken.
    if (std::isinf(seconds)) {
      state_->cv.wait(lock);
      return true;
    }
    if (seconds <= 0) return false;
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    return state_->cv.wait_until(lock, until) == std::cv_status::no_timeout;
  };
  // An infinite deadline ignores the clock; only realCap bounds the wait.
  if (std::isinf(deadline)) return waitReal(realCap);
  Clock& clock = Clock::current();
  if (clock.isManual()) {
    auto& manual = static_cast<ManualClock&>(clock);
    manual.addWaiter(state_);
    const double now = manual.now();
    // Within kTolerance counts as reached: deadline 1.0 and now 0.9999999995 return false at once.
    if (now >= deadline - Clock::kTolerance) {
      manual.removeWaiter(state_.get());
      return false;
    }
    // Moved after the caller looked but before it was registered: nothing would wake it.
    if (!std::isnan(seen) && now != seen) {
      manual.removeWaiter(state_.get());
      return true;
    }
    // The real wait's outcome is ignored: after any wake, notify or realCap expiry, the answer
    // comes from the manual time against the deadline.
    waitReal(realCap);
    manual.removeWaiter(state_.get());
    return manual.now() < deadline - Clock::kTolerance;
  }
  double remaining = deadline - clock.now();
  if (remaining <= 0) return false;
  // With realCap shorter than the time left, the answer is whether the deadline is still ahead
  // after the capped wait: 10 s left and realCap 2 return true after 2 s.
  if (realCap < remaining) {
    waitReal(realCap);
    return clock.now() < deadline;
  }
  return waitReal(remaining);
}

}  // namespace core
