// The platform's sense of time. Run loops, dispatch timers, animations and request timeouts read
// Clock::current(), so tests swap in a ManualClock and advance it instead of sleeping.
// Every blocking wait in the platform goes through core::Condition, which a manual clock wakes
// whenever it moves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds (an arbitrary origin).
  virtual double now() const = 0;
  // Seconds since 1970.
  virtual double wallTime() const = 0;
  virtual bool isManual() const { return false; }

  // Deadlines within this of now count as reached: times are doubles and repeated sums of
  // intervals drift by a few ulps, while the clocks tick in nanoseconds.
  static constexpr double kTolerance = 1e-9;

  static Clock& current();
  // Installs a clock for the whole process; it is kept alive for the rest of the process.
  static void setCurrent(std::shared_ptr<Clock> clock);
  static std::shared_ptr<Clock> real();
};

// Monotonic time from the kernel; wall time from gettimeofday (called through the import table,
// so the speed accelerator's rebinding reaches it).
class RealClock : public Clock {
 public:
  double now() const override;
  double wallTime() const override;
};

class Condition;

// Time that moves only when told to.
class ManualClock : public Clock {
 public:
  explicit ManualClock(double wallStart = 1767225600.0 /* 2026-01-01 00:00:00 UTC */);
  double now() const override;
  double wallTime() const override;
  bool isManual() const override { return true; }

  void advance(double seconds);
  void setWallTime(double secondsSince1970);

 private:
  friend class Condition;
  struct WaitState;
  void addWaiter(const std::shared_ptr<WaitState>& w);
  void removeWaiter(const WaitState* w);

  std::atomic<std::int64_t> nanos_{0};
  std::atomic<std::int64_t> wallOffsetNanos_;
  std::mutex waitersMutex_;
  std::vector<std::shared_ptr<WaitState>> waiters_;
};

// A mutex and condition variable whose timed waits follow Clock::current().
class Condition {
 public:
  Condition();
  std::mutex& mutex();
  void notifyAll();
  void notifyOne();
  // Waits with `lock` (on mutex()) held until notified or the clock reaches `deadline`
  // (Clock::now() seconds). Returns false when the deadline passed. Spurious returns happen:
  // callers re-check their condition. `realCap` bounds the wait in real seconds whatever the
  // clock (test drivers use it as a guard against hanging).
  bool waitUntil(std::unique_lock<std::mutex>& lock, double deadline,
                 double realCap = std::numeric_limits<double>::infinity());
  // As waitUntil, and also returns at once when a manual clock no longer reads `seen` (the time
  // the caller last looked): a caller that must see every move of the clock misses none made
  // between its look and its wait.
  bool waitUntilMoved(std::unique_lock<std::mutex>& lock, double seen, double deadline,
                      double realCap = std::numeric_limits<double>::infinity());
  void wait(std::unique_lock<std::mutex>& lock);

  static constexpr double kForever = std::numeric_limits<double>::infinity();

 private:
  std::shared_ptr<ManualClock::WaitState> state_;
};

}  // namespace core
