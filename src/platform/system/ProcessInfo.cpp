/*
 * Reads the memory size and boot time through sysctl; uptime is the platform clock's wall time
 * less the boot time.
 */
#include "platform/system/ProcessInfo.h"

#include <sys/time.h>

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/system/Sysctl.h"

namespace sys {

std::uint64_t ProcessInfo::physicalMemory() {
  std::uint64_t bytes = 0;
  std::size_t length = sizeof bytes;
  // If sysctl fails, the result is 0 rather than an error.
  if (sysctlbyname("hw.memsize", &bytes, &length, nullptr, 0) != 0) return 0;
  return bytes;
}

double ProcessInfo::systemUptime() {
  struct timeval boot {};
  std::size_t length = sizeof boot;
  int name[2] = {CTL_KERN, KERN_BOOTTIME};
  if (sysctl(name, 2, &boot, &length, nullptr, 0) != 0) return 0;
  double booted = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_usec) / 1e6;
  // Clamped at 0 when the clock reads earlier than the recorded boot time.
  return std::max(0.0, core::Clock::current().wallTime() - booted);
}

}  // namespace sys
