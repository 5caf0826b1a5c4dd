// What the host does about its memory, as a phone would make it: decoded pictures kept in the
// shared image cache are bounded by their bytes, and memory past a threshold gives the
// application a memory warning, which empties the caches that listen for it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/MemoryWarningMonitor.h"

class GameHostMemory {
 public:
  // Decoded pixels the shared image memory cache keeps at most (least recently used go first).
  static constexpr std::uint64_t kImageMemoryCostLimit = std::uint64_t{64} << 20;
  // Resident memory past which the application hears a memory warning (read every 2 s).
  static constexpr std::uint64_t kMemoryWarningThreshold = std::uint64_t{384} << 20;

  // Bounds the shared image memory cache (after the sandbox is set up).
  static void limitImageMemory();
  // Both of the above, on the main thread; the monitor runs while it is kept.
  static std::unique_ptr<ui::MemoryWarningMonitor> install();
};
