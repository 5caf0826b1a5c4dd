// The phone warns an app when memory runs short; on this machine nobody does. The monitor reads
// the process's memory on the main run loop every few seconds and, past a threshold, gives the
// application a memory warning (delegate, controllers, the did-receive-memory-warning
// notification), so the caches' own warning handlers let go of what they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/RunLoop.h"

namespace ui {

class MemoryWarningMonitor {
 public:
  // The memory in use in bytes; nullopt when it cannot be read (no warning then).
  using Reading = std::function<std::optional<std::uint64_t>()>;

  struct Options {
    std::uint64_t threshold = std::uint64_t{384} << 20;
    double interval = 2;      // seconds between readings
    double repeatAfter = 30;  // while memory stays past the threshold, one warning per this many seconds
    Reading reading;          // none: the process's resident memory
  };

  // Starts reading on the calling thread's run loop (the main one), in every mode.
  explicit MemoryWarningMonitor(Options options);
  ~MemoryWarningMonitor();
  MemoryWarningMonitor(const MemoryWarningMonitor&) = delete;
  MemoryWarningMonitor& operator=(const MemoryWarningMonitor&) = delete;

  // One reading, as the timer takes it; true when it gave a warning.
  bool check();
  std::uint64_t warningsGiven() const { return warnings_; }

 private:
  Options options_;
  std::shared_ptr<ns::Timer> timer_;
  std::optional<double> lastWarning_;  // on the platform clock; reset once memory is back under
  std::uint64_t warnings_ = 0;
};

}  // namespace ui
