// The shared number formatter's grammar.
#include "net/keyvalue/NumberFormatter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Each text is parsed once; the result must equal the expected value, and for numeric rows the
// stored kind is checked as well.
TEST(NumberFormatter, Grammar) {
  NumberFormatter f;
  struct Case {
    const char* text;
    ns::Value number;  // nil: not a number
    // Checked only when the expected number is not nil; for rejected texts this field is ignored.
    ns::Number::Kind kind;
  } cases[] = {
      {"7", ns::Value(7), ns::Number::Kind::Int},
      {" -42\n", ns::Value(-42), ns::Number::Kind::Int},
      {"+3", ns::Value(3), ns::Number::Kind::Int},
      {"9223372036854775807", ns::Value(std::numeric_limits<std::int64_t>::max()), ns::Number::Kind::Int},
      {"-9223372036854775808", ns::Value(std::numeric_limits<std::int64_t>::min()), ns::Number::Kind::Int},
      {"18446744073709551615", ns::Value(std::numeric_limits<std::uint64_t>::max()), ns::Number::Kind::UInt},
      {"99999999999999999999", ns::Value(1e20), ns::Number::Kind::Double},
      {"-1.25", ns::Value(-1.25), ns::Number::Kind::Double},
      {".5", ns::Value(0.5), ns::Number::Kind::Double},
      {"1e3", ns::Value(1000.0), ns::Number::Kind::Double},
      {"2.5E-1", ns::Value(0.25), ns::Number::Kind::Double},
      {"x7", ns::Value(), ns::Number::Kind::Int},
      {"7x", ns::Value(), ns::Number::Kind::Int},
      {"", ns::Value(), ns::Number::Kind::Int},
      {"  ", ns::Value(), ns::Number::Kind::Int},
      {"-", ns::Value(), ns::Number::Kind::Int},
      {".", ns::Value(), ns::Number::Kind::Int},
      {"1,000", ns::Value(), ns::Number::Kind::Int},
      {"1e", ns::Value(), ns::Number::Kind::Int},
      {"inf", ns::Value(), ns::Number::Kind::Int},
      {"nan", ns::Value(), ns::Number::Kind::Int},
      {"0x10", ns::Value(), ns::Number::Kind::Int},
      {"1e999", ns::Value(), ns::Number::Kind::Int},
      {"true", ns::Value(), ns::Number::Kind::Int},
  };
  // Leading and trailing whitespace is accepted (" -42\n" is -42), while commas, hex, inf, nan, a
  // bare sign or point, and "1e999" all yield nil.
  for (const auto& c : cases) {
    ns::Value v = f.numberFromString(c.text);
    EXPECT_TRUE(v.isEqual(c.number)) << '"' << c.text << "\" gave " << v.description();
    // The kind is checked only when both values exist, for example "99999999999999999999" exceeds
    // 18446744073709551615 and must come back as a Double equal to 1e20.
    if (!c.number.isNil() && v.number()) { EXPECT_EQ(v.number()->kind(), c.kind) << c.text; }
  }
}

}  // namespace
