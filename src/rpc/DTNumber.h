// Typed number boxes: a gateway method names one of them as its result type when the answer is a
// bare number of a particular width. DTNumber wraps a platform number; each subclass adds a
// factory that reads its width from a number or a numeric text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/runtime/Class.h"

class DTNumber : public objc::Object, public ns::SecureCoding {
 public:
  OBJC_CLASS(DTNumber)

  // The wrapped number; none until an initialiser sets it.
  std::optional<ns::Number> number;

  // Each wraps a number of the matching C type and returns the box.
  DTNumber& initWithChar(signed char value);
  DTNumber& initWithUnsignedChar(unsigned char value);
  DTNumber& initWithShort(short value);
  DTNumber& initWithUnsignedShort(unsigned short value);
  DTNumber& initWithInt(int value);
  DTNumber& initWithUnsignedInt(unsigned int value);
  DTNumber& initWithLong(long value);
  DTNumber& initWithUnsignedLong(unsigned long value);
  DTNumber& initWithLongLong(long long value);
  DTNumber& initWithUnsignedLongLong(unsigned long long value);
  DTNumber& initWithFloat(float value);
  DTNumber& initWithDouble(double value);
  DTNumber& initWithBool(bool value);
  DTNumber& initWithInteger(long value);
  DTNumber& initWithUnsignedInteger(unsigned long value);

  // The wrapped number's readers (zero when nothing is wrapped).
  signed char charValue() const;
  unsigned char unsignedCharValue() const;
  short shortValue() const;
  unsigned short unsignedShortValue() const;
  int intValue() const;
  unsigned int unsignedIntValue() const;
  long longValue() const;
  unsigned long unsignedLongValue() const;
  long long longLongValue() const;
  unsigned long long unsignedLongLongValue() const;
  float floatValue() const;
  double doubleValue() const;
  bool boolValue() const;
  long integerValue() const;
  unsigned long unsignedIntegerValue() const;
  std::string stringValue() const;

  // -1, 0 or 1 comparing the wrapped numbers (an empty box sorts first).
  int compare(const DTNumber& other) const;
  bool isEqualToNumber(const DTNumber& other) const;
  // The wrapped number compared with the other thing as given: a box equals a plain number of the
  // same value, but never another object (another box included).
  using objc::Object::isEqual;
  bool isEqual(const objc::Object& other) const override;
  bool isEqual(const ns::Value& other) const;
  std::size_t hash() const override;
  // The wrapped number's text; "(null)" for an empty box.
  std::string description() const override;

  // Archived as the wrapped number under "value" (nothing for an empty box); reading takes it
  // only when it is a number.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;

 protected:
  DTNumber& wrap(ns::Number n);
};

// A box made from a number or a numeric text; nullptr for nil and any other kind of value.
class DTBoolean : public DTNumber {
 public:
  OBJC_CLASS(DTBoolean)
  static std::shared_ptr<DTBoolean> booleanWithObject(const ns::Value& object);
};

class DTByte : public DTNumber {
 public:
  OBJC_CLASS(DTByte)
  static std::shared_ptr<DTByte> byteWithObject(const ns::Value& object);
};

class DTCharacter : public DTNumber {
 public:
  OBJC_CLASS(DTCharacter)
  static std::shared_ptr<DTCharacter> characterWithObject(const ns::Value& object);
};

class DTShort : public DTNumber {
 public:
  OBJC_CLASS(DTShort)
  static std::shared_ptr<DTShort> shortWithObject(const ns::Value& object);
};

class DTInteger : public DTNumber {
 public:
  OBJC_CLASS(DTInteger)
  static std::shared_ptr<DTInteger> integerWithObject(const ns::Value& object);
};

class DTLong : public DTNumber {
 public:
  OBJC_CLASS(DTLong)
  static std::shared_ptr<DTLong> longWithObject(const ns::Value& object);
};

class DTFloat : public DTNumber {
 public:
  OBJC_CLASS(DTFloat)
  static std::shared_ptr<DTFloat> floatWithObject(const ns::Value& object);
};

class DTDouble : public DTNumber {
 public:
  OBJC_CLASS(DTDouble)
  static std::shared_ptr<DTDouble> doubleWithObject(const ns::Value& object);
};
