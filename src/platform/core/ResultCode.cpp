/*
 * Reads result codes strictly. A text is trimmed, checked for one canonical decimal spelling, and
 * only then converted. A number passes only as a signed or unsigned integer kind within the signed
 * 64-bit range.
 */
#include "platform/core/ResultCode.h"

#include <charconv>
#include <limits>

namespace ns {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::optional<std::int64_t> resultCodeOfText(std::string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  const std::size_t sign = !t.empty() && t.front() == '-' ? 1 : 0;
  const std::string_view digits = t.substr(sign);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // One spelling per value: "00", "01" and "-0" are not codes.
  if (digits.front() == '0' && (digits.size() > 1 || sign)) return std::nullopt;
  std::int64_t value = 0;
  // The sign and digits are already vetted, so only a value past 64 bits can fail here:
  // "9223372036854775808" does.
  auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;  // beyond 64 bits
  return value;
}

std::optional<std::int64_t> resultCode(const Value& value) {
  if (const std::string* text = value.string()) return resultCodeOfText(*text);
  const Number* number = value.number();
  if (!number) return std::nullopt;
  switch (number->kind()) {
    case Number::Kind::Int:
      return number->longLongValue();
    case Number::Kind::UInt:
      // An unsigned value above the signed maximum, such as 2^63, is refused rather than wrapped
      // to a negative code.
      if (number->unsignedLongLongValue() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(number->unsignedLongLongValue());
    default:  // booleans and fractions are no codes, whatever they equal
      return std::nullopt;
  }
}

}  // namespace ns
