/*
 * Gives entities their text forms: stringValue prints the property dictionary, description wraps
 * it with the class name and address, and copy rebuilds an entity from origin.
 */
#include "sdk/SEntityBase.h"

#include "platform/core/Format.h"

OBJC_REGISTER(SEntityBase, NSObject) {}

std::optional<std::string> SEntityBase::stringValue() const {
  auto properties = getPropertys();
  if (!properties) return std::nullopt;
  return ns::Value(*properties).description();
}

SEntityBaseRef SEntityBase::copy() const { return std::make_shared<SEntityBase>(origin_); }

std::string SEntityBase::description() const {
  auto text = stringValue();
  return ns::format("<%@: %p> %@", className(), static_cast<const void*>(this), text ? ns::Value(*text) : ns::Value());
}
