// Test entry point: quiet platform log on stderr unless asked for, a home folder of the test
// process's own, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/core/Log.h"
#include "platform/runtime/LoadHooks.h"

namespace {

std::string gHome;

void removeHome() {
  std::error_code ec;
  std::filesystem::remove_all(gHome, ec);
}

// Whatever falls back to the home folder (the keychain and sandbox of a test that set none up,
// the programs tests start) lands in a fresh folder that goes at exit, never in the user's own.
// A test's child process (a test binary started again) shares its parent's.
void useOwnHome() {
  if (const char* inherited = std::getenv("GAMEHOST_TEST_HOME"); inherited && *inherited) {
    ::setenv("HOME", inherited, 1);
    ::unsetenv("XDG_DATA_HOME");
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "gamehost-test-home-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("cannot make a home folder for the tests");
    std::exit(1);
  }
  gHome = pattern;
  ::setenv("GAMEHOST_TEST_HOME", gHome.c_str(), 1);
  ::setenv("HOME", gHome.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  std::atexit(removeHome);
}

}  // namespace

int main(int argc, char** argv) {
  useOwnHome();
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("GAMEHOST_TEST_LOG")) ns::setLogToStderr(false);
  // As the application's main does: the registered start-up hooks run before anything else.
  objc::runLoadHooks();
  return RUN_ALL_TESTS();
}
