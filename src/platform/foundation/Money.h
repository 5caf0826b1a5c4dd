// ns::Money is an amount of money in whole cents (yuan with two decimals), read exactly from a
// decimal text or a number through ns::DecimalNumber, never through binary floating point.
// Reading rounds to the nearest cent with a tie going to the even cent (0.005 -> 0.00,
// 0.015 -> 0.02). Amounts beyond the 64-bit range of cents saturate there, so "1e30" is simply
// too much. One order may come to at most kMaximumCents.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace ns {

class Money {
 public:
  // 1,000,000.00: the most one order may come to.
  static constexpr std::int64_t kMaximumCents = 100'000'000;

  constexpr Money() = default;
  static constexpr Money fromCents(std::int64_t cents) { return Money(cents); }
  static constexpr Money maximum() { return Money(kMaximumCents); }

  // A text that is wholly one decimal number: blanks around it, an optional sign, digits with an
  // optional "." fraction and an optional exponent ("1.5e-3"). Nothing when anything else is in
  // the text ("6,000", "6abc", "inf", ""). Every digit counts, however many: the exact value is
  // rounded to the cent once.
  static std::optional<Money> fromText(std::string_view text);
  // An integer number exactly; a floating-point one through its shortest text (a float's 0.99 is
  // 0.99); nothing for not-a-number and for a boolean (true is no 1.00); an infinity saturates.
  static std::optional<Money> fromNumber(const Number& number);
  // A text or a number as above; nothing for any other value.
  static std::optional<Money> fromValue(const Value& value);

  constexpr std::int64_t cents() const { return cents_; }
  constexpr bool isPositive() const { return cents_ > 0; }
  constexpr bool exceedsMaximum() const { return cents_ > kMaximumCents; }
  // This amount `count` times; nothing when that leaves the 64-bit range.
  std::optional<Money> times(std::int64_t count) const;

  // "6.00" for 600 cents, "-0.50" for -50, "1000000.00" for the maximum.
  std::string text() const;

  friend constexpr auto operator<=>(const Money&, const Money&) = default;

 private:
  constexpr explicit Money(std::int64_t cents) : cents_(cents) {}

  std::int64_t cents_ = 0;
};

}  // namespace ns
