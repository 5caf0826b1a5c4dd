#include "sdk/SPayAmount.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t SCentsOfText(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && isBlank(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // The significant digits, and the power of ten they are scaled by.
  std::string digits;
  std::int64_t scale = 0;
  bool any = false;
  for (; i < t.size() && isDigit(t[i]); ++i) {
    any = true;
    if (!digits.empty() || t[i] != '0') digits.push_back(t[i]);
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && isDigit(t[i]); ++i) {
      any = true;
      if (!digits.empty() || t[i] != '0') digits.push_back(t[i]);
      --scale;
    }
  }
  if (!any) return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) negativeExponent = t[j++] == '-';
    std::int64_t exponent = 0;
    for (; j < t.size() && isDigit(t[j]); ++j) {
      // Far beyond any amount either way; stop counting there.
      if (exponent < 1'000'000) exponent = exponent * 10 + (t[j] - '0');
    }
    scale += negativeExponent ? -exponent : exponent;
  }
  // Drop the digits after the last significant one; they only move the scale.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  if (digits.empty()) return 0;
  scale += 2;  // yuan to cents

  const std::int64_t saturated = negative ? kMin : kMax;
  const auto size = static_cast<std::int64_t>(digits.size());
  std::int64_t wholeDigits = size + scale;  // digits left of the cents' point
  if (wholeDigits > 19) return saturated;
  unsigned __int128 whole = 0;
  for (std::int64_t k = 0; k < wholeDigits; ++k) {
    whole = whole * 10 + (k < size ? static_cast<unsigned>(digits[k] - '0') : 0u);
  }
  // Round the rest to the nearest cent; a tie goes to the even cent. Below a tenth of a cent
  // (wholeDigits < 0) it is 0.
  if (wholeDigits >= 0 && wholeDigits < size) {
    char first = digits[static_cast<std::size_t>(wholeDigits)];
    bool more = wholeDigits + 1 < size;  // digits are trimmed, so any later digit is not all zeros
    if (first > '5' || (first == '5' && (more || (whole & 1) != 0))) ++whole;
  }
  const unsigned __int128 limit = static_cast<unsigned __int128>(kMax) + (negative ? 1 : 0);
  if (whole > limit) return saturated;
  if (negative) return whole == limit ? kMin : -static_cast<std::int64_t>(whole);
  return static_cast<std::int64_t>(whole);
}

std::int64_t SCentsValue(const ns::Value& value) {
  if (const std::string* s = value.string()) return SCentsOfText(*s);
  const ns::Number* n = value.number();
  if (!n) return 0;
  switch (n->kind()) {
    case ns::Number::Kind::Bool:
    case ns::Number::Kind::Int:
      return SCheckedProduct(n->longLongValue(), 100).value_or(n->longLongValue() < 0 ? kMin : kMax);
    case ns::Number::Kind::UInt: {
      std::uint64_t u = n->unsignedLongLongValue();
      return u > static_cast<std::uint64_t>(kMax / 100) ? kMax : static_cast<std::int64_t>(u) * 100;
    }
    case ns::Number::Kind::Float:
    case ns::Number::Kind::Double:
      break;
  }
  double d = n->doubleValue();
  if (std::isnan(d)) return 0;
  if (std::isinf(d)) return d < 0 ? kMin : kMax;
  // The shortest text that reads back as the number: a float's 0.99 is "0.99", not 0.9900000095.
  char text[64];
  auto r = n->kind() == ns::Number::Kind::Float
               ? std::to_chars(text, text + sizeof text, static_cast<float>(d))
               : std::to_chars(text, text + sizeof text, d);
  return SCentsOfText(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

std::optional<std::int64_t> SCheckedProduct(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::string SCentsText(std::int64_t cents) {
  // Through unsigned so that the most negative value has a magnitude too.
  std::uint64_t magnitude = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (cents < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}
