/*
 * Looks up the /proc/self/maps line whose address range holds the given address and returns its
 * permission column, or an empty string when no mapping holds it.
 */
#include "Fixtures.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace dyldtest {

std::string protectionAt(const void* address) {
  auto where = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
    if (where >= start && where < end) return perms;
  }
  return {};
}

}  // namespace dyldtest
