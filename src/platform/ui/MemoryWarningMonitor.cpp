/*
 * Reads memory use on a repeating run-loop timer and, while the reading stays above the threshold,
 * warns the application at most once per repeatAfter seconds. The timer's closure holds the shared
 * state weakly, so once the monitor's state is gone, later ticks do nothing.
 */
#include "platform/ui/MemoryWarningMonitor.h"

#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/system/MemoryFacts.h"
#include "platform/ui/Application.h"

namespace ui {

namespace {

MemoryWarningMonitor::Options withDefaultReading(MemoryWarningMonitor::Options options) {
  if (!options.reading) options.reading = [] { return sys::residentMemory(); };
  return options;
}

}  // namespace

MemoryWarningMonitor::MemoryWarningMonitor(Options options)
    : state_(std::make_shared<State>(withDefaultReading(std::move(options)))) {
  std::weak_ptr<State> weak = state_;
  timer_ = ns::Timer::timer(state_->options.interval, true, [weak](const std::shared_ptr<ns::Timer>&) {
    if (auto state = weak.lock()) state->check();
  });
  ns::RunLoop::current()->addTimer(timer_, ns::NSRunLoopCommonModes);
}

MemoryWarningMonitor::~MemoryWarningMonitor() { timer_->invalidate(); }

bool MemoryWarningMonitor::check() { return state_->check(); }

bool MemoryWarningMonitor::State::check() {
  std::optional<std::uint64_t> used = options.reading();
  {
    std::lock_guard lock(mutex);
    // An unreadable or low reading clears lastWarning, so the next crossing of the threshold warns
    // at once.
    if (!used || *used <= options.threshold) {
      lastWarning.reset();
      return false;
    }
    const double now = core::Clock::current().now();
    // kTolerance lets a tick that lands just short of repeatAfter still give a warning.
    if (lastWarning && now - *lastWarning < options.repeatAfter - core::Clock::kTolerance) return false;
    lastWarning = now;
  }
  // The lock is released before the application is warned, so warning handlers run without holding
  // the mutex.
  ++warnings;
  ns::log(ns::format("Memory warning: %@ MB in use", std::to_string(*used >> 20)));
  Application::sharedApplication()->receiveMemoryWarning();
  return true;
}

}  // namespace ui
