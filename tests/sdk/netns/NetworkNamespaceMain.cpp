// Entry point of the network-namespace tests: the namespace first, while this is the only
// thread, then the platform's start-up hooks and GoogleTest, as the shared test main does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "NetworkNamespace.h"
#include "platform/core/Log.h"
#include "platform/runtime/LoadHooks.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  if (!listing) nstest::enterOwnNetworkNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("GAMEHOST_TEST_LOG")) ns::setLogToStderr(false);
  objc::runLoadHooks();
  return RUN_ALL_TESTS();
}
