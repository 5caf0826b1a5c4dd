#include "accelerator/ScaledClock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "accelerator/AccTool.h"
#include "platform/core/Log.h"

namespace accelerator {

std::atomic<void*> originalGettimeofday{nullptr};
std::atomic<std::uint64_t> lastRealMicros{0};
std::atomic<std::uint64_t> lastScaledMicros{0};

namespace {

using GettimeofdayFunction = int (*)(struct timeval*, void*);

// Set while this thread is inside the scaled clock: the log line it writes reads the clock
// through the same rewritten import, and that read must see the real time, not recurse.
thread_local bool tInsideScaledClock = false;

// The two state values change together; a caller on another thread must never see one updated
// without the other.
std::mutex& stateMutex() {
  static auto* m = new std::mutex;
  return *m;
}

int callOriginal(struct timeval* tv, void* tz) {
  auto original = reinterpret_cast<GettimeofdayFunction>(originalGettimeofday.load(std::memory_order_acquire));
  if (!original) return static_cast<int>(::syscall(SYS_gettimeofday, tv, tz));
  return original(tv, tz);
}

// rate x elapsed in 32-bit float, truncated to whole microseconds. No time (a clock that
// stepped back) and a rate that is not a positive number give no step.
std::uint64_t scaledStep(float rate, std::uint64_t now, std::uint64_t lastReal) {
  auto delta = static_cast<std::int64_t>(now - lastReal);
  if (delta <= 0) return 0;
  float elapsed = static_cast<float>(static_cast<std::uint64_t>(delta));
  float step = rate * elapsed;
  if (!(step > 0)) return 0;
  if (step >= 18446744073709551615.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(step);
}

struct InsideGuard {
  InsideGuard() { tInsideScaledClock = true; }
  ~InsideGuard() { tInsideScaledClock = false; }
};

}  // namespace

int new_gettimeofday(struct timeval* tv, void* tz) {
  if (tInsideScaledClock) return callOriginal(tv, tz);
  const auto& tool = AccTool::share();
  if (!tool->do_rating()) return callOriginal(tv, tz);

  InsideGuard inside;
  ns::log("***** new_gettimeofday *****");
  // The real clock is read under the lock too, so the calls of all threads are ordered by it
  // and the scaled time handed out never goes backwards between them.
  std::lock_guard lock(stateMutex());
  int result = callOriginal(tv, tz);
  if (result != 0 || !tv) return result;

  std::uint64_t now = static_cast<std::uint64_t>(static_cast<std::int64_t>(tv->tv_sec) * 1000000 +
                                                 static_cast<std::int64_t>(tv->tv_usec));
  std::uint64_t lastReal = lastRealMicros.load(std::memory_order_relaxed);
  if (lastReal == 0) {
    lastRealMicros.store(now, std::memory_order_relaxed);
    lastScaledMicros.store(now, std::memory_order_relaxed);
    return result;
  }
  std::uint64_t scaled = lastScaledMicros.load(std::memory_order_relaxed) + scaledStep(tool->rate(), now, lastReal);
  lastRealMicros.store(now, std::memory_order_relaxed);
  lastScaledMicros.store(scaled, std::memory_order_relaxed);
  tv->tv_sec = static_cast<time_t>(scaled / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(scaled % 1000000);
  return result;
}

}  // namespace accelerator
