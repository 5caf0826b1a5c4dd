// The scaled clock: the replacement for every imported gettimeofday in the process. While the
// accelerator's speed switch is on it answers a clock that runs `rate` times as fast as the real
// one; while it is off it answers the real time. Only gettimeofday imports are rebound:
// clock_gettime, time() and the C++ clocks keep real time, as does any read that does not pass
// through an import slot (see platform/dyld/SymbolSlots.h).
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>

namespace accelerator {

// The real gettimeofday, saved by the rebinding (null until then).
extern std::atomic<void*> originalGettimeofday;
// Real time of the last scaled call in microseconds; 0 until the clock is seeded.
extern std::atomic<std::uint64_t> lastRealMicros;
// Scaled time answered by the last scaled call in microseconds.
extern std::atomic<std::uint64_t> lastScaledMicros;

// Same contract as gettimeofday; returns what the real function returned. Safe on any thread.
int new_gettimeofday(struct timeval* tv, void* tz);

}  // namespace accelerator
