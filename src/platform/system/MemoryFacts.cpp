/*
 * Reports the machine's physical, free and resident memory from sysconf and /proc. Tests can fix
 * the physical and free values through a process-wide override record guarded by its own mutex;
 * resident memory is never overridden.
 */
#include "platform/system/MemoryFacts.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace sys {
namespace {

// freeSet is kept apart from free because a nullopt free value is itself a test setting meaning
// "statistics cannot be read".
struct Overrides {
  std::mutex mutex;
  std::optional<std::uint64_t> physical;
  bool freeSet = false;
  std::optional<std::uint64_t> free;
};

Overrides& overrides() {
  // Allocated once and never freed, so the record still exists while static objects are being
  // destroyed.
  static auto* o = new Overrides;
  return *o;
}

// A "/proc/meminfo" line's value in bytes.
std::optional<std::uint64_t> meminfo(const std::string& field) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    // The field must be followed directly by ':'. Asking for "Active" therefore skips the line
    // "Active(anon):".
    if (line.compare(0, field.size(), field) != 0 || line.size() <= field.size() || line[field.size()] != ':')
      continue;
    std::istringstream fields(line.substr(field.size() + 1));
    std::uint64_t kilobytes = 0;
    // meminfo gives kilobytes: "MemFree:  2048 kB" yields 2097152 bytes; a line with no number
    // yields nullopt.
    if (fields >> kilobytes) return kilobytes * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t physicalMemory() {
  {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    if (o.physical) return *o.physical;
  }
  // sysconf is tried first and /proc/meminfo second; 0 when both fail.
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
  return meminfo("MemTotal").value_or(0);
}

std::optional<std::uint64_t> freeMemory() {
  {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    if (o.freeSet) return o.free;
  }
  return meminfo("MemFree");
}

std::optional<std::uint64_t> residentMemory() {
  // "/proc/self/statm": total program size, then resident pages.
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  long page = ::sysconf(_SC_PAGESIZE);
  // statm counts pages: 2500 resident pages at 4096 bytes each come to 10240000 bytes.
  if (!(in >> size >> resident) || page <= 0) return std::nullopt;
  return resident * static_cast<std::uint64_t>(page);
}

void setPhysicalMemoryForTesting(std::uint64_t bytes) {
  auto& o = overrides();
  std::lock_guard guard(o.mutex);
  o.physical = bytes;
}

void setFreeMemoryForTesting(std::optional<std::uint64_t> bytes) {
  auto& o = overrides();
  std::lock_guard guard(o.mutex);
  o.freeSet = true;
  o.free = bytes;
}

void resetMemoryFactsForTesting() {
  auto& o = overrides();
  std::lock_guard guard(o.mutex);
  o.physical.reset();
  o.freeSet = false;
  o.free.reset();
}

}  // namespace sys
