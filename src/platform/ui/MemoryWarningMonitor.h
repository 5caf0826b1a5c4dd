// The phone warns an app when memory runs short; on this machine nobody does. The monitor reads
// the process's memory on the main run loop every few seconds and, past a threshold, gives the
// application a memory warning (delegate, controllers, the did-receive-memory-warning
// notification), so the caches' own warning handlers let go of what they hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

  // Starts reading on the calling thread's run loop (the main one), in every mode. The monitor
  // may go on any thread, even while its timer is taking a reading.
  explicit MemoryWarningMonitor(Options options);
  ~MemoryWarningMonitor();
  MemoryWarningMonitor(const MemoryWarningMonitor&) = delete;
  MemoryWarningMonitor& operator=(const MemoryWarningMonitor&) = delete;

  // One reading, as the timer takes it; true when it gave a warning.
  bool check();
  std::uint64_t warningsGiven() const { return state_->warnings; }

 private:
  // What a reading uses. The timer holds it weakly and a running reading strongly, so a monitor
  // destroyed on another thread leaves a reading under way whole and stops the next.
  struct State {
    explicit State(Options o) : options(std::move(o)) {}
    bool check();

    const Options options;
    std::mutex mutex;
    std::optional<double> lastWarning;  // on the platform clock; reset once memory is back under
    std::atomic<std::uint64_t> warnings{0};
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<ns::Timer> timer_;
};

}  // namespace ui
