#include "platform/foundation/AnswerFields.h"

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
  if (const Number* number = value.number()) return number->stringValue();
  return std::nullopt;
}

std::optional<Money> answerAmount(const Value& value) {
  if (const Number* number = value.number(); number && number->kind() == Number::Kind::Bool) return std::nullopt;
  const std::optional<Money> amount = Money::fromValue(value);
  if (!amount || amount->cents() < 0) return std::nullopt;
  return amount;
}

}  // namespace ns
