// Memory facts of the emulated device: the physical memory (sysctl hw.memsize on the phone) and
// the free memory (free pages times the page size, from the host's virtual-memory statistics).
// They are read from the machine unless a test sets them.
#pragma once

#include <cstdint>
#include <optional>

namespace sys {

std::uint64_t physicalMemory();
// nullopt when the statistics cannot be read.
std::optional<std::uint64_t> freeMemory();
// This process's resident memory in bytes (what the phone's memory pressure follows); nullopt
// when it cannot be read. Always the machine's own value.
std::optional<std::uint64_t> residentMemory();

// Tests: fix the values (nullopt for freeMemory: statistics that cannot be read); reset goes
// back to the machine's own values.
void setPhysicalMemoryForTesting(std::uint64_t bytes);
void setFreeMemoryForTesting(std::optional<std::uint64_t> bytes);
void resetMemoryFactsForTesting();

}  // namespace sys
