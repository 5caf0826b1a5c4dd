/*
 * Provides lenient text-to-number readers. Each skips leading blanks, takes an optional sign and
 * the digits that follow, ignores whatever comes after, and gives 0 when there are no digits.
 * intValue and longLongValue build on integerValue, floatValue on doubleValue, and boolValue looks
 * only at the first significant character.
 */
#include "platform/core/TextValues.h"

#include <charconv>
#include <limits>
#include <string>

namespace ns {

namespace {
bool isTextBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::size_t skipBlanks(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && isTextBlank(t[i])) ++i;
  return i;
}
}  // namespace

std::int64_t integerValue(std::string_view t) {
  std::size_t i = skipBlanks(t);
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  unsigned __int128 acc = 0;
  // The limit is one higher for a negative sign so that the magnitude of the 64-bit minimum fits:
  // "-9223372036854775808" reaches it and maps to that minimum.
  const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0);
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    acc = acc * 10 + static_cast<unsigned>(t[i] - '0');
    // Clamping inside the loop keeps acc below limit * 10 + 9, so any run of digits, however long,
    // stays within 128 bits.
    if (acc > limit) acc = limit;
  }
  if (neg) return acc == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(acc);
  return static_cast<std::int64_t>(acc);
}

long long longLongValue(std::string_view t) { return integerValue(t); }

int intValue(std::string_view t) {
  std::int64_t v = integerValue(t);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

double doubleValue(std::string_view t) {
  std::size_t i = skipBlanks(t);
  std::size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // Without a mantissa digit there is no number: ".", "-" and "e5" all give 0.
  if (digits == 0) return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    // An exponent mark without digits is left out of the number, so "3e" and "3e+" read as 3.
    if (j < t.size() && t[j] >= '0' && t[j] <= '9') {
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
      i = j;
    }
  }
  std::string_view num = t.substr(start, i - start);
  // std::from_chars does not take a leading '+', so it is dropped first.
  if (!num.empty() && num[0] == '+') num.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(num.data(), num.data() + num.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    bool neg = !num.empty() && num[0] == '-';
    // Overflow gives infinity; underflow gives zero.
    std::size_t e = num.find_first_of("eE");
    // "-1e999" gives negative infinity and "1e-999" gives 0.
    bool hugeExp = e != std::string_view::npos && num.size() > e + 1 && num[e + 1] != '-';
    return hugeExp ? (neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity()) : 0.0;
  }
  return v;
}

float floatValue(std::string_view t) { return static_cast<float>(doubleValue(t)); }

bool boolValue(std::string_view t) {
  std::size_t i = skipBlanks(t);
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && t[i] == '0') ++i;
  if (i >= t.size()) return false;
  char c = t[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace ns
