#include "platform/foundation/AnswerFields.h"

#include <cmath>
#include <string_view>

#include "platform/core/NumberText.h"
#include "platform/core/TextValues.h"

namespace ns {

std::optional<bool> answerFlag(const Value& value) {
  if (const Number* number = value.number(); number && number->kind() == Number::Kind::Bool)
    return number->boolValue();
  const std::optional<std::int64_t> code = resultCode(value);
  if (code == 0 || code == 1) return *code == 1;
  return std::nullopt;
}

std::optional<std::uint64_t> answerCount(const Value& value) {
  const std::optional<std::int64_t> code = resultCode(value);
  if (!code || *code < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*code);
}

std::optional<std::string> answerText(const Value& value) {
  if (const std::string* text = value.string()) return *text;
  return numberText(value);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the text is one decimal number and nothing else: an optional sign, digits with an
// optional "." fraction (at least one digit in all), an optional exponent of digits.
bool isDecimalNumberText(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// Whether an amount is written below zero: its text starts with a minus, or the number is below
// zero or a negative zero. "-0.001" is, though it rounds to 0.00.
bool writtenNegative(const Value& value) {
  if (const std::string* text = value.string()) {
    std::string_view t(*text);
    while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
    return !t.empty() && t.front() == '-';
  }
  const Number* number = value.number();
  if (!number) return false;
  switch (number->kind()) {
    case Number::Kind::Int: return number->longLongValue() < 0;
    case Number::Kind::Float:
    case Number::Kind::Double: return std::signbit(number->doubleValue());
    default: return false;
  }
}

}  // namespace

std::optional<double> answerNumber(const Value& value) {
  if (const Number* number = value.number()) {
    if (number->isBool()) return std::nullopt;
    return number->doubleValue();
  }
  const std::string* text = value.string();
  if (!text) return std::nullopt;
  std::string_view t(*text);
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  if (!isDecimalNumberText(t)) return std::nullopt;
  return doubleValue(t);  // beyond the double range: infinite
}

std::optional<Money> answerAmount(const Value& value) {
  if (writtenNegative(value)) return std::nullopt;
  // A JSON number whose double is another decimal (0.12500000000000001 is the double 0.125) is
  // read from the text it was written as, as a text amount is.
  const std::string_view written = value.writtenNumberText();
  const std::optional<Money> amount =
      written.empty() ? Money::fromValue(value) : Money::fromText(written);  // nothing for true or false
  if (!amount || amount->cents() < 0) return std::nullopt;
  return amount;
}

}  // namespace ns
