// Builds model objects from parsed gateway JSON by the declared types of their properties:
// numbers and numeric texts into scalars, nested models, arrays and dictionaries of a declared
// element class, dates from milliseconds, and the typed number boxes. A member that is missing
// or null leaves its property untouched. Input that cannot be mapped (a container of the wrong
// kind, a class that cannot be made) gives nil and an error in DTJsonDecoderErrorDomain whose
// user info names the platform exception the mismatch corresponds to.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

inline constexpr const char* DTJsonDecoderErrorDomain = "DTJsonDecoderErrorDomain";
// The name of the platform exception a failure stands for ("NSClassCastExpcetion", ...).
inline constexpr const char* DTJsonExceptionNameKey = "DTJsonExceptionName";

enum : long {
  DTJsonDecoderClassCastError = 1,         // a dictionary was needed
  DTJsonDecoderInvalidArgumentError = 2,   // no JSON value
  DTJsonDecoderCannotInitializeError = 3,  // the class cannot be made
  DTJsonDecoderInvalidJSONError = 4,       // the text is not JSON
  DTJsonDecoderTypeMismatchError = 5,      // a value of the wrong kind for a typed setter
};

class DTJsonDecoder : public objc::Object {
 public:
  static std::shared_ptr<DTJsonDecoder> decoder();

  // Parses the UTF-8 text and decodes the result; nil for a missing class or an empty text.
  ns::Value decodeWithClassFromJSONString(const objc::ClassRef& cls, const objc::ClassRef& elementClass,
                                          const std::string& text, ns::ErrorRef* error = nullptr) const;
  // "B" stands for DTBoolean, @"Name" for the class Name, any other text for the class of that
  // name; a name that is no class gives nil.
  ns::Value decodeWithClassName(const std::string& typeName, const objc::ClassRef& elementClass,
                                const ns::Value& json, ns::ErrorRef* error = nullptr) const;
  ns::Value decodeWithClass(const objc::ClassRef& cls, const objc::ClassRef& elementClass, const ns::Value& json,
                            ns::ErrorRef* error = nullptr) const;
  // nil for a value that is not an array; items that decode to nothing are dropped.
  ns::Value decodeArrayWithElementClass(const objc::ClassRef& elementClass, const ns::Value& json,
                                        ns::ErrorRef* error = nullptr) const;
  // A value that is not a dictionary is an error.
  ns::Value decodeDictionaryWithElementClass(const objc::ClassRef& elementClass, const ns::Value& json,
                                             ns::ErrorRef* error = nullptr) const;
  ns::Value decodeObjectOfClass(const objc::ClassRef& cls, const ns::Value& json, ns::ErrorRef* error = nullptr) const;
  // Fills the object's properties declared by `cls` and its ancestors (topmost first).
  bool setupObject(objc::Object& object, const objc::Class& cls, const ns::Value& json,
                   ns::ErrorRef* error = nullptr) const;
  bool setProperty(const objc::Property& property, objc::Object& object, const ns::Value& json,
                   ns::ErrorRef* error = nullptr) const;

  // Typed setters outside the decoding road: a number as is (a text as its 32-bit integer value),
  // a text, or a number of seconds since 1970 as a date. Any other value is a type mismatch.
  bool setNumberValue(const ns::Value& value, const std::string& propertyName, objc::Object& object,
                      ns::ErrorRef* error = nullptr) const;
  bool setStringValue(const ns::Value& value, const std::string& propertyName, objc::Object& object,
                      ns::ErrorRef* error = nullptr) const;
  bool setDateValue(const ns::Value& value, const std::string& propertyName, objc::Object& object,
                    ns::ErrorRef* error = nullptr) const;

  std::string className() const override { return "DTJsonDecoder"; }
};
