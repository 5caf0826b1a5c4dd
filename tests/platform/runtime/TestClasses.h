// Model classes registered for the runtime tests: every member type the runtime encodes, a
// subclass, a class with its own undefined-key handling and one without a default constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/KeyValueCoding.h"

namespace rttest {

class Address : public objc::Object {
 public:
  OBJC_CLASS(Address)
  std::string city;
  std::optional<std::string> zip;
};

enum class Level : std::int16_t { Low = 1, High = 9 };

class Person : public objc::Object {
 public:
  OBJC_CLASS(Person)
  bool active = false;
  std::int8_t c8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t s16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  Level level = Level::Low;
  std::string name;
  ns::Value anything;
  std::shared_ptr<Address> home;
  ns::Array tags;
  ns::Dictionary extra;
  ns::Bytes blob;
  ns::Value birthday;
  std::weak_ptr<Person> buddy;
  std::int32_t secret = 42;
};

class Employee : public Person {
 public:
  OBJC_CLASS(Employee)
  std::string company;
  double salary = 0;
};

// Keeps unknown keys in a dictionary of its own, and reads nil for its scalar as zero.
class Flexible : public objc::Object, public objc::KeyValueCoding {
 public:
  OBJC_CLASS(Flexible)
  ns::Dictionary store;
  std::int32_t count = 5;
  ns::Value valueForUndefinedKey(const std::string& key, ns::ErrorRef*) const override { return store[key.c_str()]; }
  bool setValueForUndefinedKey(const ns::Value& value, const std::string& key, ns::ErrorRef*) override {
    store.setValue(value, key);
    return true;
  }
  bool setNilValueForKey(const std::string& key, ns::ErrorRef* error) override {
    if (key != "count") return objc::KeyValueCoding::setNilValueForKey(key, error);
    count = 0;
    return true;
  }
};

class NeedsArgument : public objc::Object {
 public:
  OBJC_CLASS(NeedsArgument)
  explicit NeedsArgument(int v) : value(v) {}
  int value;
};

}  // namespace rttest
