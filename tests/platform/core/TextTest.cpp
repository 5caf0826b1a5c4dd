/*
 * Tests the text readers, the UTF-16 view of UTF-8 text, printf-style formatting with the object
 * directive, the log capture and the UUID and random helpers, each against fixed expected outputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Error.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/core/Utf16.h"
#include "platform/core/Uuid.h"

using namespace ns;

// The readers skip leading whitespace and stop at the first byte that cannot continue the number,
// giving 0 when there is none; "1e3" is 1 as an integer but 1000 as a double, and overflow clamps
// to the type's limit.
TEST(TextValues, IntegerAndFloatReaders) {
  struct Case {
    const char* text;
    long long integer;
    double real;
  } cases[] = {
      {"  42abc", 42, 42},       {"-7", -7, -7},       {"+3", 3, 3},        {"abc", 0, 0},
      {"", 0, 0},                {"1e3", 1, 1000},     {"-.5", 0, -0.5},    {"3.", 3, 3},
      {"99999999999999999999", 9223372036854775807LL, 1e20},               {"\t\n 12", 12, 12},
  };
  for (auto& c : cases) {
    EXPECT_EQ(integerValue(c.text), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(doubleValue(c.text), c.real) << c.text;
  }
  EXPECT_EQ(intValue("99999999999"), 2147483647);
  EXPECT_EQ(intValue("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(integerValue("-9223372036854775809"), INT64_MIN);
  EXPECT_TRUE(std::isinf(doubleValue("1e999")));
  // A leading integer counts by being non-zero, so "-007" is true and " 000" false.
  for (const char* yes : {"YES", "true", " 1", "-007", "t"}) EXPECT_TRUE(boolValue(yes)) << yes;
  for (const char* no : {"NO", "false", "0", "", " 000", "x1"}) EXPECT_FALSE(boolValue(no)) << no;
}

// Offsets and lengths are in UTF-16 units: a at 0, U+4E2D at 1, the pair for U+1F600 at 2 and 3, z
// at 4, which makes 5 units and the range {4, 1}.
TEST(Utf16, LengthsAndSurrogateSafeSlicing) {
  std::string s = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a, U+4E2D, U+1F600, z
  EXPECT_EQ(utf16Length(s), 5u);
  EXPECT_EQ(fromUTF16(toUTF16(s)), s);
  EXPECT_EQ(substringUTF16(s, 1, 1), "\xE4\xB8\xAD");
  EXPECT_EQ(substringUTF16(s, 2, 1), "\xF0\x9F\x98\x80");  // half a pair widens to the whole pair
  EXPECT_EQ(substringFromUTF16(s, 4), "z");
  EXPECT_EQ(substringUTF16(s, 10, 3), "");
  EXPECT_FALSE(isValidUTF8("\xC3\x28"));
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // encoded surrogate
  EXPECT_EQ(sanitizeUTF8("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(rangeOfString(s, "z"), (Range{4, 1}));
  EXPECT_EQ(rangeOfString(s, "q").location, Range::NotFound);
}

// %@ prints an object's description, with nil as (null), and %2$@ picks its argument by position.
TEST(Format, DirectivesAndObjects) {
  EXPECT_EQ(format("%@:%@", "QNSDK", Value()), "QNSDK:(null)");
  EXPECT_EQ(format("%d|%5.2f|%s|%x|%%|%ld", 7, 3.14159, "txt", 255u, 12345678901LL), "7| 3.14|txt|ff|%|12345678901");
  EXPECT_EQ(format("%@", Value(Array{1})), "(\n    1\n)");
  EXPECT_EQ(format("%@ %@", 1.5, true), "1.5 1");
  EXPECT_EQ(format("%2$@-%1$@", "a", "b"), "b-a");
  EXPECT_EQ(format("%d %d", 1), "1 0");  // a missing argument never reads garbage
  EXPECT_EQ(format("%0.2f", 2.0), "2.00");
  EXPECT_EQ(format("%-4s|", "ab"), "ab  |");
  ErrorRef error = Error::make("Domain", 7, "it broke");
  EXPECT_EQ(format("%@", error), "Error Domain=Domain Code=7 \"it broke\" UserInfo={\n    NSLocalizedDescription = \"it broke\";\n}");
}

TEST(Log, CaptureSeesExactLines) {
  LogCapture capture;
  Log("%@:%@", "QNSDK", "hello");
  EXPECT_EQ(capture.count("QNSDK:hello"), 1u);
}

TEST(Random, UuidShapeAndUniqueness) {
  auto a = makeUUIDString(), b = makeUUIDString();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  // Index 14 is the version digit of the 36-character form.
  EXPECT_EQ(a[14], '4');
  for (int i = 0; i < 1000; ++i) EXPECT_LT(randomUniform(7), 7u);
}
