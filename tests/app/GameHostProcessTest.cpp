// The child runner's sanitizer rule, held against a child that really makes a report: a report
// fails the test that started the child, whatever its exit status and output say; a clean child
// fails nothing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "GameHostProcess.h"

namespace {

// Runs the stand-in child with `what` to its end; the report, if any, is read at the end.
void runReporter(const std::string& what) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  GameHostProcess child;
  ASSERT_TRUE(child.start(what, folder, folder, SANITIZER_REPORTER));
  EXPECT_EQ(child.finish(), std::optional<int>(0)) << child.transcript();
  EXPECT_TRUE(child.hasLineContaining("reporter: " + what + " ran")) << child.transcript();
}

TEST(GameHostProcessTest, AChildsSanitizerReportFailsTheTestThatStartedIt) {
  EXPECT_NONFATAL_FAILURE(runReporter("overflow"), "signed integer overflow");
}

TEST(GameHostProcessTest, AChildWithoutAReportFailsNothing) { runReporter("clean"); }

}  // namespace
