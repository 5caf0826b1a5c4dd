// Large allocations of the process go back to the system when freed. The C library raises its
// threshold for mapping a block on its own each time such a block is freed, so after the first
// picture decode the next decode's buffers land in the worker threads' arenas and stay resident
// after the screen that needed them has gone. Fixing the threshold keeps every block of
// kLargeBlockBytes and more mapped on its own.
#pragma once

#include <cstddef>

namespace sys {

inline constexpr std::size_t kLargeBlockBytes = 128 * 1024;

// Once at start, before other threads run. Returns false when the allocator refused the setting.
bool mapLargeBlocksOnTheirOwn();

}  // namespace sys
