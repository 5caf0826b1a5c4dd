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
  // What counts is what the log writes: the entry escaped and cut as the log does it (a control
  // byte takes four), and the line's own stamp and end. The text is cut before it is escaped:
  // the escaped entry is never longer than the log keeps anyway.
  std::string line = ns::logEntryText(prefix + (text.size() > ns::kLogEntryBytes ? text.substr(0, ns::kLogEntryBytes + 1) : text));
  std::size_t bytes = line.size() + kLineOverheadBytes;
  bool admitted = true, sayDropped = false;
  Limits limits;
  {
    std::lock_guard lock(mutex_);
    limits = limits_;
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
      written_ += bytes;
    }
  }
  if (sayDropped)
    ns::Log("[web] console lines dropped: the page wrote more than %zu bytes in %g s", limits.windowBytes,
            limits.windowSeconds);
  if (!admitted) return;
  // Escaped already: the log leaves it as it is.
  ns::log(line);
}

void ConsoleLog::setLimits(const Limits& limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

ConsoleLog::Limits ConsoleLog::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

std::size_t ConsoleLog::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::size_t ConsoleLog::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace web
