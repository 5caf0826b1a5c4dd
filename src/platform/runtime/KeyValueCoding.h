// Key-value coding: reading and writing properties by name and by dotted key path, as the
// platform does for model mapping, archiving and settings. Scalars are boxed into numbers on
// the way out and unboxed (numbers or numeric text) on the way in. Where the platform would
// raise (an unknown key, nil for a scalar), these functions return an error value instead.
//
// Targets may be objects of registered classes, dictionaries (a key is a dictionary key;
// writing needs a mutable dictionary, nil removes) and arrays (reading collects the key's value
// of every element, nil becoming null). Any step on nil gives nil and writes nothing.
#pragma once

#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace objc {

inline constexpr const char* KVCErrorDomain = "KVCErrorDomain";
// No property of that name (the platform raises NSUnknownKeyException).
inline constexpr long KVCUndefinedKeyError = 1;
// nil given for a scalar property (the platform raises NSInvalidArgumentException).
inline constexpr long KVCNilValueForScalarError = 2;
// A value the property's type cannot hold (an array for an integer, say).
inline constexpr long KVCValueKindError = 3;

// Objects that answer keys of their own (a dictionary-backed settings object, say) or want a
// say over nil scalars derive from this as well as from objc::Object; the defaults report
// the errors above.
class KeyValueCoding {
 public:
  virtual ~KeyValueCoding() = default;
  virtual ns::Value valueForUndefinedKey(const std::string& key, ns::ErrorRef* error) const;
  virtual bool setValueForUndefinedKey(const ns::Value& value, const std::string& key, ns::ErrorRef* error);
  virtual bool setNilValueForKey(const std::string& key, ns::ErrorRef* error);
};

ns::Value valueForKey(const Object& object, const std::string& key, ns::ErrorRef* error = nullptr);
ns::Value valueForKey(const ns::Value& target, const std::string& key, ns::ErrorRef* error = nullptr);
bool setValueForKey(Object& object, const ns::Value& value, const std::string& key, ns::ErrorRef* error = nullptr);
bool setValueForKey(const ns::Value& target, const ns::Value& value, const std::string& key,
                    ns::ErrorRef* error = nullptr);

// "a.b.c": each step reads the key of what the previous one gave; the write sets the last key
// on what the path before it reads.
ns::Value valueForKeyPath(const Object& object, const std::string& keyPath, ns::ErrorRef* error = nullptr);
ns::Value valueForKeyPath(const ns::Value& target, const std::string& keyPath, ns::ErrorRef* error = nullptr);
bool setValueForKeyPath(Object& object, const ns::Value& value, const std::string& keyPath,
                        ns::ErrorRef* error = nullptr);
bool setValueForKeyPath(const ns::Value& target, const ns::Value& value, const std::string& keyPath,
                        ns::ErrorRef* error = nullptr);

}  // namespace objc
