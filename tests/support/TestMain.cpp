// Test entry point: quiet platform log on stderr unless asked for, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/Log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("GAMEHOST_TEST_LOG")) ns::setLogToStderr(false);
  return RUN_ALL_TESTS();
}
