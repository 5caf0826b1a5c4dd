#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/dispatch/HandOffBatch.h"

namespace ns {


namespace {
bool runsInCommonModes(const RunLoopMode& running) {
  return running == NSRunLoopCommonModes || running == NSDefaultRunLoopMode || running == UITrackingRunLoopMode;
}

bool modeMatches(const RunLoopMode& running, const RunLoopMode& mode) {
  if (mode == running) return true;
  return mode == NSRunLoopCommonModes && runsInCommonModes(running);
}

bool modeMatches(const RunLoopMode& running, const std::vector<RunLoopMode>& modes) {
  for (auto& m : modes)
    if (modeMatches(running, m)) return true;
  return false;
}
}  // namespace

struct RunLoop::State {
  core::Condition cond;
  struct Perform {
    std::function<void()> fn;
    std::vector<RunLoopMode> modes;  // empty: the common modes (most performs, kept allocation-free)
    bool runsIn(const RunLoopMode& running) const {
      return modes.empty() ? runsInCommonModes(running) : modeMatches(running, modes);
    }
  };
  std::deque<Perform> performs;
  struct TimerEntry {
    std::shared_ptr<Timer> timer;
    RunLoopMode mode;
  };
  std::vector<TimerEntry> timers;
  std::vector<RunLoopMode> modeStack;
  bool stopRequested = false;
  std::uint64_t wakeups = 0;
  int sleepers = 0;  // threads waiting on cond for this loop (its own thread, normally)

  void sleep(std::unique_lock<std::mutex>& lock, double deadline, double realCap = core::Condition::kForever) {
    ++sleepers;
    cond.waitUntil(lock, deadline, realCap);
    --sleepers;
  }

  // Takes out what is ready to run in `mode` now: every matching perform in order, then every
  // due timer in fire-date order. Called with the lock held.
  void collectReady(const RunLoopMode& mode, std::vector<std::function<void()>>& performsOut,
                    std::vector<std::shared_ptr<Timer>>& timersOut) {
    for (auto it = performs.begin(); it != performs.end();) {
      if (it->runsIn(mode)) {
        performsOut.push_back(std::move(it->fn));
        it = performs.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(timers, [](const TimerEntry& e) { return !e.timer->isValid(); });
    double now = core::Clock::current().now();
    for (auto& e : timers)
      if (modeMatches(mode, e.mode) && e.timer->fireDate() <= now + core::Clock::kTolerance &&
          std::find(timersOut.begin(), timersOut.end(), e.timer) == timersOut.end())
        timersOut.push_back(e.timer);
    std::stable_sort(timersOut.begin(), timersOut.end(),
                     [](const std::shared_ptr<Timer>& a, const std::shared_ptr<Timer>& b) { return a->fireDate() < b->fireDate(); });
  }

  double nextTimerDate(const RunLoopMode& mode) const {
    double next = core::Condition::kForever;
    for (auto& e : timers)
      if (e.timer->isValid() && modeMatches(mode, e.mode)) next = std::min(next, e.timer->fireDate());
    return next;
  }

  bool hasSources(const RunLoopMode& mode) const {
    for (auto& p : performs)
      if (p.runsIn(mode)) return true;
    for (auto& e : timers)
      if (e.timer->isValid() && modeMatches(mode, e.mode)) return true;
    return false;
  }
};

namespace {
// The process's first thread until setMainThread moves it; read on every main-thread check (UI
// setters, every hand-off), so an atomic rather than a lock.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
static_assert(std::atomic<std::thread::id>::is_always_lock_free);
thread_local std::shared_ptr<RunLoop> tLoop;

std::thread::id mainThreadId() { return gMainThread.load(std::memory_order_acquire); }
}  // namespace

RunLoop::RunLoop(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<RunLoop> RunLoop::main() {
  // Made on first use (a function-local static: later calls take no lock, every main hand-off asks)
  // and never destroyed: worker threads may still post to the main loop while the process exits.
  static const auto* loop = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>(std::make_shared<State>()));
  return *loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == mainThreadId(); }
bool RunLoop::isMainThread(std::thread::id thread) { return thread == mainThreadId(); }

void RunLoop::setMainThread() { gMainThread.store(std::this_thread::get_id(), std::memory_order_release); }

std::shared_ptr<RunLoop> RunLoop::current() {
  if (isMainThread()) return main();
  if (!tLoop) tLoop = std::make_shared<RunLoop>(std::make_shared<State>());
  return tLoop;
}

void RunLoop::perform(std::function<void()> fn) { perform(std::move(fn), {}); }

void RunLoop::perform(std::function<void()> fn, std::vector<RunLoopMode> modes) {
  if (modes.size() == 1 && modes.front() == NSRunLoopCommonModes) modes.clear();
  int sleepers;
  {
    std::lock_guard lock(state_->cond.mutex());
    state_->performs.push_back({std::move(fn), std::move(modes)});
    sleepers = state_->sleepers;
  }
  // Wake after dropping the lock (the sleeper would otherwise wake only to wait for it), and only
  // when the loop sleeps: a busy loop takes the perform on its next pass anyway. Within a hand-off
  // batch, once for all the batch's performs into this loop.
  if (sleepers == 0) return;
  if (dispatch::HandOffBatch::holdBack(state_.get(), [state = state_] { state->cond.notifyAll(); })) return;
  if (sleepers == 1)
    state_->cond.notifyOne();
  else
    state_->cond.notifyAll();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const RunLoopMode& mode) {
  if (!timer) return;
  {
    // The timer's own lock (which also guards its block) owns the field: invalidate() reads it on
    // whatever thread calls it.
    std::lock_guard lock(timer->blockMutex_);
    timer->loop_ = state_;
  }
  {
    std::lock_guard lock(state_->cond.mutex());
    state_->timers.push_back({timer, mode});
  }
  state_->cond.notifyAll();
}

void RunLoop::wakeUp() {
  {
    std::lock_guard lock(state_->cond.mutex());
    ++state_->wakeups;
  }
  state_->cond.notifyAll();
}

void RunLoop::stop() {
  {
    std::lock_guard lock(state_->cond.mutex());
    state_->stopRequested = true;
  }
  state_->cond.notifyAll();
}

RunLoopMode RunLoop::currentMode() const {
  std::lock_guard lock(state_->cond.mutex());
  return state_->modeStack.empty() ? RunLoopMode() : state_->modeStack.back();
}

namespace {
struct ModeScope {
  RunLoop::State& s;
  ModeScope(RunLoop::State& st, const RunLoopMode& m) : s(st) {
    std::lock_guard lock(s.cond.mutex());
    s.modeStack.push_back(m);
  }
  ~ModeScope() {
    std::lock_guard lock(s.cond.mutex());
    s.modeStack.pop_back();
  }
};

void runTimer(const std::shared_ptr<Timer>& t) {
  if (!t->isValid()) return;
  t->fire();
}
}  // namespace

bool RunLoop::runMode(const RunLoopMode& mode, double limitDate) {
  ModeScope scope(*state_, mode);
  for (;;) {
    std::vector<std::function<void()>> ready;
    std::vector<std::shared_ptr<Timer>> due;
    {
      std::unique_lock lock(state_->cond.mutex());
      state_->collectReady(mode, ready, due);
      if (ready.empty() && due.empty()) {
        if (state_->stopRequested) return false;
        double now = core::Clock::current().now();
        if (now >= limitDate) return false;
        std::uint64_t wakeups = state_->wakeups;
        if (dispatch::HandOffBatch::holding()) {
          // What this thread held back is given before it sleeps.
          lock.unlock();
          dispatch::HandOffBatch::flush();
          continue;
        }
        state_->sleep(lock, std::min(limitDate, state_->nextTimerDate(mode)));
        if (state_->wakeups != wakeups) return true;
        continue;
      }
    }
    for (auto& fn : ready) fn();
    for (auto& t : due) runTimer(t);
    return true;
  }
}

void RunLoop::run() {
  // A stop asked for before the loop runs still counts: a thread told to end while it was
  // starting must not run for ever.
  for (;;) {
    {
      std::lock_guard lock(state_->cond.mutex());
      if (state_->stopRequested) {
        state_->stopRequested = false;
        return;
      }
    }
    runMode(NSDefaultRunLoopMode, core::Condition::kForever);
  }
}

void RunLoop::runUntilIdle() {
  for (;;) {
    std::vector<std::function<void()>> ready;
    std::vector<std::shared_ptr<Timer>> due;
    {
      std::lock_guard lock(state_->cond.mutex());
      state_->collectReady(NSDefaultRunLoopMode, ready, due);
    }
    if (ready.empty() && due.empty()) return;
    ModeScope scope(*state_, NSDefaultRunLoopMode);
    for (auto& fn : ready) fn();
    for (auto& t : due) runTimer(t);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& pred, double realTimeoutSeconds) {
  auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
  for (;;) {
    runUntilIdle();
    if (pred()) return true;
    double remaining = std::chrono::duration<double>(realDeadline - std::chrono::steady_clock::now()).count();
    if (remaining <= 0) return pred();
    dispatch::HandOffBatch::flush();
    std::unique_lock lock(state_->cond.mutex());
    if (state_->performs.empty())
      state_->sleep(lock, state_->nextTimerDate(NSDefaultRunLoopMode), std::min(remaining, 0.05));
  }
}

// ---------------------------------------------------------------------------------------------
// Timer

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval <= 0 ? 0.0001 : interval), repeats_(repeats), block_(std::move(block)) {
  fireDate_ = core::Clock::current().now() + interval_;
}

std::shared_ptr<Timer> Timer::timer(double interval, bool repeats, Block block) {
  return std::make_shared<Timer>(interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
  auto t = timer(interval, repeats, std::move(block));
  RunLoop::current()->addTimer(t, NSDefaultRunLoopMode);
  return t;
}

void Timer::fire() {
  if (!valid_) return;
  auto self = std::static_pointer_cast<Timer>(shared_from_this());
  double scheduled = fireDate_.load();
  Block block;
  {
    std::lock_guard lock(blockMutex_);
    block = block_;
  }
  if (block) block(self);
  if (!repeats_) {
    invalidate();
    return;
  }
  if (!valid_) return;
  // Only move on when the block did not reschedule the timer itself.
  if (fireDate_.load() == scheduled) {
    double now = core::Clock::current().now();
    double next = scheduled + interval_;
    if (next <= now) next += std::floor((now - next) / interval_ + 1) * interval_;
    fireDate_ = next;
  }
}

void Timer::invalidate() {
  if (!valid_.exchange(false)) return;
  Block released;
  std::shared_ptr<RunLoop::State> loop;
  {
    std::lock_guard lock(blockMutex_);
    released.swap(block_);  // releases what the block captured, as the original releases its target
    loop = loop_.lock();
  }
  if (loop) loop->cond.notifyAll();
}

bool Timer::isValid() const { return valid_; }
double Timer::fireDate() const { return fireDate_; }

void Timer::setFireDate(double date) {
  fireDate_ = date;
  std::shared_ptr<RunLoop::State> loop;
  {
    std::lock_guard lock(blockMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->cond.notifyAll();
}

}  // namespace ns
