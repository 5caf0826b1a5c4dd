// Earlier names of the conversions of NSObjectZQKeyValue.h (without the kv_ prefix). Each form
// with an error argument writes the class's kv_error there after the call (the receiving class
// of a class operation, the object's class for an instance operation).
#pragma once

#include <string>
#include <vector>

#include "net/keyvalue/NSObjectZQKeyValue.h"

namespace ZQKeyValueDeprecated_v_2_5_16 {

namespace detail {
// Chooses the class whose kv_error the instance forms report: the object's own class, or the
// NSObject class when the value has none.
inline objc::ClassRef classOfReceiver(const ns::Value& object) {
  objc::ClassRef c = objc::classOf(object);
  return c ? c : objc::getClass("NSObject");
}
// A null error pointer means the caller wants no error, so kv_error is not consulted at all.
inline void report(const objc::ClassRef& cls, ns::ErrorRef* error) {
  if (error) *error = kv_error(cls);
}
}  // namespace detail

// Instance operations.
inline objc::ObjectRef setKeyValues(const objc::ObjectRef& object, const ns::Value& keyValues,
                                    const ManagedObjectContextRef& context = nullptr) {
  // This form takes no error argument, so it only forwards the call.
  return kv_setKeyValues(object, keyValues, context);
}
inline objc::ObjectRef setKeyValues(const objc::ObjectRef& object, const ns::Value& keyValues,
                                    const ManagedObjectContextRef& context, ns::ErrorRef* error) {
  // The conversion runs first, so the error written out is the one this call left on the class.
  objc::ObjectRef result = kv_setKeyValues(object, keyValues, context);
  // For a null object no class is looked up, and *error keeps whatever it held before.
  if (object) detail::report(detail::classOfReceiver(ns::Value(object)), error);
  return result;
}
inline objc::ObjectRef setKeyValues(const objc::ObjectRef& object, const ns::Value& keyValues, ns::ErrorRef* error) {
  // Lets a caller pass an error pointer without a managed-object context, using a null context.
  return setKeyValues(object, keyValues, nullptr, error);
}
inline ns::Value keyValues(const ns::Value& object) { return kv_keyValues(object); }
inline ns::Value keyValuesWithError(const ns::Value& object, ns::ErrorRef* error) {
  ns::Value result = kv_keyValues(object);
  // Follows the same pattern as setKeyValues: convert first, then report only for a non-nil
  // receiver.
  if (!object.isNil()) detail::report(detail::classOfReceiver(object), error);
  return result;
}
inline ns::Value keyValuesWithKeys(const ns::Value& object, const std::vector<std::string>& keys,
                                   ns::ErrorRef* error = nullptr) {
  // A nil object leaves *error untouched, as in keyValuesWithError.
  ns::Value result = kv_keyValuesWithKeys(object, keys);
  if (!object.isNil()) detail::report(detail::classOfReceiver(object), error);
  return result;
}
inline ns::Value keyValuesWithIgnoredKeys(const ns::Value& object, const std::vector<std::string>& ignoredKeys,
                                          ns::ErrorRef* error = nullptr) {
  // Uses the same reporting rule, with the list naming keys to leave out instead of keys to take.
  ns::Value result = kv_keyValuesWithIgnoredKeys(object, ignoredKeys);
  if (!object.isNil()) detail::report(detail::classOfReceiver(object), error);
  return result;
}
// The JSON forms take no error argument and only forward to their kv_ counterparts.
inline ns::Bytes JSONData(const ns::Value& object) { return kv_JSONData(object); }
inline ns::Value JSONObject(const ns::Value& object) { return kv_JSONObject(object); }
inline std::string JSONString(const ns::Value& object) { return kv_JSONString(object); }

// Class operations.
inline void referenceReplacedKeyWhenCreatingKeyValues(const objc::ClassRef& cls, bool reference) {
  // This is a setting on the class, so there is nothing to report.
  kv_referenceReplacedKeyWhenCreatingKeyValues(cls, reference);
}
inline ns::Value keyValuesArrayWithObjectArray(const objc::ClassRef& cls, const ns::Value& objectArray,
                                               ns::ErrorRef* error = nullptr) {
  // Class operations report for the given class every time, unlike the instance forms, which skip
  // a nil receiver.
  ns::Value result = kv_keyValuesArrayWithObjectArray(cls, objectArray);
  detail::report(cls, error);
  return result;
}
inline ns::Value keyValuesArrayWithObjectArrayKeys(const objc::ClassRef& cls, const ns::Value& objectArray,
                                                   const std::vector<std::string>& keys, ns::ErrorRef* error = nullptr) {
  ns::Value result = kv_keyValuesArrayWithObjectArrayKeys(cls, objectArray, keys);
  detail::report(cls, error);
  return result;
}
inline ns::Value keyValuesArrayWithObjectArrayIgnoredKeys(const objc::ClassRef& cls, const ns::Value& objectArray,
                                                          const std::vector<std::string>& ignoredKeys,
                                                          ns::ErrorRef* error = nullptr) {
  ns::Value result = kv_keyValuesArrayWithObjectArrayIgnoredKeys(cls, objectArray, ignoredKeys);
  detail::report(cls, error);
  return result;
}
inline objc::ObjectRef objectWithKeyValues(const objc::ClassRef& cls, const ns::Value& keyValues,
                                           const ManagedObjectContextRef& context = nullptr,
                                           ns::ErrorRef* error = nullptr) {
  objc::ObjectRef result = kv_objectWithKeyValues(cls, keyValues, context);
  // The class is the receiver even when the result is nil, so the error is read back after a
  // failed conversion as well.
  detail::report(cls, error);
  return result;
}
inline objc::ObjectRef objectWithKeyValues(const objc::ClassRef& cls, const ns::Value& keyValues, ns::ErrorRef* error) {
  // Error without a context: forwards a null context to the four-argument form above.
  return objectWithKeyValues(cls, keyValues, nullptr, error);
}
inline objc::ObjectRef objectWithFilename(const objc::ClassRef& cls, const std::string& filename,
                                          ns::ErrorRef* error = nullptr) {
  // The file forms report in the same way, after the call, for the receiving class.
  objc::ObjectRef result = kv_objectWithFilename(cls, filename);
  detail::report(cls, error);
  return result;
}
inline objc::ObjectRef objectWithFile(const objc::ClassRef& cls, const std::string& path, ns::ErrorRef* error = nullptr) {
  objc::ObjectRef result = kv_objectWithFile(cls, path);
  detail::report(cls, error);
  return result;
}
inline ns::Value objectArrayWithKeyValuesArray(const objc::ClassRef& cls, const ns::Value& keyValuesArray,
                                               const ManagedObjectContextRef& context = nullptr,
                                               ns::ErrorRef* error = nullptr) {
  // The array form reads the error once for the whole array, not once per element.
  ns::Value result = kv_objectArrayWithKeyValuesArray(cls, keyValuesArray, context);
  detail::report(cls, error);
  return result;
}
inline ns::Value objectArrayWithKeyValuesArray(const objc::ClassRef& cls, const ns::Value& keyValuesArray,
                                               ns::ErrorRef* error) {
  // Error without a context, forwarding to the four-argument form with a null context.
  return objectArrayWithKeyValuesArray(cls, keyValuesArray, nullptr, error);
}
inline ns::Value objectArrayWithFilename(const objc::ClassRef& cls, const std::string& filename,
                                         ns::ErrorRef* error = nullptr) {
  ns::Value result = kv_objectArrayWithFilename(cls, filename);
  detail::report(cls, error);
  return result;
}
inline ns::Value objectArrayWithFile(const objc::ClassRef& cls, const std::string& path, ns::ErrorRef* error = nullptr) {
  ns::Value result = kv_objectArrayWithFile(cls, path);
  detail::report(cls, error);
  return result;
}

}  // namespace ZQKeyValueDeprecated_v_2_5_16
