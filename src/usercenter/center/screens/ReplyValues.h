// Reading the user-center server's loosely typed answers: a count or flag may come as a number
// or as text.
#pragma once

#include "platform/core/TextValues.h"
#include "platform/core/Value.h"
#include "usercenter/account/session/ValueText.h"

inline long replyInteger(const ns::Value& value) {
  if (auto number = value.number()) return static_cast<long>(number->longLongValue());
  return value.isString() ? static_cast<long>(ns::integerValue(value.str())) : 0;
}

inline bool replyBool(const ns::Value& value) {
  if (auto number = value.number()) return number->boolValue();
  return value.isString() && ns::boolValue(value.str());
}

inline std::string replyText(const ns::Value& value) { return ValueText::textOfValue(value); }
