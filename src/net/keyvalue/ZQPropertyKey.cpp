/*
 * Builds a key-path step and applies it to a decoded value: a dictionary step looks its name up as
 * a key, while an array step reads the element at the index parsed from the name.
 */
#include "net/keyvalue/ZQPropertyKey.h"

#include "platform/core/TextValues.h"

OBJC_REGISTER(ZQPropertyKey, NSObject) {}

// index_ and nameValue_ are built from name_ after the move, which works only while they are
// declared after name_.
ZQPropertyKey::ZQPropertyKey(std::string name, ZQPropertyKeyType type)
    : name_(std::move(name)), type_(type), index_(ns::longLongValue(name_)), nameValue_(name_) {}

ns::Value ZQPropertyKey::valueInObject(const ns::Value& object) const {
  if (type_ == ZQPropertyKeyTypeDictionary) {
    if (auto d = object.dictionary()) return d->objectForKey(nameValue_);
    return ns::Value();
  }
  if (auto a = object.array()) {
    if (index_ >= 0 && static_cast<unsigned long long>(index_) < a->count())
      return a->at(static_cast<std::size_t>(index_));
  }
  return ns::Value();
}

std::string ZQPropertyKey::description() const {
  return type_ == ZQPropertyKeyTypeArray ? "[" + name_ + "]" : name_;
}
