/*
 * Limits log lines per kind. Each kind keeps a window start, a count of lines written in that
 * window and a count of lines left out, all under one mutex. SDKLogBudgeted writes only what admit
 * returns, and an empty return means the line was dropped.
 */
#include "sdk/SDKLineBudget.h"

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "sdk/SDKLog.h"

SDKLineBudget& SDKLineBudget::shared() {
  static SDKLineBudget* budget = new SDKLineBudget();  // never destroyed: lines may come at exit
  return *budget;
}

std::string SDKLineBudget::admit(const std::string& kind, const std::string& line) {
  const double now = core::Clock::current().now();
  std::lock_guard lock(mutex_);
  Kind& k = kinds_[kind];
  // A new window starts for a fresh kind (start -1), for a clock that went backwards, or once ten
  // seconds have passed; for example, start 100 and now 110 resets it. leftOut is kept so the next
  // line written still reports it.
  if (k.windowStart < 0 || now < k.windowStart || now - k.windowStart >= kWindowSeconds) {
    k.windowStart = now;
    k.written = 0;
  }
  if (k.written >= kLinesPerWindow) {
    ++k.leftOut;
    ++leftOutTotal_;
    return std::string();
  }
  ++k.written;
  if (k.leftOut == 0) return line;
  std::string out = ns::format("%@ (%d more lines like this were left out)", line, static_cast<int>(k.leftOut));
  k.leftOut = 0;
  return out;
}

std::size_t SDKLineBudget::leftOut() const {
  std::lock_guard lock(mutex_);
  return leftOutTotal_;
}

void SDKLineBudget::resetForTesting() {
  std::lock_guard lock(mutex_);
  kinds_.clear();
  leftOutTotal_ = 0;
}

void SDKLogBudgeted(const std::string& kind, const std::string& message) {
  std::string line = SDKLineBudget::shared().admit(kind, message);
  if (!line.empty()) SDKLog(line);
}
