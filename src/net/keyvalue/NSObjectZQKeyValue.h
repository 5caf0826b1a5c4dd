// NSObject(ZQKeyValue): conversion between dictionaries (or JSON text or data) and model objects
// by property name, both ways, and between arrays of either. Any registered class is a model
// class: class operations take the model class first, instance operations the object.
//
//   auto order = kv_objectWithKeyValues<Order>(reply["data"]);          // nullptr on bad input
//   ns::Value items = kv_objectArrayWithKeyValuesArray<Item>(reply["lists"]);
//   ns::Value dictionary = kv_keyValues(order);
//
// What to map where comes from the class hooks and registrations of NSObjectProperty.h and
// NSObjectZQClass.h (see ZQKeyValue.h). A wrongly shaped argument is reported by an orderly
// return (nil, or the receiver) and kept as the class's kv_error (domain: the message, code
// 250); inside one property failures are silent and leave the property as it was. Conversions
// may run on any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/keyvalue/ManagedObjectContext.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

// ---- instance operations ---------------------------------------------------------------------

// Fills the object's properties from key values (a dictionary, or its JSON text or data) and
// returns the object. Properties without a usable value keep what they held.
objc::ObjectRef kv_setKeyValues(const objc::ObjectRef& object, const ns::Value& keyValues,
                                const ManagedObjectContextRef& context = nullptr);

// The dictionary form of a model (a new mutable dictionary); for a Foundation value (a text, a
// number, a dictionary) the value itself, with kv_error set on its class. nil for nil.
ns::Value kv_keyValues(const ns::Value& object);
ns::Value kv_keyValuesWithKeys(const ns::Value& object, const std::vector<std::string>& keys);
ns::Value kv_keyValuesWithIgnoredKeys(const ns::Value& object, const std::vector<std::string>& ignoredKeys);
// Only the properties named in keys (all when empty), without those in ignoredKeys.
ns::Value kv_keyValuesWithKeys(const ns::Value& object, const std::vector<std::string>& keys,
                               const std::vector<std::string>& ignoredKeys);

// A text or data parsed as JSON (nil when it does not parse, or could make more values than
// ns::kRecordAnswerJSONValues); anything else its kv_keyValues.
ns::Value kv_JSONObject(const ns::Value& object);
// A text's UTF-8 bytes; data itself; anything else the compact JSON of its kv_JSONObject (empty
// when that cannot be written as JSON, a model holding a date say). Exact decimals are written
// as the nearest JSON number.
ns::Bytes kv_JSONData(const ns::Value& object);
// A text itself; data decoded as UTF-8 (empty when it is not); anything else its kv_JSONData.
std::string kv_JSONString(const ns::Value& object);

// ---- class operations ------------------------------------------------------------------------

// The error of the last conversion operation called for the class; nullptr after a success.
ns::ErrorRef kv_error(const objc::ClassRef& cls);

// Whether the dictionary form writes each value under its key path ("data.uid" as a nested
// dictionary) or under the property name. Looked up the chain; yes for every class unless set.
void kv_referenceReplacedKeyWhenCreatingKeyValues(const objc::ClassRef& cls, bool reference);
bool kv_isReferenceReplacedKeyWhenCreatingKeyValues(const objc::ClassRef& cls);

// A new model of the class filled from key values; nil when they are not a dictionary. With a
// context, a class below NSManagedObject is inserted into the context (entity: the last
// "."-separated part of the class name) and nested conversions get the context too.
objc::ObjectRef kv_objectWithKeyValues(const objc::ClassRef& cls, const ns::Value& keyValues,
                                       const ManagedObjectContextRef& context = nullptr);
// From a property-list dictionary: a resource of the main bundle (name with its extension), or
// a file. nil when the name or path is empty or the file holds no dictionary.
objc::ObjectRef kv_objectWithFilename(const objc::ClassRef& cls, const std::string& filename);
objc::ObjectRef kv_objectWithFile(const objc::ClassRef& cls, const std::string& path);

// A new mutable array of models, in input order: nested arrays become nested arrays, elements
// that are not dictionaries are dropped. For a Foundation class, a mutable copy of the array.
// nil when the argument (or its JSON) is not an array.
ns::Value kv_objectArrayWithKeyValuesArray(const objc::ClassRef& cls, const ns::Value& keyValuesArray,
                                           const ManagedObjectContextRef& context = nullptr);
ns::Value kv_objectArrayWithFilename(const objc::ClassRef& cls, const std::string& filename);
ns::Value kv_objectArrayWithFile(const objc::ClassRef& cls, const std::string& path);

// A new mutable array with the dictionary form of each element (Foundation elements as they
// are); nil when the argument is not an array. With keys, ignoredKeys is not applied.
ns::Value kv_keyValuesArrayWithObjectArray(const objc::ClassRef& cls, const ns::Value& objectArray);
ns::Value kv_keyValuesArrayWithObjectArrayKeys(const objc::ClassRef& cls, const ns::Value& objectArray,
                                               const std::vector<std::string>& keys);
ns::Value kv_keyValuesArrayWithObjectArrayIgnoredKeys(const objc::ClassRef& cls, const ns::Value& objectArray,
                                                      const std::vector<std::string>& ignoredKeys);
ns::Value kv_keyValuesArrayWithObjectArray(const objc::ClassRef& cls, const ns::Value& objectArray,
                                           const std::vector<std::string>& keys,
                                           const std::vector<std::string>& ignoredKeys);

// ---- typed forms for a registered C++ model class ------------------------------------------------

template <class T>
std::shared_ptr<T> kv_objectWithKeyValues(const ns::Value& keyValues, const ManagedObjectContextRef& context = nullptr) {
  return std::dynamic_pointer_cast<T>(kv_objectWithKeyValues(T::class_(), keyValues, context));
}
template <class T>
ns::Value kv_objectArrayWithKeyValuesArray(const ns::Value& keyValuesArray,
                                           const ManagedObjectContextRef& context = nullptr) {
  return kv_objectArrayWithKeyValuesArray(T::class_(), keyValuesArray, context);
}
template <class T>
std::shared_ptr<T> kv_setKeyValues(const std::shared_ptr<T>& object, const ns::Value& keyValues,
                                   const ManagedObjectContextRef& context = nullptr) {
  kv_setKeyValues(objc::ObjectRef(object), keyValues, context);
  return object;
}
template <class T>
ns::ErrorRef kv_error() {
  return kv_error(T::class_());
}
