// The child runner's sanitizer rule, held against a child that really makes a report: a report
// fails the test that started the child, whatever its exit status and output say; a clean child
// fails nothing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "GameHostProcess.h"
#include "support/platform/BuildPaths.h"

namespace {

// Runs the stand-in child with `what` to its end; the report, if any, is read at the end.
void runReporter(const std::string& what) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  // The stand-in goes on after its report; a sanitizer build's own options, which halt at the first
  // finding, would end it before it says it ran.
  const char* given = std::getenv("UBSAN_OPTIONS");
  const std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
  ::setenv("UBSAN_OPTIONS", ((saved ? *saved + ":" : std::string()) + "halt_on_error=0").c_str(), 1);
  GameHostProcess child;
  const bool started = child.start(what, folder, folder, SANITIZER_REPORTER);
  if (saved) ::setenv("UBSAN_OPTIONS", saved->c_str(), 1);
  else ::unsetenv("UBSAN_OPTIONS");
  ASSERT_TRUE(started);
  EXPECT_EQ(child.finish(), std::optional<int>(0)) << child.transcript();
  EXPECT_TRUE(child.hasLineContaining("reporter: " + what + " ran")) << child.transcript();
}

TEST(GameHostProcessTest, AChildsSanitizerReportFailsTheTestThatStartedIt) {
  EXPECT_NONFATAL_FAILURE(runReporter("overflow"), "signed integer overflow");
}

TEST(GameHostProcessTest, AChildWithoutAReportFailsNothing) { runReporter("clean"); }

}  // namespace
