// NSObject(ZQCoding): archiving a model's properties to a keyed coder and back, property by
// property under the property's name, filtered by the class's allowed and ignored coding names
// (kv_setupAllowedCodingPropertyNames and the kv_allowedCodingPropertyNames hooks).
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

// What archiving asks of a keyed coder: values stored and read by key.
class KeyedCoder {
 public:
  virtual ~KeyedCoder() = default;
  virtual void encodeObject(const ns::Value& value, const std::string& key) = 0;
  // nil when nothing is stored under the key.
  virtual ns::Value decodeObjectForKey(const std::string& key) const = 0;
};

// A coder that keeps its values in a dictionary (which a property list can hold when the values
// are plain: texts, numbers, dates, data, arrays and dictionaries of them).
class DictionaryCoder : public KeyedCoder {
 public:
  DictionaryCoder() = default;
  explicit DictionaryCoder(ns::Dictionary values) : values_(std::move(values)) {}
  void encodeObject(const ns::Value& value, const std::string& key) override { values_.setValue(value, ns::Value(key)); }
  ns::Value decodeObjectForKey(const std::string& key) const override { return values_.objectForKey(ns::Value(key)); }
  const ns::Dictionary& dictionary() const { return values_; }

 private:
  ns::Dictionary values_;
};

// Encodes every value that is not nil under the property name.
void kv_encode(const objc::Object& object, KeyedCoder& coder);
// Sets every property found under its name, or else under "_" and its name; others keep their
// values.
void kv_decode(objc::Object& object, const KeyedCoder& decoder);
