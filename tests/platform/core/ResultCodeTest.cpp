// The reader of status and result codes: which forms are a code, and which are none.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/core/ResultCode.h"

namespace {

// One reading case; code stays empty when the value must read as no code at all.
struct CodeCase {
  const char* name;
  ns::Value value;  // as a JSON reader gives it
  std::optional<std::int64_t> code;
};

// The int64 limits are the exact edges of the accepted range: one past either, as text or as an
// unsigned number, is no code.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Text may carry surrounding whitespace but no sign other than a single minus, no leading zero and
// no "-0", so each value has exactly one accepted spelling; numbers count only as integer kinds,
// so even 1.0 and true, which equal 1 elsewhere, are refused.
TEST(ResultCodeTest, OnlyAWholeIntegerIsACode) {
  const CodeCase cases[] = {
      {"\"0\"", ns::Value("0"), 0},
      {"\" 0 \"", ns::Value(" 0 "), 0},
      {"tab, line breaks", ns::Value("\t1\r\n"), 1},
      {"0", ns::Value(0), 0},
      {"1", ns::Value(1), 1},
      {"\"1\"", ns::Value("1"), 1},
      {"\"11\"", ns::Value("11"), 11},
      {"\"-9\"", ns::Value("-9"), -9},
      {"-9", ns::Value(-9), -9},
      {"30001", ns::Value(30001), 30001},
      {"\"9000\"", ns::Value("9000"), 9000},
      {"largest text", ns::Value("9223372036854775807"), kMax},
      {"smallest text", ns::Value("-9223372036854775808"), kMin},
      {"largest number", ns::Value(ns::Number::fromUInt(static_cast<std::uint64_t>(kMax))), kMax},
      // Not a code: a text with anything besides the digits, a second spelling of a value, a
      // number with a fraction or an exponent, a boolean, null, a container, out of range.
      {"\"E1001\"", ns::Value("E1001"), std::nullopt},
      {"\"失败\"", ns::Value("失败"), std::nullopt},
      {"\"0x1f\"", ns::Value("0x1f"), std::nullopt},
      {"\"\"", ns::Value(""), std::nullopt},
      {"blanks", ns::Value("  "), std::nullopt},
      {"\"-\"", ns::Value("-"), std::nullopt},
      {"\"1e5\"", ns::Value("1e5"), std::nullopt},
      {"\"1.5\"", ns::Value("1.5"), std::nullopt},
      {"\"1.0\"", ns::Value("1.0"), std::nullopt},
      {"\"1abc\"", ns::Value("1abc"), std::nullopt},
      {"\"11abc\"", ns::Value("11abc"), std::nullopt},
      {"\"1 1\"", ns::Value("1 1"), std::nullopt},
      {"\"+0\"", ns::Value("+0"), std::nullopt},
      {"\"+1\"", ns::Value("+1"), std::nullopt},
      {"\"00\"", ns::Value("00"), std::nullopt},
      {"\"01\"", ns::Value("01"), std::nullopt},
      {"\"-0\"", ns::Value("-0"), std::nullopt},
      {"\"--1\"", ns::Value("--1"), std::nullopt},
      {"full-width digit", ns::Value("１"), std::nullopt},
      {"NUL after the digits", ns::Value(std::string("1\0", 2)), std::nullopt},
      {"past the largest", ns::Value("9223372036854775808"), std::nullopt},
      {"past the smallest", ns::Value("-9223372036854775809"), std::nullopt},
      {"huge", ns::Value("99999999999999999999999"), std::nullopt},
      {"unsigned past the largest", ns::Value(ns::Number::fromUInt(static_cast<std::uint64_t>(kMax) + 1)), std::nullopt},
      {"1.9", ns::Value(1.9), std::nullopt},
      {"1.0", ns::Value(1.0), std::nullopt},
      {"0.0", ns::Value(0.0), std::nullopt},
      {"float 1", ns::Value(1.0f), std::nullopt},
      {"true", ns::Value(true), std::nullopt},
      {"false", ns::Value(false), std::nullopt},
      {"null", ns::Value::null(), std::nullopt},
      {"absent", ns::Value(), std::nullopt},
      {"[1]", ns::Value(ns::Array({ns::Value(1)})), std::nullopt},
      {"{\"z\":1}", ns::Value(ns::Dictionary{{"z", 1}}), std::nullopt},
      {"data \"1\"", ns::Value::data("1", 1), std::nullopt},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::int64_t> read = ns::resultCode(c.value);
    EXPECT_EQ(read, c.code);
    // For a text value, the text-only reader must give the same answer as the general one.
    if (const std::string* text = c.value.string()) {
      EXPECT_EQ(ns::resultCodeOfText(*text), read);
    }
    if (c.code) {
      EXPECT_TRUE(ns::isResultCode(c.value, *c.code));
      // A neighbouring value must not match, which shows the check compares exactly; for kMax it
      // steps down, since kMax + 1 would overflow int64.
      EXPECT_FALSE(ns::isResultCode(c.value, *c.code + (*c.code == kMax ? -1 : 1)));
    } else {
      // For a value that is no code, none of a few common codes may match it, so for instance 1.0
      // never passes as 1 and "01" never as 1.
      for (std::int64_t any : {0, 1, 11, 9000}) EXPECT_FALSE(ns::isResultCode(c.value, any));
    }
  }
}

}  // namespace
