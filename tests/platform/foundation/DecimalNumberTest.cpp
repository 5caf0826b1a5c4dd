// Exact decimal numbers: reading, text, arithmetic with rounding, range limits and the runtime
// class they answer to.
#include "platform/foundation/DecimalNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/runtime/Class.h"

namespace {

using ns::DecimalNumber;
using ns::RoundingMode;

// Prints "(nil)" for a null reference, so refused inputs can be listed in the tables as text.
std::string text(const ns::DecimalNumberRef& d) { return d ? d->stringValue() : "(nil)"; }
ns::DecimalNumberRef dec(const char* s) { return DecimalNumber::decimalNumberWithString(s); }

TEST(DecimalNumber, ReadsAndWritesText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"0.1", "0.1"},
      {"  12.50  ", "12.5"},
      {"+7", "7"},
      {"-0.001", "-0.001"},
      {".5", "0.5"},
      {"3.", "3"},
      {"1e2", "100"},
      {"1.5E-3", "0.0015"},
      {"000123.4500", "123.45"},
      {"12345678901234567890.123456789", "12345678901234567890.123456789"},
      // Beyond 38 significant digits the rest is rounded.
      {"1234567890123456789012345678901234567891", "1234567890123456789012345678901234567900"},
      {"0.99999999999999999999999999999999999999999", "1"},
      {"1e-200", "0"},
      {"abc", "(nil)"},
      {"", "(nil)"},
      {".", "(nil)"},
      {"1.2.3", "(nil)"},
      {"1e", "(nil)"},
      {"12abc", "(nil)"},
      {"1,5", "(nil)"},
      {"1e200", "(nil)"},
      {"NaN", "(nil)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(dec(c.in)), c.out) << c.in;
  // "NaN" comes out only from notANumber; the text "NaN" given to the reader is refused above.
  EXPECT_EQ(DecimalNumber::notANumber()->stringValue(), "NaN");
  // The mantissa 12345, exponent -2 and negative flag give -12345 × 10^-2 = -123.45.
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithMantissa(12345, -2, true)), "-123.45");
  // 1 × 10^127 prints as "1" followed by 127 zeros, 128 characters in all.
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithMantissa(1, 127, false)).size(), 128u);
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithMantissa(1, 200, false)), "(nil)");
}

// Read exactly, a text whose value the number cannot hold as written is no number; one it holds
// reads as the plain reader reads it.
TEST(DecimalNumber, ReadsExactlyOnlyWhatItHoldsAsWritten) {
  // out is a std::string because one expected value, for 1e-128, is built at run time from 127
  // zeros.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"6.00", "6"},
      {"  -12.50 ", "-12.5"},
      {"1.5E-3", "0.0015"},
      // 38 significant digits, and more that are only zeros at either end.
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
      {"5.9999999999999999999999999999999999999", "5.9999999999999999999999999999999999999"},
      {"000001.00000000000000000000000000000000000000000000000", "1"},
      {"1234567890123456789012345678901234567800000", "1234567890123456789012345678901234567800000"},
      {"1e-128", "0." + std::string(127, '0') + "1"},
      {"0", "0"},
      {"0e-500", "0"},
      // A 39th digit, a digit below 10^-128, a value past the range: rounding would change them.
      {"123456789012345678901234567890123456789", "(nil)"},
      {"6.00000000000000000000000000000000000001", "(nil)"},
      {"6.000000000000000000000000000000000000000001", "(nil)"},
      {"0.99999999999999999999999999999999999999999", "(nil)"},
      {"1e-129", "(nil)"},
      {"1e-200", "(nil)"},
      {"1e200", "(nil)"},
      // What the plain reader refuses, this one refuses too.
      {"12abc", "(nil)"},
      {"", "(nil)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(DecimalNumber::decimalNumberWithStringExactly(c.in)), c.out) << c.in;
}

TEST(DecimalNumber, FromNumbers) {
  // The double 0.1 comes out as "0.1", not as the longer decimal of its binary value. The 64-bit
  // extremes come out exactly, and infinity gives no number.
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithNumber(ns::Number::fromDouble(0.1))), "0.1");
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithNumber(ns::Number::fromInt(std::numeric_limits<std::int64_t>::min()))),
            "-9223372036854775808");
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithNumber(ns::Number::fromUInt(std::numeric_limits<std::uint64_t>::max()))),
            "18446744073709551615");
  EXPECT_EQ(text(DecimalNumber::decimalNumberWithNumber(ns::Number::fromBool(true))), "1");
  EXPECT_EQ(DecimalNumber::decimalNumberWithNumber(ns::Number::fromDouble(std::numeric_limits<double>::infinity())),
            nullptr);
}

TEST(DecimalNumber, ArithmeticIsExact) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;
  } cases[] = {
      {"0.1", '+', "0.2", "0.3"},
      {"1", '-', "0.9", "0.1"},
      {"0.1", '-', "0.3", "-0.2"},
      {"-5", '+', "5", "0"},
      {"19.99", '*', "3", "59.97"},
      {"-1.5", '*', "-1.5", "2.25"},
      {"1", '/', "4", "0.25"},
      {"1", '/', "3", "0.33333333333333333333333333333333333333"},
      {"2", '/', "3", "0.66666666666666666666666666666666666667"},
      {"-10", '/', "4", "-2.5"},
      {"1e100", '+', "1e-20", "10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
      {"99999999999999999999999999999999999999", '+', "1", "100000000000000000000000000000000000000"},
      {"1", '/', "0", "NaN"},
      {"1e127", '*', "1e100", "NaN"},
      {"0", '/', "7", "0"},
  };
  for (const auto& c : cases) {
    auto a = dec(c.a), b = dec(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    // Starts as null, so an op character the switch does not handle would show as "(nil)".
    ns::DecimalNumberRef r;
    switch (c.op) {
      case '+': r = a->decimalNumberByAdding(*b); break;
      case '-': r = a->decimalNumberBySubtracting(*b); break;
      case '*': r = a->decimalNumberByMultiplyingBy(*b); break;
      case '/': r = a->decimalNumberByDividingBy(*b); break;
    }
    EXPECT_EQ(text(r), c.result) << c.a << " " << c.op << " " << c.b;
  }
  // Beyond the largest exponent, trailing zeros in the mantissa keep the value in range.
  EXPECT_EQ(text(dec("1e127")->decimalNumberByMultiplyingBy(*dec("1e10"))), "1" + std::string(137, '0'));
  // NaN carries through arithmetic.
  EXPECT_TRUE(DecimalNumber::notANumber()->decimalNumberByAdding(*dec("1"))->isNaN());
  // Moves the decimal point by the given power of ten: 1.5 becomes 1500 and 0.0015.
  EXPECT_EQ(text(dec("1.5")->decimalNumberByMultiplyingByPowerOf10(3)), "1500");
  EXPECT_EQ(text(dec("1.5")->decimalNumberByMultiplyingByPowerOf10(-3)), "0.0015");
}

TEST(DecimalNumber, RoundingModes) {
  struct Case {
    const char* value;
    int scale;
    const char* plain;
    const char* down;
    const char* up;
    const char* bankers;
  } cases[] = {
      {"1.2344", 3, "1.234", "1.234", "1.235", "1.234"},
      {"1.2345", 3, "1.235", "1.234", "1.235", "1.234"},
      {"1.2355", 3, "1.236", "1.235", "1.236", "1.236"},
      {"1.2346", 3, "1.235", "1.234", "1.235", "1.235"},
      {"-1.2344", 3, "-1.234", "-1.235", "-1.234", "-1.234"},
      {"-1.2345", 3, "-1.235", "-1.235", "-1.234", "-1.234"},
      {"9.995", 2, "10", "9.99", "10", "10"},
      {"1250", -2, "1300", "1200", "1300", "1200"},
      {"1.5", 3, "1.5", "1.5", "1.5", "1.5"},
  };
  for (const auto& c : cases) {
    auto d = dec(c.value);
    EXPECT_EQ(text(d->decimalNumberByRoundingToScale(c.scale, RoundingMode::Plain)), c.plain) << c.value;
    EXPECT_EQ(text(d->decimalNumberByRoundingToScale(c.scale, RoundingMode::Down)), c.down) << c.value;
    EXPECT_EQ(text(d->decimalNumberByRoundingToScale(c.scale, RoundingMode::Up)), c.up) << c.value;
    EXPECT_EQ(text(d->decimalNumberByRoundingToScale(c.scale, RoundingMode::Bankers)), c.bankers) << c.value;
  }
}

TEST(DecimalNumber, ComparesAndConverts) {
  // compare returns -1, 0 or 1 and ignores trailing zeros; NaN sorts below every number, even
  // -1e100.
  EXPECT_EQ(dec("0.10")->compare(*dec("0.1")), 0);
  EXPECT_EQ(dec("-2")->compare(*dec("1")), -1);
  EXPECT_EQ(dec("1e3")->compare(*dec("999.999")), 1);
  EXPECT_EQ(dec("-1e3")->compare(*dec("-999.999")), -1);
  EXPECT_EQ(dec("0")->compare(*dec("-0.0001")), 1);
  EXPECT_EQ(DecimalNumber::notANumber()->compare(*dec("-1e100")), -1);
  EXPECT_TRUE(dec("2.50")->isEqual(*dec("2.5")));
  // 2.50 and 2.5 are equal, so their hashes must be equal too.
  EXPECT_EQ(dec("2.50")->hash(), dec("2.5")->hash());
  EXPECT_TRUE(ns::Value(dec("1")).isEqual(ns::Value(dec("1.0"))));

  EXPECT_DOUBLE_EQ(dec("0.1")->doubleValue(), 0.1);
  // longLongValue drops the fraction toward zero (-12.9 gives -12) and clamps values outside the
  // 64-bit range to its limits.
  EXPECT_EQ(dec("-12.9")->longLongValue(), -12);
  EXPECT_EQ(dec("1e30")->longLongValue(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(dec("-1e30")->longLongValue(), std::numeric_limits<std::int64_t>::min());
  // numberValue gives an Int kind for a whole value that fits in 64 bits, and Double for a
  // fraction or for 1e30.
  EXPECT_EQ(dec("42")->numberValue().kind(), ns::Number::Kind::Int);
  EXPECT_EQ(dec("42")->numberValue().longLongValue(), 42);
  EXPECT_EQ(dec("4.2")->numberValue().kind(), ns::Number::Kind::Double);
  EXPECT_EQ(dec("1e30")->numberValue().kind(), ns::Number::Kind::Double);
  EXPECT_EQ(dec("12.5")->description(), "12.5");
}

TEST(DecimalNumber, IsAnNSNumberToTheRuntime) {
  auto d = dec("1.25");
  // The runtime must see the type as NSDecimalNumber under NSNumber and NSValue. An instance it
  // creates by class must be zero, and a property of this type has the given encoding.
  EXPECT_EQ(d->className(), "NSDecimalNumber");
  EXPECT_TRUE(objc::isKindOf(ns::Value(d), "NSNumber"));
  EXPECT_TRUE(objc::isKindOf(ns::Value(d), "NSValue"));
  objc::ClassRef cls = objc::getClass("NSDecimalNumber");
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->superclassName(), "NSNumber");
  auto made = std::dynamic_pointer_cast<DecimalNumber>(cls->createInstance());
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->isZero());
  EXPECT_EQ(objc::PropertyTraits<ns::DecimalNumberRef>::encoding(), "@\"NSDecimalNumber\"");
}

}  // namespace
