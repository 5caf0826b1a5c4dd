// Reads /proc/PID/stat (fields 14 and 15, after the command name in parentheses) and
// /proc/PID/io ("write_bytes:").
#include "ProcessSample.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace trial {

ProcessSample sampleProcess(pid_t pid, double seconds) {
  ProcessSample sample;
  sample.seconds = seconds;
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream statFile(folder + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  if (auto close = stat.rfind(')'); close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    if (fields >> user >> system)
      sample.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::ifstream io(folder + "/io");
  for (std::string line; std::getline(io, line);)
    if (line.rfind("write_bytes:", 0) == 0) sample.writeBytes = std::atoll(line.c_str() + 12);
  return sample;
}

}  // namespace trial
