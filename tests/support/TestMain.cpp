// Test entry point: quiet platform log on stderr unless asked for, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/Log.h"
#include "platform/runtime/LoadHooks.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("GAMEHOST_TEST_LOG")) ns::setLogToStderr(false);
  // As the application's main does: the registered start-up hooks run before anything else.
  objc::runLoadHooks();
  return RUN_ALL_TESTS();
}
