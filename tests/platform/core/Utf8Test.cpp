#include <gtest/gtest.h>

#include <string>

#include "platform/core/LogText.h"
#include "platform/core/Utf16.h"
#include "platform/core/Utf8.h"
#include "support/text/Utf8Boundaries.h"

using testtext::kUtf8Boundaries;

namespace {

std::u32string readAll(std::string_view bytes) {
  std::u32string out;
  for (std::size_t at = 0; at < bytes.size();) {
    ns::utf8::Step step = ns::utf8::decodeAt(bytes, at);
    EXPECT_TRUE(step.valid || step.length == 1) << "an invalid step takes one byte";
    out += step.valid ? step.codePoint : testtext::kBad;
    at += step.length;
  }
  return out;
}

// The same text read from its end back to its start.
std::u32string readAllBackwards(std::string_view bytes) {
  std::u32string out;
  for (std::size_t end = bytes.size(); end > 0;) {
    std::size_t at = ns::utf8::startBefore(bytes, end);
    ns::utf8::Step step = ns::utf8::decodeAt(bytes, at);
    EXPECT_EQ(at + step.length, end);
    out.insert(out.begin(), step.valid ? step.codePoint : testtext::kBad);
    end = at;
  }
  return out;
}

std::size_t utf16UnitsOf(std::u32string_view read) {
  std::size_t n = 0;
  for (char32_t cp : read) n += ns::utf8::utf16Units(cp);
  return n;
}

}  // namespace

// The decoder and the core readers built on it agree on every boundary byte and sequence.
TEST(Utf8, BoundaryBytesAndSequences) {
  for (const auto& row : kUtf8Boundaries) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(readAll(row.bytes), row.read);
    EXPECT_EQ(readAllBackwards(row.bytes), row.read);
    // After a character, so a stray byte cannot lean on the start of the text.
    std::string afterCharacter = "\xE4\xB8\xAD" + std::string(row.bytes);
    EXPECT_EQ(readAllBackwards(afterCharacter), U"\x4E2D" + std::u32string(row.read));
    EXPECT_EQ(ns::isValidUTF8(row.bytes), testtext::isWellFormed(row));
    EXPECT_EQ(ns::sanitizeUTF8(row.bytes), testtext::replaced(row));
    EXPECT_EQ(ns::utf16Length(row.bytes), utf16UnitsOf(row.read));
    EXPECT_EQ(ns::fromUTF16(ns::toUTF16(row.bytes)), testtext::replaced(row));
    // A log entry writes a byte that is not part of a character as an escape, and a printable
    // character as itself.
    std::string entry = ns::logEntryText(row.bytes);
    EXPECT_TRUE(ns::isValidUTF8(entry)) << entry;
    bool printable = testtext::isWellFormed(row);
    for (char32_t cp : row.read) printable = printable && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F);
    if (printable) {
      EXPECT_EQ(entry, row.bytes);
    }
    if (!testtext::isWellFormed(row)) {
      EXPECT_NE(entry.find("\\x"), std::string::npos) << entry;
    }
  }
}

TEST(Utf8, PrefixWithinNeverEndsInsideACharacter) {
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z\xFF";  // a, U+4E2D, U+1F600, z, a stray byte
  struct Case {
    std::size_t maxBytes;
    std::size_t kept;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {7, 4}, {8, 8}, {9, 9}, {10, 10}, {99, 10}};
  for (const auto& c : cases) EXPECT_EQ(ns::utf8::prefixWithin(text, c.maxBytes).size(), c.kept) << c.maxBytes;
}
