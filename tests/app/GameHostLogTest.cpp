/*
 * Checks gameHostLogLine: line breaks, CR LF counting as one, become a literal \n so each entry
 * stays one line, console.log entries are shortened to "console: ", and other messages pass
 * unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameHostLog.h"

TEST(GameHostLog, OneLinePerEntryAndTheConsoleByName) {
  struct Case {
    const char* message;
    const char* line;
  };
  std::vector<Case> cases = {
      {"QNSDK:Analytics init 提交成功", "QNSDK:Analytics init 提交成功"},
      {"[web console.log] hello", "console: hello"},
      {"[web console.log] a\nb", "console: a\\nb"},
      {"[web console.error] bad", "[web console.error] bad"},
      {"two\r\nlines\n", "two\\nlines\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(gameHostLogLine(c.message), c.line) << c.message;
}
