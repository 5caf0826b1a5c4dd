/*
 * Parses trimmed decimal text in two stages. It first checks the text against a fixed grammar by
 * hand, then converts it with std::from_chars. Text with no fraction and no exponent is read as an
 * unsigned 64-bit magnitude and kept as an integer when it fits. Everything else, including
 * integers too large for 64 bits, is read as a double.
 */
#include "net/keyvalue/NumberFormatter.h"

#include <charconv>
#include <cstdint>

namespace {

bool isFormatBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ns::Value NumberFormatter::numberFromString(std::string_view t) const {
  std::size_t begin = 0, end = t.size();
  while (begin < end && isFormatBlank(t[begin])) ++begin;
  while (end > begin && isFormatBlank(t[end - 1])) --end;
  std::string_view s = t.substr(begin, end - begin);

  // Check the grammar first: from_chars alone would accept a prefix, or "inf" and "nan".
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digitsStart = i, intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  bool integral = true;
  if (i < s.size() && s[i] == '.') {
    integral = false;
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  // At least one digit is needed on one side of the point: ".5" and "5." pass, while "." and "-"
  // alone give nil.
  if (intDigits + fracDigits == 0) return ns::Value();
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    integral = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return ns::Value();
  }
  if (i != s.size()) return ns::Value();

  if (integral) {
    std::string_view digits = s.substr(digitsStart, intDigits);
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // from_chars fails when the magnitude needs more than 64 bits; such text falls through and
    // comes back as a double.
    if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
      if (!negative && magnitude <= static_cast<std::uint64_t>(INT64_MAX))
        return ns::Value(ns::Number::fromInt(static_cast<std::int64_t>(magnitude)));
      if (!negative) return ns::Value(ns::Number::fromUInt(magnitude));
      // Negative values may reach one past INT64_MAX. For "-9223372036854775808" the unsigned
      // negation 0 - 2^63 leaves the bit pattern of INT64_MIN, while "-9223372036854775809" falls
      // through to the double path.
      if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1)
        return ns::Value(ns::Number::fromInt(static_cast<std::int64_t>(0 - magnitude)));
    }
  }
  // from_chars takes no leading "+".
  std::string_view unsignedText = s[0] == '+' ? s.substr(1) : s;
  double d = 0;
  auto r = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), d);
  // Out of the double range (an infinity, or a non-zero value read as zero) is not a number here.
  if (r.ec != std::errc()) return ns::Value();
  return ns::Value(ns::Number::fromDouble(d));
}
