// How long a test waits in real time for what another thread or process does before it calls it
// a hang. The guard is never a measure of speed: a busy machine, and more so a sanitizer build,
// does the same work many times slower, so it is long and a passing test never comes near it.
// (A wait for something that must not happen is a different thing and keeps its own short wait.)
#pragma once

namespace testing {

// Half the time CTest gives a whole test in that build (cmake/Helpers.cmake), so the test's own
// message comes first.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kHangGuard = 300;
#else
inline constexpr double kHangGuard = 60;
#endif

}  // namespace testing
