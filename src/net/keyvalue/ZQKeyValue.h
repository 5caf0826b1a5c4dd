// The hooks through which a model class changes the default mapping (property name equals
// dictionary key, no element class, every property taken). All are optional.
//
// Class hooks are class operations registered with the runtime under the selector names below
// (they are inherited, as class operations are):
//
//   OBJC_REGISTER(Order, NSObject) {
//     cls.property("orderId", &Order::orderId);
//     cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const auto&) {
//       return ns::Value(ns::Dictionary{{"orderId", ns::Array{"id", "order_id"}}});
//     });
//   }
//
// Instance hooks are the virtual members of the ZQKeyValue mix-in below.
#pragma once

#include <optional>

#include "net/keyvalue/ZQProperty.h"
#include "platform/core/Value.h"

namespace ZQKeyValueSelector {
// () -> list of property names to take (all others are skipped).
inline constexpr const char* kv_allowedPropertyNames = "kv_allowedPropertyNames";
// () -> list of property names to skip.
inline constexpr const char* kv_ignoredPropertyNames = "kv_ignoredPropertyNames";
// () -> dictionary: property name to key (a text, or a list of texts tried in order).
inline constexpr const char* kv_replacedKeyFromPropertyName = "kv_replacedKeyFromPropertyName";
// (property name) -> key.
inline constexpr const char* kv_replacedKeyFromPropertyName121 = "kv_replacedKeyFromPropertyName121";
// () -> dictionary: property name to element class (a class or a class name).
inline constexpr const char* kv_objectClassInArray = "kv_objectClassInArray";
// Archiving: () -> lists of property names to take or skip.
inline constexpr const char* kv_allowedCodingPropertyNames = "kv_allowedCodingPropertyNames";
inline constexpr const char* kv_ignoredCodingPropertyNames = "kv_ignoredCodingPropertyNames";

// Earlier names still answered, with the same arguments and results.
inline constexpr const char* replacedKeyFromPropertyName121 = "replacedKeyFromPropertyName121";
inline constexpr const char* replacedKeyFromPropertyName = "replacedKeyFromPropertyName";
inline constexpr const char* objectClassInArray = "objectClassInArray";
// (old value, ZQProperty) -> the value to store.
inline constexpr const char* newValueFromOldValue = "newValueFromOldValue";
}  // namespace ZQKeyValueSelector

// Instance hooks: a model class derives from this as well as from objc::Object.
class ZQKeyValue {
 public:
  virtual ~ZQKeyValue() = default;
  // The value to store instead of the one found in the dictionary (called with nil when none
  // was found). nullopt means the model does not answer, so the class-level hooks decide.
  virtual std::optional<ns::Value> kv_newValueFromOldValue(const ns::Value& oldValue, const ZQPropertyRef& property) {
    return std::nullopt;
  }
  // After every property has been filled from a dictionary.
  virtual void kv_keyValuesDidFinishConvertingToObject() {}
  // After the model's dictionary form has been built.
  virtual void kv_objectDidFinishConvertingToKeyValues() {}
};
