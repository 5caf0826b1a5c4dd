/*
 * Maps parsed JSON onto model objects by runtime reflection. decodeWithClass picks a path by the
 * target class: containers go to the element-class decoders, dates and DTNumber boxes are built
 * directly, and any other class goes to decodeObjectOfClass. That creates an instance and lets
 * setupObject walk the class chain so setProperty can fill each declared property from the member
 * of the same name. The decoders recurse into each other for nested models, and the first error at
 * any level stops the whole decode and is handed up unchanged.
 */
#include "rpc/DTJsonDecoder.h"

#include <cstdlib>
#include <unordered_map>

#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/runtime/KeyValueCoding.h"
#include "rpc/DTJsonHelper.h"
#include "rpc/DTNumber.h"

namespace {

// Writes nothing when error is null; the reason fills both description keys, and the constant
// false lets bool setters return it directly.
bool fail(ns::ErrorRef* error, long code, const char* exceptionName, const std::string& reason) {
  if (error) {
    ns::Dictionary info;
    info.setObject(reason, ns::NSLocalizedDescriptionKey);
    info.setObject(reason, ns::NSLocalizedFailureReasonErrorKey);
    info.setObject(exceptionName, DTJsonExceptionNameKey);
    *error = ns::Error::make(DTJsonDecoderErrorDomain, code, info);
  }
  return false;
}

constexpr const char* kGenericException = "NSGenericException";
constexpr const char* kMallocException = "NSMallocException";

// A new, empty instance of a class. The Foundation value classes have no factory in the
// runtime; their empty values stand in for what creating them gives.
ns::Value newInstance(const objc::Class& cls, const ns::Value& json) {
  const std::string& name = cls.name();
  if (name == "NSArray" || name == "NSMutableArray") return ns::Value(ns::Array());
  if (name == "NSDictionary" || name == "NSMutableDictionary") return ns::Value(ns::Dictionary());
  if (name == "NSString" || name == "NSMutableString") return ns::Value(std::string());
  if (name == "NSData" || name == "NSMutableData") return ns::Value::data(ns::Bytes());
  if (name == "NSNull") return ns::Value::null();
  if (name == "NSNumber") {
    // Creating an empty number fails on the platform; a numeric text is read instead.
    if (const std::string* s = json.string()) {
      std::string_view t = *s;
      // A text with no '.', 'e' or 'E' is read as an integer: "12" gives 12, while "1.5" and "1e3"
      // give doubles; a non-text value gives nil, which decodeObjectOfClass reports as a class
      // that cannot be made.
      bool integral = !t.empty() && t.find_first_of(".eE") == std::string_view::npos;
      if (integral) return ns::Value(ns::Number::fromInt(ns::longLongValue(t)));
      return ns::Value(ns::Number::fromDouble(ns::doubleValue(t)));
    }
    return {};
  }
  return ns::Value(cls.createInstance());
}

// The numbers a numeric text gives for the scalar type characters; nil for the others.
ns::Value numberFromText(char type, const std::string& text) {
  switch (type) {
    // The 8-bit and 16-bit cases keep the low bits of the 32-bit value and reinterpret them: as
    // 'c', "300" gives 44 and "200" gives -56.
    case 'c': return ns::Number::fromInt(static_cast<signed char>(ns::intValue(text) & 0xff));
    case 'C': return ns::Number::fromUInt(static_cast<unsigned char>(ns::intValue(text) & 0xff));
    case 's': return ns::Number::fromInt(static_cast<short>(static_cast<unsigned short>(ns::intValue(text) & 0xffff)));
    case 'S': return ns::Number::fromUInt(static_cast<unsigned short>(ns::intValue(text) & 0xffff));
    case 'i':
    case 'l': return ns::Number::fromInt(ns::intValue(text));
    case 'I':
    // Read at 64 bits, then cut to 32: "4294967297" gives 1.
    case 'L': return ns::Number::fromUInt(static_cast<std::uint32_t>(ns::longLongValue(text)));
    case 'q': return ns::Number::fromInt(std::strtoll(text.c_str(), nullptr, 10));
    // Parsed signed, then cast: "-1" becomes the largest 64-bit value.
    case 'Q': return ns::Number::fromUInt(static_cast<std::uint64_t>(std::strtoll(text.c_str(), nullptr, 10)));
    case 'f': return ns::Number::fromFloat(static_cast<float>(std::strtod(text.c_str(), nullptr)));
    case 'd': return ns::Number::fromDouble(std::strtod(text.c_str(), nullptr));
    // Any other type character, 'B' included, gives nil, so setProperty leaves such a property as
    // it was when given text.
    default: return {};
  }
}

// The class named by an object type text @"Name"; nullptr for any other form or an unknown name.
objc::ClassRef classOfObjectType(std::string_view type) {
  // Needs @, two quotes and at least one name character: for @"Foo" the substring from index 2 of
  // length 3 is Foo.
  if (type.size() < 4 || type[0] != '@' || type[1] != '"' || type.back() != '"') return nullptr;
  return objc::getClass(type.substr(2, type.size() - 3));
}

// The property's name as a dictionary key. Property handles live as long as the process, so
// each thread keeps the keys it has made instead of building one per lookup.
const ns::Value& keyFor(const objc::Property& property) {
  // Each map is touched only by its own thread, so lookups need no lock; entries are never
  // removed.
  thread_local std::unordered_map<const objc::Property*, ns::Value> keys;
  auto it = keys.find(&property);
  if (it == keys.end()) it = keys.emplace(&property, ns::Value(property.name())).first;
  return it->second;
}

}  // namespace

std::shared_ptr<DTJsonDecoder> DTJsonDecoder::decoder() { return std::make_shared<DTJsonDecoder>(); }

ns::Value DTJsonDecoder::decodeWithClassFromJSONString(const objc::ClassRef& cls, const objc::ClassRef& elementClass,
                                                       const std::string& text, ns::ErrorRef* error) const {
  // A missing class or an empty text gives nil without setting error.
  if (!cls || text.empty()) return {};
  ns::DecodedAnswer decoded = ns::decodeAnswerBody(ns::Bytes(text.begin(), text.end()), ns::AnswerForm());
  ns::ErrorRef parseError = decoded.error;
  ns::Value json = decoded.json;
  if (json.isNil()) {
    ns::Log("-JSONValue failed. Error is: %@", parseError ? parseError->description() : std::string("(null)"));
    fail(error, DTJsonDecoderInvalidJSONError, kGenericException, "The specified string is not a valid JSON string");
    return {};
  }
  ns::Log("dict:%@", json);
  return decodeWithClass(cls, elementClass, json, error);
}

ns::Value DTJsonDecoder::decodeWithClassName(const std::string& typeName, const objc::ClassRef& elementClass,
                                             const ns::Value& json, ns::ErrorRef* error) const {
  objc::ClassRef cls;
  // "B" is checked first, then the @"Name" form, so only other texts are looked up as plain class
  // names.
  if (typeName == "B") cls = DTBoolean::class_();
  else if (auto named = classOfObjectType(typeName)) cls = named;
  else cls = objc::getClass(typeName);
  if (!cls) return {};
  return decodeWithClass(cls, elementClass, json, error);
}

ns::Value DTJsonDecoder::decodeWithClass(const objc::ClassRef& cls, const objc::ClassRef& elementClass,
                                         const ns::Value& json, ns::ErrorRef* error) const {
  if (!cls || json.isNil()) return {};
  const std::string& name = cls->name();
  if (name == "NSDictionary") {
    // With no element class the value is returned unchecked, whatever kind of value json is.
    if (!elementClass) return json;
    return decodeDictionaryWithElementClass(elementClass, json, error);
  }
  // An array always goes through element decoding; with no element class every item decodes to nil
  // and is dropped, leaving an empty array.
  if (name == "NSArray") return decodeArrayWithElementClass(elementClass, json, error);
  // json is returned as is, even when it is not a string.
  if (name == "NSString") return json;
  if (cls->isSubclassOf("NSDate")) {
    // Numbers are milliseconds: 1500 becomes a date 1.5 seconds in; any other non-date value gives
    // nil without an error.
    if (const ns::Number* n = json.number()) return ns::Value::date(n->doubleValue() / 1000.0);
    if (json.isDate()) return json;
    return {};
  }
  if (cls->isSubclassOf("DTNumber")) {
    // The boxes in the order they are told apart.
    if (cls->isSubclassOf("DTBoolean")) return ns::Value(DTBoolean::booleanWithObject(json));
    if (cls->isSubclassOf("DTByte")) return ns::Value(DTByte::byteWithObject(json));
    if (cls->isSubclassOf("DTCharacter")) return ns::Value(DTCharacter::characterWithObject(json));
    if (cls->isSubclassOf("DTShort")) return ns::Value(DTShort::shortWithObject(json));
    if (cls->isSubclassOf("DTInteger")) return ns::Value(DTInteger::integerWithObject(json));
    if (cls->isSubclassOf("DTDouble")) return ns::Value(DTDouble::doubleWithObject(json));
    if (cls->isSubclassOf("DTFloat")) return ns::Value(DTFloat::floatWithObject(json));
    if (cls->isSubclassOf("DTLong")) return ns::Value(DTLong::longWithObject(json));
  }
  // A DTNumber subclass not listed above falls through to generic object decoding.
  return decodeObjectOfClass(cls, json, error);
}

ns::Value DTJsonDecoder::decodeArrayWithElementClass(const objc::ClassRef& elementClass, const ns::Value& json,
                                                     ns::ErrorRef* error) const {
  auto items = json.array();
  // Unlike the dictionary decoder, a non-array value gives nil without an error.
  if (!items) return {};
  std::vector<ns::Value> decoded;
  decoded.reserve(items->count());
  for (const ns::Value& item : items->values()) {
    ns::ErrorRef itemError;
    ns::Value v = decodeWithClass(elementClass, nullptr, item, &itemError);
    // The first failing item discards the whole array and passes its error up.
    if (itemError) {
      if (error) *error = itemError;
      return {};
    }
    if (!v.isNil()) decoded.push_back(std::move(v));
  }
  return ns::Value(ns::Array(std::move(decoded), true));
}

ns::Value DTJsonDecoder::decodeDictionaryWithElementClass(const objc::ClassRef& elementClass, const ns::Value& json,
                                                          ns::ErrorRef* error) const {
  auto members = json.dictionary();
  if (!members) {
    fail(error, DTJsonDecoderClassCastError, "NSClassCastExpcetion",
         "The parameter 'object' MUST be a subclass of NSDictionary.");
    return {};
  }
  ns::Dictionary decoded;
  for (const auto& [key, value] : members->entries()) {
    ns::ErrorRef memberError;
    ns::Value v = decodeWithClass(elementClass, nullptr, value, &memberError);
    if (memberError) {
      if (error) *error = memberError;
      return {};
    }
    // A member that decodes to nothing is left out.
    if (!v.isNil()) decoded.setObject(v, key);
  }
  return ns::Value(decoded);
}

ns::Value DTJsonDecoder::decodeObjectOfClass(const objc::ClassRef& cls, const ns::Value& json,
                                             ns::ErrorRef* error) const {
  if (json.isNil()) {
    fail(error, DTJsonDecoderInvalidArgumentError, objc::kInvalidArgumentException, "The parameter json is nil.");
    return {};
  }
  if (!cls) return {};
  // A JSON number already is the wanted NSNumber, so it is returned unchanged.
  if (cls->name() == "NSNumber" && json.isNumber()) return json;
  ns::Value instance = newInstance(*cls, json);
  if (instance.isNil()) {
    fail(error, DTJsonDecoderCannotInitializeError, kMallocException,
         ns::format("The class \"%@\" cannot be initialized.", cls->name()));
    return {};
  }
  // Only a value holding an object gets its properties filled; any other value from newInstance is
  // returned as created.
  if (objc::ObjectRef object = instance.object()) {
    if (!setupObject(*object, *cls, json, error)) return {};
  }
  return instance;
}

bool DTJsonDecoder::setupObject(objc::Object& object, const objc::Class& cls, const ns::Value& json,
                                ns::ErrorRef* error) const {
  objc::ClassRef super = cls.superclass();
  // Ancestors are filled before the class's own properties, the walk stops below NSObject, and the
  // first failure stops it.
  if (super && super->name() != "NSObject") {
    if (!setupObject(object, *super, json, error)) return false;
  }
  for (const objc::Property* property : cls.properties())
    if (!setProperty(*property, object, json, error)) return false;
  return true;
}

bool DTJsonDecoder::setProperty(const objc::Property& property, objc::Object& object, const ns::Value& json,
                                ns::ErrorRef* error) const {
  if (json.isNull()) {
    // A null object: every property is offered null; typed members that cannot hold it keep
    // their values.
    property.set(object, ns::Value::null());
    return true;
  }
  auto members = json.dictionary();
  // Neither null nor a dictionary: nothing is set and decoding goes on.
  if (!members) return true;
  ns::Value value = members->objectForKey(keyFor(property));
  std::string_view type = DTJsonHelper::typeStringForProperty(property);
  // A missing or null member, or a property whose type string is unknown, leaves the property as
  // it is.
  if (value.isNil() || value.isNull() || type.empty()) return true;

  // A one-character type is a scalar: a number is set as is, a text is converted by
  // numberFromText, and any other kind is ignored.
  if (type.size() == 1) {
    if (value.isNumber()) {
      property.set(object, value);
    } else if (const std::string* text = value.string()) {
      ns::Value number = numberFromText(type[0], *text);
      if (!number.isNil()) property.set(object, number);
    }
    return true;
  }

  if (type == "@\"NSArray\"" || type == "@\"NSDictionary\"") {
    objc::ClassRef elementClass = DTJsonHelper::elementClassForContainer(property.name(), object);
    // Without an element class the container property is not set at all.
    if (!elementClass) return true;
    ns::ErrorRef containerError;
    ns::Value decoded = type == "@\"NSArray\"" ? decodeArrayWithElementClass(elementClass, value, &containerError)
                                               : decodeDictionaryWithElementClass(elementClass, value, &containerError);
    if (containerError) {
      if (error) *error = containerError;
      // A nested error makes this property, and so the whole object, fail.
      return false;
    }
    property.set(object, decoded);
    return true;
  }

  if (type == "@\"NSString\"") {
    // What decoding for the string class gives: the value unchanged.
    property.set(object, value);
    return true;
  }
  objc::ClassRef cls = classOfObjectType(type);
  // A bare @ or an unknown class name leaves the property untouched.
  if (!cls) return true;
  ns::ErrorRef memberError;
  ns::Value decoded = decodeWithClass(cls, nullptr, value, &memberError);
  if (memberError) {
    if (error) *error = memberError;
    return false;
  }
  // A member that decodes to nil with no error, such as a date given as text, still sets the
  // property and so clears it.
  property.set(object, decoded);
  return true;
}

namespace {

bool setNamed(objc::Object& object, const std::string& name, const ns::Value& value, ns::ErrorRef* error) {
  // Key-value setting by name; its success and error are passed back as is.
  return objc::setValueForKey(object, value, name, error);
}

constexpr const char* kNotMatched = "Property type not matched.";

}  // namespace

bool DTJsonDecoder::setNumberValue(const ns::Value& value, const std::string& propertyName, objc::Object& object,
                                   ns::ErrorRef* error) const {
  if (value.isNumber()) return setNamed(object, propertyName, value, error);
  if (const std::string* s = value.string())
    return setNamed(object, propertyName, ns::Value(ns::Number::fromInt(ns::intValue(*s))), error);
  return fail(error, DTJsonDecoderTypeMismatchError, kGenericException, kNotMatched);
}

bool DTJsonDecoder::setStringValue(const ns::Value& value, const std::string& propertyName, objc::Object& object,
                                   ns::ErrorRef* error) const {
  if (value.isString()) return setNamed(object, propertyName, value, error);
  return fail(error, DTJsonDecoderTypeMismatchError, kGenericException, kNotMatched);
}

bool DTJsonDecoder::setDateValue(const ns::Value& value, const std::string& propertyName, objc::Object& object,
                                 ns::ErrorRef* error) const {
  // Unlike decodeWithClass, the number is taken as seconds, not milliseconds: 1500 is 1500
  // seconds.
  if (const ns::Number* n = value.number())
    return setNamed(object, propertyName, ns::Value::date(n->doubleValue()), error);
  return fail(error, DTJsonDecoderTypeMismatchError, kGenericException, kNotMatched);
}
