#include "usercenter/account/session/ValueText.h"

std::string ValueText::textOfValue(const ns::Value& value) {
  if (value.isString()) return value.str();
  if (value.isNumber()) return value.description();
  return std::string();
}
