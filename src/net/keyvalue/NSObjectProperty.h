// NSObject(Property): the ordered property list of a model class (its own declarations, then
// each ancestor's up to the Foundation classes), the key paths and element classes each
// property has for that class, and the value hooks. Lists are cached per class; registering
// replaced keys, a key function or element classes on any class empties the whole cache, so
// subclasses see a parent's new registration. Every operation is a class operation: its first
// argument is the receiving model class.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net/keyvalue/ZQProperty.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

using ZQPropertiesEnumeration = std::function<void(const ZQPropertyRef& property, bool& stop)>;
using ZQReplacedKeyFunction = std::function<ns::Value(const std::string& propertyName)>;
using ZQNewValueFunction =
    std::function<ns::Value(const objc::ObjectRef& object, const ns::Value& oldValue, const ZQPropertyRef& property)>;

// Each entry of properties(), in order, until the callback sets stop.
void kv_enumerateProperties(const objc::ClassRef& cls, const ZQPropertiesEnumeration& enumeration);
// The class's ordered property list (a property redeclared in a subclass is listed once for
// each declaration). Empty for nullptr.
std::vector<ZQPropertyRef> properties(const objc::ClassRef& cls);

// The key for a property name: a text or a list of texts, from (first that answers) the class
// hooks kv_replacedKeyFromPropertyName121 / replacedKeyFromPropertyName121, the registered key
// functions up the chain, the dictionary hooks kv_replacedKeyFromPropertyName /
// replacedKeyFromPropertyName, the registered replaced keys up the chain; the name itself when
// none answers. nil only for an empty name.
ns::Value propertyKey(const objc::ClassRef& cls, const std::string& propertyName);
// The element class of a collection property (hooks, then registrations up the chain; a class
// name is looked up), or nullptr.
objc::ClassRef propertyObjectClassInArray(const objc::ClassRef& cls, const std::string& propertyName);

// Registrations on the receiving class; each empties the property-list cache.
void kv_setupReplacedKeyFromPropertyName(const objc::ClassRef& cls, std::function<ns::Value()> block);
void kv_setupReplacedKeyFromPropertyName121(const objc::ClassRef& cls, ZQReplacedKeyFunction block);
void kv_setupObjectClassInArray(const objc::ClassRef& cls, std::function<ns::Value()> block);
// Consulted on every conversion; empties nothing. An empty function clears the registration.
void kv_setupNewValueFromOldValue(const objc::ClassRef& cls, ZQNewValueFunction block);

// The value to store for a property of object: the object's kv_newValueFromOldValue hook, else
// the class hook newValueFromOldValue, else the nearest registered new-value function up the
// chain, else oldValue itself.
ns::Value kv_getNewValueFromObject(const objc::ClassRef& cls, const objc::ObjectRef& object, const ns::Value& oldValue,
                                   const ZQPropertyRef& property);

// Earlier names of the operations above.
namespace ZQPropertyDeprecated_v_2_5_16 {
inline void enumerateProperties(const objc::ClassRef& cls, const ZQPropertiesEnumeration& enumeration) {
  kv_enumerateProperties(cls, enumeration);
}
inline void setupNewValueFromOldValue(const objc::ClassRef& cls, ZQNewValueFunction block) {
  kv_setupNewValueFromOldValue(cls, std::move(block));
}
inline ns::Value getNewValueFromObject(const objc::ClassRef& cls, const objc::ObjectRef& object,
                                       const ns::Value& oldValue, const ZQPropertyRef& property) {
  return kv_getNewValueFromObject(cls, object, oldValue, property);
}
inline void setupReplacedKeyFromPropertyName(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  kv_setupReplacedKeyFromPropertyName(cls, std::move(block));
}
inline void setupReplacedKeyFromPropertyName121(const objc::ClassRef& cls, ZQReplacedKeyFunction block) {
  kv_setupReplacedKeyFromPropertyName121(cls, std::move(block));
}
inline void setupObjectClassInArray(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  kv_setupObjectClassInArray(cls, std::move(block));
}
}  // namespace ZQPropertyDeprecated_v_2_5_16
