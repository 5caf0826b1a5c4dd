#include "platform/ui/MemoryWarningMonitor.h"

#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/system/MemoryFacts.h"
#include "platform/ui/Application.h"

namespace ui {

MemoryWarningMonitor::MemoryWarningMonitor(Options options) : options_(std::move(options)) {
  if (!options_.reading) options_.reading = [] { return sys::residentMemory(); };
  // The timer holds no strong reference to the monitor: the destructor invalidates it first.
  timer_ = ns::Timer::timer(options_.interval, true, [this](const std::shared_ptr<ns::Timer>&) { check(); });
  ns::RunLoop::current()->addTimer(timer_, ns::NSRunLoopCommonModes);
}

MemoryWarningMonitor::~MemoryWarningMonitor() { timer_->invalidate(); }

bool MemoryWarningMonitor::check() {
  std::optional<std::uint64_t> used = options_.reading();
  if (!used || *used <= options_.threshold) {
    lastWarning_.reset();
    return false;
  }
  const double now = core::Clock::current().now();
  if (lastWarning_ && now - *lastWarning_ < options_.repeatAfter - core::Clock::kTolerance) return false;
  lastWarning_ = now;
  ++warnings_;
  ns::log(ns::format("Memory warning: %@ MB in use", std::to_string(*used >> 20)));
  Application::sharedApplication()->receiveMemoryWarning();
  return true;
}

}  // namespace ui
