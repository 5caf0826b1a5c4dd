// The SDK's lines about work a page's commands bring about (the statistics results and backlog,
// the user centre's role-report results): a page may send those commands in a loop, and every
// command would otherwise write its lines. Each kind of line may be written a few times per window
// of the platform clock; past that its lines are counted, not written, and the next line of the
// kind that is written says how many were left out. One budget for the process: it outlives every
// page and login that draws on it.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class SDKLineBudget {
 public:
  static constexpr std::size_t kLinesPerWindow = 20;
  static constexpr double kWindowSeconds = 10;

  static SDKLineBudget& shared();

  // `line` as it is when its kind has budget left in this window, with "(N more lines like this
  // were left out)" when earlier ones were; empty when it is left out.
  std::string admit(const std::string& kind, const std::string& line);
  // Lines left out so far, every kind.
  std::size_t leftOut() const;
  // Every kind starts afresh (each test runs on a clock of its own).
  void resetForTesting();

 private:
  struct Kind {
    double windowStart = -1;
    std::size_t written = 0;
    std::size_t leftOut = 0;  // since the last line of the kind that was written
  };
  mutable std::mutex mutex_;
  std::map<std::string, Kind> kinds_;  // kinds are named in code: a fixed few
  std::size_t leftOutTotal_ = 0;
};

// SDKLog within the budget of `kind`.
void SDKLogBudgeted(const std::string& kind, const std::string& message);
