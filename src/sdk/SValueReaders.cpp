#include "sdk/SValueReaders.h"

#include "platform/core/Format.h"
#include "platform/core/TextValues.h"

std::int64_t SIntegerValue(const ns::Value& value) {
  if (const std::string* s = value.string()) return ns::integerValue(*s);
  if (const ns::Number* n = value.number()) {
    if (n->kind() == ns::Number::Kind::UInt) return static_cast<std::int64_t>(n->unsignedLongLongValue());
    return n->longLongValue();
  }
  return 0;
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

std::optional<std::string> STextValue(const ns::Value& value) {
  if (const std::string* s = value.string()) return *s;
  if (const ns::Number* n = value.number()) return n->stringValue();
  return std::nullopt;
}

std::optional<ns::Dictionary> SDictionaryValue(const ns::Value& value) { return value.dictionary(); }

std::string SDecimalText(std::int64_t value) { return ns::format("%lld", static_cast<long long>(value)); }

std::string SFloatText(float value) { return ns::format("%.7g", static_cast<double>(value)); }
