#include "platform/system/LargeBlocks.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

// A decode's buffer freed and then asked for again, as the second picture of a list does: both
// times it is a mapping of its own, so freeing it gives it back rather than leaving it in an arena.
TEST(LargeBlocks, EachLargeBlockIsMappedOnItsOwnAfterOneWasFreed) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces the C library's, whose threshold this sets";
  ASSERT_TRUE(sys::mapLargeBlocksOnTheirOwn());
  for (std::size_t bytes : {std::size_t{8} << 20, std::size_t{8} << 20, sys::kLargeBlockBytes * 2}) {
    const auto before = ::mallinfo2().hblks;
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 4096);
    EXPECT_EQ(::mallinfo2().hblks, before + 1) << bytes << " bytes";
    std::free(block);
    EXPECT_EQ(::mallinfo2().hblks, before) << bytes << " bytes";
  }
}

}  // namespace
