/*
 * Gives the exact decimal text of a number for a text field. Integers print as they are. A double
 * prints only when its text is certain to be the one it came from. A kept written text wins over
 * both. significantDigits counts the digits of a to_chars result to hold doubles to 15 significant
 * digits.
 */
#include "platform/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace ns {

namespace {

// Significant digits of a shortest double text ("1.25e-07", "0.0012", "120"): zeros at either
// end of its digits aside.
int significantDigits(const char* first, const char* last) {
  // The digits end at the exponent mark, so "1.25e-07" counts only "1.25", giving 3.
  const char* end = first;
  while (end != last && *end != 'e' && *end != 'E') ++end;
  int count = 0, pendingZeros = 0;
  bool started = false;
  for (const char* p = first; p != end; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (*p == '0') {
      // A zero after the first nonzero digit counts only once another nonzero digit follows, so
      // "120" gives 2 and "0.0012" gives 2.
      if (started) ++pendingZeros;
      continue;
    }
    started = true;
    count += pendingZeros + 1;
    pendingZeros = 0;
  }
  return count;
}

}  // namespace

char* exactNumberChars(const Number& number, char* first, char* last) {
  switch (number.kind()) {
    case Number::Kind::Bool:
    case Number::Kind::Int: return std::to_chars(first, last, number.longLongValue()).ptr;
    case Number::Kind::UInt: return std::to_chars(first, last, number.unsignedLongLongValue()).ptr;
    case Number::Kind::Float:
    case Number::Kind::Double: break;
  }
  const double d = number.doubleValue();
  // From 2^53 on, one double stands for several integers, so no text is certain.
  if (!std::isfinite(d) || std::fabs(d) >= 0x1p53) return nullptr;
  // A whole value prints as an integer: 42.0 gives "42".
  if (d == std::trunc(d)) return std::to_chars(first, last, static_cast<std::int64_t>(d)).ptr;
  if (!std::isnormal(d)) return nullptr;
  // Written out in full from a millionth on ("0.0001", as most writers do), with an exponent below.
  const auto written = std::fabs(d) >= 1e-6 ? std::to_chars(first, last, d, std::chars_format::fixed)
                                            : std::to_chars(first, last, d);
  // 0.30000000000000004 writes 17 significant digits and so has no exact text.
  if (written.ec != std::errc() || significantDigits(first, written.ptr) > 15) return nullptr;
  return written.ptr;
}

std::optional<std::string> exactNumberText(const Number& number) {
  char text[32];
  const char* end = exactNumberChars(number, text, text + sizeof text);
  if (!end) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(end - text));
}

std::optional<std::string> numberText(const Value& value) {
  const Number* number = value.number();
  if (!number) return std::nullopt;
  if (const std::string_view written = value.writtenNumberText(); !written.empty()) return std::string(written);
  return exactNumberText(*number);
}

}  // namespace ns
