// Log entries stay one line, whoever writes them: control characters and the Unicode line
// separators arrive escaped, and an entry is cut at its stated length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/LogText.h"

namespace {

// A message and the one line it is logged as.
struct Row {
  // Passed to SCOPED_TRACE, so a failing row is reported under this label.
  const char* name;
  std::string message;
  std::string logged;
};

// Each row gets its own LogCapture, so no earlier row's lines are counted; a failed ASSERT_EQ
// returns from this helper and skips the remaining rows.
void expectLogged(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns::LogCapture log;
    ns::log(row.message);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], row.logged);
  }
}

}  // namespace

// A real line feed and the written backslash-n of the last row both log as backslash-n, so the log
// alone cannot tell them apart.
TEST(Log, ControlCharactersAndLineSeparatorsAreEscaped) {
  const std::vector<Row> rows = {
      {"line feed as written so far", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"vertical tab", "a\vb", "a\\x0bb"},
      {"terminal escape", "ok\x1b[2K\x1b[1Agamehost: forged", "ok\\x1b[2K\\x1b[1Agamehost: forged"},
      {"delete", "a\x7f", "a\\x7f"},
      {"next line (C1)", "a\xc2\x85player: forged", "a\\u0085player: forged"},
      {"other C1", "a\xc2\x9b", "a\\u009b"},
      {"line separator", "a\xe2\x80\xa8player: forged", "a\\u2028player: forged"},
      {"paragraph separator", "a\xe2\x80\xa9gamehost: forged", "a\\u2029gamehost: forged"},
      {"bytes that are not UTF-8", "a\x85\xe2\x80 \xed\xa0\x80", "a\\x85\\xe2\\x80 \\xed\\xa0\\x80"},
      {"lead bytes no character starts with", "a\xf8\x80\x80\xff\xbf\xbf", "a\\xf8\\x80\\x80\\xff\\xbf\\xbf"},
      {"text stays as it is", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \\n", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \\n"},
  };
  expectLogged(rows);
}

TEST(Log, AnEntryIsCutAtItsStatedLength) {
  const std::size_t cap = ns::kLogEntryBytes;
  const std::string marker(ns::kLogCutMarker);
  // The cap counts escaped bytes: cap - 1 letters plus an escape byte would end at cap + 3 once
  // escaped, so the escape is dropped whole before the marker; cap - 2 letters plus a three-byte
  // character would reach cap + 1, so that character is dropped whole too.
  const std::vector<Row> rows = {
      {"at the length", std::string(cap, 'a'), std::string(cap, 'a')},
      {"one over", std::string(cap + 1, 'a'), std::string(cap, 'a') + marker},
      {"16 MB", std::string(16u << 20, 'a'), std::string(cap, 'a') + marker},
      {"an escape is never split", std::string(cap - 1, 'a') + "\x1b", std::string(cap - 1, 'a') + marker},
      {"nor is a character", std::string(cap - 2, 'a') + "\xe4\xb8\xad", std::string(cap - 2, 'a') + marker},
  };
  expectLogged(rows);
}
