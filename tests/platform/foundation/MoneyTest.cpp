// Money in whole cents: reading texts and numbers exactly with half-even cents, refusing texts
// that are more than one number, saturating far beyond any amount, the order limit and the text.
#include "platform/foundation/Money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using ns::Money;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> centsOf(const std::string& text) {
  auto money = Money::fromText(text);
  return money ? std::optional<std::int64_t>(money->cents()) : std::nullopt;
}

TEST(Money, ReadsNumericTextsToTheNearestCentTiesToEven) {
  struct Case {
    const char* text;
    std::int64_t cents;
  } cases[] = {
      {"6", 600},
      {"6.00", 600},
      {"0.99", 99},
      {"  12.5\t", 1250},
      {"+7", 700},
      {"-0.5", -50},
      {".5", 50},
      {"3.", 300},
      {"1e3", 100000},
      {"1.5E-2", 2},
      {"000123.4500", 12345},
      // Ties go to the even cent; anything past the tie goes up.
      {"0.005", 0},
      {"0.015", 2},
      {"0.025", 2},
      {"0.0250000001", 3},
      {"0.0049999999", 0},
      {"-0.015", -2},
      {"0.001", 0},
      {"1e-200", 0},
      {"1e-9999999", 0},
      {"0e999", 0},
      {"999999.99", 99999999},
      {"1000000", 100000000},
      {"1000000.01", 100000001},
      {"92233720368547758.07", kMax},
      // Far beyond any amount: saturated, never wrapped.
      {"92233720368547758.08", kMax},
      {"1e20", kMax},
      {"1e39", kMax},
      {"1e309", kMax},
      {"-1e309", kMin},
      {"99999999999999999999", kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(centsOf(c.text), std::optional<std::int64_t>(c.cents));
  }
}

// A text with more significant digits than the decimal number keeps is rounded to the cent once,
// from all of them: never to 38 digits first and then again to the cent.
TEST(Money, RoundsOnceFromEveryDigitWritten) {
  const std::string nines(41, '9'), zeros(40, '0');
  struct Case {
    std::string text;
    std::int64_t cents;
  } cases[] = {
      {"0.014" + nines, 1},        // 43 digits just below the half cent
      {"0.005" + zeros + "1", 1},  // just past the tie, by its 42nd digit
      {"-0.005" + zeros + "1", -1},
      {"0.025" + zeros + "0", 2},  // a tie however many zeros follow
      {"0.024" + nines + "e0", 2},
      {"1.014" + nines, 101},
      {"1499999999999999999999999999999999999999999e-44", 1},
      {"9" + nines + ".995", kMax},  // far beyond any amount: saturated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(centsOf(c.text), std::optional<std::int64_t>(c.cents));
  }
}

TEST(Money, RefusesTextsThatAreNotWhollyOneNumber) {
  for (const char* text : {"", "  ", "abc", ".", "-", "+", "e3", "1e", "1e+", "6,000", "6abc", "6 7", "1.2.3",
                           "6.00元", "¥6", "0x10", "inf", "-inf", "nan", "1e3x", "1e309x", "6\n7"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(centsOf(text), std::nullopt);
  }
}

TEST(Money, ReadsNumbersExactly) {
  struct Case {
    const char* name;
    ns::Number number;
    std::optional<std::int64_t> cents;
  } cases[] = {
      {"int", ns::Number::fromInt(6), 600},
      {"negative int", ns::Number::fromInt(-3), -300},
      {"int beyond cents", ns::Number::fromInt(kMax), kMax},
      {"negative int beyond cents", ns::Number::fromInt(kMin), kMin},
      {"unsigned beyond cents", ns::Number::fromUInt(std::numeric_limits<std::uint64_t>::max()), kMax},
      {"float 0.99", ns::Number::fromFloat(0.99f), 99},
      {"double 0.1", ns::Number::fromDouble(0.1), 10},
      {"double tie", ns::Number::fromDouble(0.125), 12},
      {"infinity", ns::Number::fromDouble(std::numeric_limits<double>::infinity()), kMax},
      {"negative infinity", ns::Number::fromDouble(-std::numeric_limits<double>::infinity()), kMin},
      {"not a number", ns::Number::fromDouble(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {"true", ns::Number::fromBool(true), std::nullopt},
      {"false", ns::Number::fromBool(false), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto money = Money::fromNumber(c.number);
    EXPECT_EQ(money ? std::optional<std::int64_t>(money->cents()) : std::nullopt, c.cents);
  }
  EXPECT_EQ(Money::fromValue(ns::Value("6.5")), Money::fromCents(650));
  EXPECT_EQ(Money::fromValue(ns::Value(ns::Dictionary())), std::nullopt);
  EXPECT_EQ(Money::fromValue(ns::Value()), std::nullopt);
}

TEST(Money, WritesTwoDecimalsAndKnowsTheOrderLimit) {
  struct Case {
    std::int64_t cents;
    const char* text;
  } cases[] = {{0, "0.00"},       {5, "0.05"},       {600, "6.00"},         {-50, "-0.50"},
               {100000000, "1000000.00"}, {kMax, "92233720368547758.07"}, {kMin, "-92233720368547758.08"}};
  for (const auto& c : cases) EXPECT_EQ(Money::fromCents(c.cents).text(), c.text) << c.cents;

  EXPECT_EQ(Money::maximum().text(), "1000000.00");
  EXPECT_FALSE(Money::maximum().exceedsMaximum());
  EXPECT_TRUE(Money::fromText("1000000.01")->exceedsMaximum());
  EXPECT_TRUE(Money::fromText("0.01")->isPositive());
  EXPECT_FALSE(Money::fromText("0.004")->isPositive());
  EXPECT_LT(Money::fromCents(99), Money::fromCents(100));

  EXPECT_EQ(Money::fromCents(99).times(3), Money::fromCents(297));
  EXPECT_EQ(Money::fromCents(kMax / 2 + 1).times(2), std::nullopt);
  EXPECT_EQ(Money::fromCents(-1).times(kMin), std::nullopt);
}

}  // namespace
