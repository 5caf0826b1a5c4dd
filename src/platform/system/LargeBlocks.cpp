#include "platform/system/LargeBlocks.h"

#include <malloc.h>

namespace sys {

bool mapLargeBlocksOnTheirOwn() {
  // Setting the threshold also turns off its raising on free.
  return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes)) == 1;
}

}  // namespace sys
