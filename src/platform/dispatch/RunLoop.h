// One run loop per thread, made on first use. A run loop waits for work (performed blocks, due
// timers) and runs it in a mode; the main queue is a source of the main thread's run loop.
// Tests drive the main run loop with runUntil / runUntilIdle instead of sleeping.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Object.h"

namespace ns {

using RunLoopMode = std::string;
// Plain text constants: usable from any static initialiser and by threads still running at exit.
inline constexpr const char* NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr const char* NSRunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr const char* UITrackingRunLoopMode = "UITrackingRunLoopMode";

class Timer;

class RunLoop : public objc::Object {
 public:
  // The calling thread's run loop.
  static std::shared_ptr<RunLoop> current();
  // The main thread's run loop (the process's first thread unless setMainThread moved it).
  static std::shared_ptr<RunLoop> main();
  static bool isMainThread();
  static bool isMainThread(std::thread::id thread);
  // Makes the calling thread the main thread (the application's main and the test entry do).
  static void setMainThread();

  // Runs fn once on this run loop's thread, in order with other performs, in any of the modes
  // (the common modes when none are given). Safe from any thread.
  void perform(std::function<void()> fn);
  void perform(std::function<void()> fn, std::vector<RunLoopMode> modes);

  // Schedules a timer in a mode (common modes cover default and tracking).
  void addTimer(const std::shared_ptr<Timer>& timer, const RunLoopMode& mode);

  // One pass in mode: runs what is ready, waiting at most until `limitDate` (platform clock,
  // Clock::now() seconds) for something to arrive. Returns false when nothing could ever run
  // in that mode (no timers and no pending work) — like a run loop with no sources.
  bool runMode(const RunLoopMode& mode, double limitDate);
  // Runs in the default mode until stop() is called.
  void run();
  void stop();
  void wakeUp();

  // Test drivers (on the run loop's own thread). runUntil returns pred()'s final answer; its
  // timeout is real time, a guard against hanging tests, independent of the platform clock.
  bool runUntil(const std::function<bool()>& pred, double realTimeoutSeconds = 10);
  // Runs everything that is ready now (performs and timers due on the platform clock), repeatedly,
  // until nothing is ready; never waits.
  void runUntilIdle();

  RunLoopMode currentMode() const;
  std::string className() const override { return "NSRunLoop"; }

  struct State;
  explicit RunLoop(std::shared_ptr<State> state);

 private:
  friend class Timer;
  std::shared_ptr<State> state_;
};

// A timer on a run loop. The block receives the timer; repeating timers fire at the previous fire
// date plus the interval, skipping intervals already past.
class Timer : public objc::Object {
 public:
  using Block = std::function<void(const std::shared_ptr<Timer>&)>;

  // Made and scheduled on the current run loop in the default mode.
  static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);
  // Made but not scheduled (add it with RunLoop::addTimer).
  static std::shared_ptr<Timer> timer(double interval, bool repeats, Block block);

  void fire();
  void invalidate();
  bool isValid() const;
  double fireDate() const;  // platform clock seconds
  void setFireDate(double date);
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }

  std::string className() const override { return "NSTimer"; }

  Timer(double interval, bool repeats, Block block);

 private:
  friend class RunLoop;
  friend struct RunLoop::State;
  double interval_;
  bool repeats_;
  Block block_;
  mutable std::mutex blockMutex_;
  std::atomic<bool> valid_{true};
  std::atomic<double> fireDate_{0};
  std::weak_ptr<RunLoop::State> loop_;
};

}  // namespace ns
