/*
 * Registers the number box classes with the runtime and implements their wrapping, reading,
 * comparing and archiving. Each box holds an optional platform number, which the init methods set
 * through wrap. While it is unset, the readers fall back to zero, false or empty text. Most narrow
 * readers derive from the 64-bit readers by plain C conversion. Each subclass factory reads a
 * number or a numeric text at its own width, through the shared int32Of helper or the platform's
 * matching reader. It then builds a box and runs the matching initialiser on it.
 */
#include "rpc/DTNumber.h"

#include <functional>

#include "platform/core/TextValues.h"

// Only DTNumber registers a property, number. The subclasses register none, so the JSON encoder
// finds number through their superclass.
OBJC_REGISTER(DTNumber, NSObject) { cls.property("number", &DTNumber::number); }
OBJC_REGISTER(DTBoolean, DTNumber) {}
OBJC_REGISTER(DTByte, DTNumber) {}
OBJC_REGISTER(DTCharacter, DTNumber) {}
OBJC_REGISTER(DTShort, DTNumber) {}
OBJC_REGISTER(DTInteger, DTNumber) {}
OBJC_REGISTER(DTLong, DTNumber) {}
OBJC_REGISTER(DTFloat, DTNumber) {}
OBJC_REGISTER(DTDouble, DTNumber) {}

DTNumber& DTNumber::wrap(ns::Number n) {
  number = n;
  return *this;
}

// Signed C types go through fromInt and unsigned ones through fromUInt. Each initialiser returns
// the same box for chaining.
DTNumber& DTNumber::initWithChar(signed char v) { return wrap(ns::Number::fromInt(v)); }
DTNumber& DTNumber::initWithUnsignedChar(unsigned char v) { return wrap(ns::Number::fromUInt(v)); }
DTNumber& DTNumber::initWithShort(short v) { return wrap(ns::Number::fromInt(v)); }
DTNumber& DTNumber::initWithUnsignedShort(unsigned short v) { return wrap(ns::Number::fromUInt(v)); }
DTNumber& DTNumber::initWithInt(int v) { return wrap(ns::Number::fromInt(v)); }
DTNumber& DTNumber::initWithUnsignedInt(unsigned int v) { return wrap(ns::Number::fromUInt(v)); }
DTNumber& DTNumber::initWithLong(long v) { return wrap(ns::Number::fromInt(v)); }
DTNumber& DTNumber::initWithUnsignedLong(unsigned long v) { return wrap(ns::Number::fromUInt(v)); }
DTNumber& DTNumber::initWithLongLong(long long v) { return wrap(ns::Number::fromInt(v)); }
DTNumber& DTNumber::initWithUnsignedLongLong(unsigned long long v) { return wrap(ns::Number::fromUInt(v)); }
DTNumber& DTNumber::initWithFloat(float v) { return wrap(ns::Number::fromFloat(v)); }
DTNumber& DTNumber::initWithDouble(double v) { return wrap(ns::Number::fromDouble(v)); }
DTNumber& DTNumber::initWithBool(bool v) { return wrap(ns::Number::fromBool(v)); }
DTNumber& DTNumber::initWithInteger(long v) { return wrap(ns::Number::fromInt(v)); }
DTNumber& DTNumber::initWithUnsignedInteger(unsigned long v) { return wrap(ns::Number::fromUInt(v)); }

// Keeps the low bits of the 64-bit value: a wrapped 300 reads back here as 44.
signed char DTNumber::charValue() const { return static_cast<signed char>(longLongValue()); }
unsigned char DTNumber::unsignedCharValue() const { return static_cast<unsigned char>(longLongValue()); }
short DTNumber::shortValue() const { return static_cast<short>(longLongValue()); }
unsigned short DTNumber::unsignedShortValue() const { return static_cast<unsigned short>(longLongValue()); }
// Unlike the other narrow readers, this reads the platform number's own int reader rather than
// narrowing longLongValue.
int DTNumber::intValue() const { return number ? number->intValue() : 0; }
unsigned int DTNumber::unsignedIntValue() const { return static_cast<unsigned int>(longLongValue()); }
long DTNumber::longValue() const { return static_cast<long>(longLongValue()); }
// Narrows the unsigned 64-bit reader, not the signed one.
unsigned long DTNumber::unsignedLongValue() const { return static_cast<unsigned long>(unsignedLongLongValue()); }
long long DTNumber::longLongValue() const { return number ? number->longLongValue() : 0; }
unsigned long long DTNumber::unsignedLongLongValue() const { return number ? number->unsignedLongLongValue() : 0; }
float DTNumber::floatValue() const { return number ? number->floatValue() : 0.0f; }
double DTNumber::doubleValue() const { return number ? number->doubleValue() : 0.0; }
bool DTNumber::boolValue() const { return number && number->boolValue(); }
long DTNumber::integerValue() const { return longValue(); }
unsigned long DTNumber::unsignedIntegerValue() const { return unsignedLongValue(); }
std::string DTNumber::stringValue() const { return number ? number->stringValue() : std::string(); }

int DTNumber::compare(const DTNumber& other) const {
  // An empty box sorts before a full one, and two empty boxes compare as 0. isEqualToNumber still
  // calls two empty boxes unequal.
  if (!number || !other.number) return number ? 1 : (other.number ? -1 : 0);
  return number->compare(*other.number);
}

bool DTNumber::isEqualToNumber(const DTNumber& other) const { return number && other.number && compare(other) == 0; }

bool DTNumber::isEqual(const objc::Object&) const { return false; }

bool DTNumber::isEqual(const ns::Value& other) const {
  const ns::Number* n = other.number();
  // Only a plain number inside the value can match; texts, boxes and nil give false.
  return number && n && number->compare(*n) == 0;
}

// Every empty box hashes to 0; a full box takes its number's hash.
std::size_t DTNumber::hash() const { return number ? number->hash() : 0; }

std::string DTNumber::description() const { return number ? number->stringValue() : std::string("(null)"); }

void DTNumber::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // An empty box writes no key, so decoding it leaves number unset.
  if (number) coder.encodeObject(ns::Value(*number), "value");
}

bool DTNumber::initWithCoder(ns::KeyedUnarchiver& coder) {
  ns::Value value = coder.decodeObjectOfClass("NSNumber", "value");
  if (const ns::Number* n = value.number()) number = *n;
  // Reports success even when the key is missing or holds something else. In that case number
  // keeps whatever it held before.
  return true;
}

namespace {

// The narrow readers keep the low bits of the signed 64-bit value, as C conversions do.
// The platform's 32-bit and 64-bit integer readers of a number or a text; false for anything else.
bool int32Of(const ns::Value& v, int& out) {
  // A number is checked before a text. A value that is neither, nil included, makes the calling
  // factory return nullptr.
  if (const ns::Number* n = v.number()) {
    out = n->intValue();
    return true;
  }
  if (const std::string* s = v.string()) {
    out = ns::intValue(*s);
    return true;
  }
  return false;
}

template <class Box>
std::shared_ptr<Box> box(const std::function<void(Box&)>& init) {
  // Makes a default box and runs the initialiser on it before handing it out, so a factory never
  // returns an unset box.
  auto b = std::make_shared<Box>();
  init(*b);
  return b;
}

}  // namespace

std::shared_ptr<DTBoolean> DTBoolean::booleanWithObject(const ns::Value& object) {
  bool value;
  // The truth value comes from the number or from the platform's text reader.
  if (const ns::Number* n = object.number()) value = n->boolValue();
  else if (const std::string* s = object.string()) value = ns::boolValue(*s);
  else return nullptr;
  return box<DTBoolean>([&](DTBoolean& b) { b.initWithBool(value); });
}

std::shared_ptr<DTByte> DTByte::byteWithObject(const ns::Value& object) {
  int v;
  if (!int32Of(object, v)) return nullptr;
  // Keeps the low 8 bits as unsigned: 300 gives 44 and -1 gives 255.
  return box<DTByte>([&](DTByte& b) { b.initWithUnsignedChar(static_cast<unsigned char>(v & 0xff)); });
}

std::shared_ptr<DTCharacter> DTCharacter::characterWithObject(const ns::Value& object) {
  int v;
  if (!int32Of(object, v)) return nullptr;
  // Keeps the low 16 bits as unsigned: 65537 gives 1 and -1 gives 65535.
  return box<DTCharacter>([&](DTCharacter& b) { b.initWithUnsignedShort(static_cast<unsigned short>(v & 0xffff)); });
}

std::shared_ptr<DTShort> DTShort::shortWithObject(const ns::Value& object) {
  int v;
  if (!int32Of(object, v)) return nullptr;
  // Keeps the low 16 bits and reads them back as signed: 40000 gives -25536.
  return box<DTShort>([&](DTShort& b) { b.initWithShort(static_cast<short>(static_cast<unsigned short>(v & 0xffff))); });
}

std::shared_ptr<DTInteger> DTInteger::integerWithObject(const ns::Value& object) {
  int v;
  if (!int32Of(object, v)) return nullptr;
  return box<DTInteger>([&](DTInteger& b) { b.initWithInt(v); });
}

std::shared_ptr<DTLong> DTLong::longWithObject(const ns::Value& object) {
  long long v;
  // Reads 64 bits directly rather than through int32Of, so values beyond the 32-bit range are
  // kept.
  if (const ns::Number* n = object.number()) v = n->longLongValue();
  else if (const std::string* s = object.string()) v = ns::longLongValue(*s);
  else return nullptr;
  return box<DTLong>([&](DTLong& b) { b.initWithLongLong(v); });
}

std::shared_ptr<DTFloat> DTFloat::floatWithObject(const ns::Value& object) {
  float v;
  // A number is read at float width. A text goes through the platform's float reader rather than
  // being parsed as a double.
  if (const ns::Number* n = object.number()) v = n->floatValue();
  else if (const std::string* s = object.string()) v = ns::floatValue(*s);
  else return nullptr;
  return box<DTFloat>([&](DTFloat& b) { b.initWithFloat(v); });
}

std::shared_ptr<DTDouble> DTDouble::doubleWithObject(const ns::Value& object) {
  double v;
  if (const ns::Number* n = object.number()) v = n->doubleValue();
  else if (const std::string* s = object.string()) v = ns::doubleValue(*s);
  else return nullptr;
  return box<DTDouble>([&](DTDouble& b) { b.initWithDouble(v); });
}
