// What the trial reads of the host process at a moment: the CPU time it has used and the bytes it
// has sent to storage, so a scenario can tell what one stretch of the attack cost.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace trial {

struct ProcessSample {
  double seconds = 0;          // since the host started
  double cpuSeconds = 0;       // user and system time (/proc/PID/stat)
  std::int64_t writeBytes = 0; // bytes it caused to be written to storage (/proc/PID/io)
};

// The sample now, `seconds` after the start; zeros where /proc cannot be read.
ProcessSample sampleProcess(pid_t pid, double seconds);

}  // namespace trial
