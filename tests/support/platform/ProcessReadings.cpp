/*
 * Reads the calling process's thread names and resident size from the Linux /proc files.
 */
#include "support/platform/ProcessReadings.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>

namespace testing {

int threadsNamed(const std::string& name) {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    // Skips the "." and ".." entries.
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(comm, n);
    if (n == name) ++count;
  }
  closedir(dir);
  return count;
}

long residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  // The second field of statm is resident pages, so 25600 pages of 4096 bytes gives 100 MB.
  return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

}  // namespace testing
