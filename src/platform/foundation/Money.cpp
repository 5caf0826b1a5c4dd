#include "platform/foundation/Money.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/foundation/DecimalNumber.h"

namespace ns {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

bool isMoneyBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The sign of a text the decimal number refused for its size alone: one with the shape of a
// number (the decimal number's own grammar) whose exponent is beyond its range. Nothing for a
// text that is not a number at all.
std::optional<bool> negativeBeyondRange(std::string_view t) {
  std::size_t i = 0, n = t.size();
  while (i < n && isMoneyBlank(t[i])) ++i;
  while (n > i && isMoneyBlank(t[n - 1])) --n;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  bool digit = false, point = false;
  for (; i < n; ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit || i == n || (t[i] != 'e' && t[i] != 'E')) return std::nullopt;
  if (++i < n && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == n) return std::nullopt;
  for (; i < n; ++i)
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  return negative;
}

Money saturated(bool negative) { return Money::fromCents(negative ? kMin : kMax); }

// The decimal in cents, half to even; saturated beyond the 64-bit range.
Money centsOf(const DecimalNumber& yuan) {
  auto cents = yuan.decimalNumberByMultiplyingByPowerOf10(2);
  // Only a number far beyond any amount overflows the decimal range here.
  if (cents->isNaN()) return saturated(yuan.isNegative());
  auto whole = cents->decimalNumberByRoundingToScale(0, RoundingMode::Bankers);
  if (whole->isNaN()) return saturated(yuan.isNegative());
  return Money::fromCents(whole->longLongValue());
}

}  // namespace

std::optional<Money> Money::fromText(std::string_view text) {
  // Rounded to the cent once, from every digit written: through 38 digits first, a value just
  // below a half cent could round up to it and then to the next cent.
  if (auto yuan = DecimalNumber::decimalNumberWithString(text, 2, RoundingMode::Bankers)) return centsOf(*yuan);
  if (auto negative = negativeBeyondRange(text)) {
    // A tiny exponent rounds to zero inside the decimal number; only huge ones are refused.
    return saturated(*negative);
  }
  return std::nullopt;
}

std::optional<Money> Money::fromNumber(const Number& number) {
  switch (number.kind()) {
    case Number::Kind::Bool:
      return std::nullopt;  // true is no amount of 1.00
    case Number::Kind::Int: {
      std::int64_t yuan = number.longLongValue();
      std::int64_t cents = 0;
      if (__builtin_mul_overflow(yuan, std::int64_t{100}, &cents)) return saturated(yuan < 0);
      return Money(cents);
    }
    case Number::Kind::UInt: {
      std::uint64_t yuan = number.unsignedLongLongValue();
      if (yuan > static_cast<std::uint64_t>(kMax / 100)) return saturated(false);
      return Money(static_cast<std::int64_t>(yuan) * 100);
    }
    case Number::Kind::Float:
    case Number::Kind::Double:
      break;
  }
  double d = number.doubleValue();
  if (std::isnan(d)) return std::nullopt;
  if (std::isinf(d)) return saturated(d < 0);
  // The shortest text that reads back as the number: a float's 0.99 is "0.99", not 0.9900000095.
  char text[64];
  auto r = number.kind() == Number::Kind::Float ? std::to_chars(text, text + sizeof text, static_cast<float>(d))
                                                : std::to_chars(text, text + sizeof text, d);
  return fromText(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

std::optional<Money> Money::fromValue(const Value& value) {
  if (const std::string* s = value.string()) return fromText(*s);
  if (const Number* n = value.number()) return fromNumber(*n);
  return std::nullopt;
}

std::optional<Money> Money::times(std::int64_t count) const {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(cents_, count, &product)) return std::nullopt;
  return Money(product);
}

std::string Money::text() const {
  // Through unsigned so that the most negative value has a magnitude too.
  std::uint64_t magnitude = cents_ < 0 ? 0 - static_cast<std::uint64_t>(cents_) : static_cast<std::uint64_t>(cents_);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (cents_ < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

}  // namespace ns
