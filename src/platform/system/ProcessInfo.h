// What the running process knows of the device it runs on: its physical memory and how long the
// device has been up, from the installed device profile (the real machine where it is silent).
#pragma once

#include <cstdint>

namespace sys {

class ProcessInfo {
 public:
  // Bytes of physical memory ("hw.memsize").
  static std::uint64_t physicalMemory();
  // Seconds since the device started: now (the platform clock's wall time) less the boot time.
  static double systemUptime();
};

}  // namespace sys
