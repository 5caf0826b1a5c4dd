/*
 * Turns the platform's loosely typed values into integers, floats, texts and dictionaries. Each
 * reader checks first for a text, then for a number object, and otherwise falls back to 0 or
 * absent. SWholeIntegerValue is the strict reader: it rejects any text or number that is not
 * wholly an integer, while the other readers accept a leading number. The two writers turn numbers
 * back into decimal and seven-digit texts.
 */
#include "sdk/SValueReaders.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/core/Format.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/core/TextValues.h"

std::int64_t SIntegerValue(const ns::Value& value) {
  if (const std::string* s = value.string()) return ns::integerValue(*s);
  if (const ns::Number* n = value.number()) {
    if (n->kind() == ns::Number::Kind::UInt) return static_cast<std::int64_t>(n->unsignedLongLongValue());
    return n->longLongValue();
  }
  return 0;
}

std::optional<std::int64_t> SWholeIntegerValue(const ns::Value& value) {
  if (const std::string* s = value.string()) {
    // These are the six C whitespace characters; any other space character counts as a non-digit
    // and rejects the text.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::string_view t(*s);
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    std::size_t digits = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // An empty text or a lone sign has no digits, so "+" and "  " give nothing, while " -42 "
    // passes and gives -42.
    if (digits == t.size()) return std::nullopt;
    for (std::size_t i = digits; i < t.size(); ++i)
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
    return ns::integerValue(t);
  }
  if (const ns::Number* n = value.number()) {
    if (n->isBool()) return std::nullopt;  // true is no count of 1
    if (n->isFloatingPoint()) {
      double d = n->doubleValue();
      // NaN, infinities and fractions such as 1.5 give nothing; 3.0 goes on and reads as 3.
      if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
      // 2^63 and beyond (and below -2^63) saturate, as a text does.
      if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
      if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    }
    // Integers, and integral doubles inside the 64-bit range, are read by SIntegerValue.
    return SIntegerValue(value);
  }
  return std::nullopt;
}

std::int32_t SIntValue(const ns::Value& value) {
  if (const std::string* s = value.string()) return ns::intValue(*s);
  if (const ns::Number* n = value.number()) return n->intValue();
  return 0;
}

float SFloatValue(const ns::Value& value) {
  if (const std::string* s = value.string()) return ns::floatValue(*s);
  if (const ns::Number* n = value.number()) return n->floatValue();
  return 0;
}

std::optional<std::string> STextValue(const ns::Value& value) { return ns::answerText(value); }

std::optional<ns::Dictionary> SDictionaryValue(const ns::Value& value) { return value.dictionary(); }

std::string SDecimalText(std::int64_t value) { return ns::format("%lld", static_cast<long long>(value)); }

std::string SFloatText(float value) { return ns::format("%.7g", static_cast<double>(value)); }
