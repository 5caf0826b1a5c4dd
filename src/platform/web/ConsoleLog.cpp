#include "platform/web/ConsoleLog.h"

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/LogText.h"

namespace web {

void ConsoleLog::write(const std::string& level, const std::string& text) {
  entry("[web console." + level.substr(0, 16) + "] ", text);
}

void ConsoleLog::note(const std::string& line) { entry("", line); }

void ConsoleLog::entry(const std::string& prefix, const std::string& text) {
  // What the log keeps of it (the entry cut at its length) is what counts.
  std::size_t bytes = prefix.size() + std::min(text.size(), ns::kLogEntryBytes);
  bool admitted = true, sayDropped = false;
  {
    std::lock_guard lock(mutex_);
    double now = core::Clock::current().now();
    if (windowStart_ < 0 || now - windowStart_ >= limits_.windowSeconds) {
      windowStart_ = now;
      windowBytes_ = 0;
      windowFull_ = false;
    }
    if (windowFull_ || windowBytes_ + bytes > limits_.windowBytes) {
      ++dropped_;
      admitted = false;
      sayDropped = !windowFull_;
      windowFull_ = true;
    } else {
      windowBytes_ += bytes;
    }
  }
  if (sayDropped)
    ns::Log("[web] console lines dropped: the page wrote more than %zu bytes in %g s", limits_.windowBytes,
            limits_.windowSeconds);
  if (!admitted) return;
  // The log cuts the entry; only what it keeps is copied.
  ns::log(prefix + (text.size() > ns::kLogEntryBytes ? text.substr(0, ns::kLogEntryBytes + 1) : text));
}

std::size_t ConsoleLog::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace web
