/*
 * Implements key-value coding over the class registry. A key on an object resolves to a declared
 * Property through classOf and propertyNamed; when there is none, or writing fails, the object's
 * KeyValueCoding hooks decide, and otherwise an error in KVCErrorDomain goes to the optional
 * out-parameter. Value targets dispatch by kind: nil absorbs reads and writes, dictionaries read
 * by key and write only when mutable, and arrays map the key over their elements. Key paths split
 * on dots: reads walk left to right and stop at nil, while writes resolve everything before the
 * last dot and then set the final key on that owner.
 */
#include "platform/runtime/KeyValueCoding.h"

#include <cstdio>

#include "platform/runtime/Class.h"

namespace objc {
namespace {

std::string receiverText(const Object& object) {
  char buf[32];
  // Produces e.g. "[<ZQUser 0x1f00>", the prefix every receiver-specific message starts with.
  std::snprintf(buf, sizeof buf, " %p>", static_cast<const void*>(&object));
  return "[<" + object.className() + buf;
}

// Always returns false so callers can return it directly; the reason is stored under
// NSDebugDescriptionErrorKey only when an error pointer is given.
bool fail(ns::ErrorRef* error, long code, const std::string& reason) {
  if (error) *error = ns::Error::make(KVCErrorDomain, code, ns::Dictionary{{ns::NSDebugDescriptionErrorKey, reason}});
  return false;
}

std::string undefinedKeyReason(const Object& object, const char* operation, const std::string& key) {
  return receiverText(object) + " " + operation + "]: this class is not key value coding-compliant for the key " + key +
         ".";
}

}  // namespace

ns::Value KeyValueCoding::valueForUndefinedKey(const std::string& key, ns::ErrorRef* error) const {
  // A KeyValueCoding implementer need not be an Object; then the message has no receiver prefix.
  auto object = dynamic_cast<const Object*>(this);
  fail(error, KVCUndefinedKeyError,
       object ? undefinedKeyReason(*object, "valueForUndefinedKey:", key)
              : "this class is not key value coding-compliant for the key " + key + ".");
  return ns::Value();
}

bool KeyValueCoding::setValueForUndefinedKey(const ns::Value&, const std::string& key, ns::ErrorRef* error) {
  auto object = dynamic_cast<const Object*>(this);
  return fail(error, KVCUndefinedKeyError,
              object ? undefinedKeyReason(*object, "setValue:forUndefinedKey:", key)
                     : "this class is not key value coding-compliant for the key " + key + ".");
}

bool KeyValueCoding::setNilValueForKey(const std::string& key, ns::ErrorRef* error) {
  auto object = dynamic_cast<const Object*>(this);
  return fail(error, KVCNilValueForScalarError,
              (object ? receiverText(*object) + " setNilValueForKey]" : std::string("setNilValueForKey")) +
                  ": could not set nil as the value for the key " + key + ".");
}

ns::Value valueForKey(const Object& object, const std::string& key, ns::ErrorRef* error) {
  ClassRef cls = classOf(object);
  // A declared or inherited property always wins; the hooks are reached only when no property has
  // the key.
  if (const Property* p = cls ? cls->propertyNamed(key) : nullptr) return p->get(object);
  if (auto hooks = dynamic_cast<const KeyValueCoding*>(&object)) return hooks->valueForUndefinedKey(key, error);
  fail(error, KVCUndefinedKeyError, undefinedKeyReason(object, "valueForUndefinedKey:", key));
  return ns::Value();
}

bool setValueForKey(Object& object, const ns::Value& value, const std::string& key, ns::ErrorRef* error) {
  ClassRef cls = classOf(object);
  const Property* p = cls ? cls->propertyNamed(key) : nullptr;
  auto hooks = dynamic_cast<KeyValueCoding*>(&object);
  // A missing property is treated like a read-only one, so both reach the undefined-key path after
  // the switch.
  switch (p ? p->set(object, value) : SetFailure::ReadOnly) {
    case SetFailure::None:
      return true;
    case SetFailure::NilForScalar:
      // An object with hooks decides the result and the error itself.
      if (hooks) return hooks->setNilValueForKey(key, error);
      return fail(error, KVCNilValueForScalarError,
                  receiverText(object) + " setNilValueForKey]: could not set nil as the value for the key " + key + ".");
    case SetFailure::WrongKind:
      // p is non-null here, since only a found property's set can report WrongKind.
      return fail(error, KVCValueKindError,
                  receiverText(object) + " setValue:forKey:]: a value of type " + detail::kindName(value) +
                      " cannot be stored in the property " + key + " (type " + p->typeEncoding() + ").");
    case SetFailure::ReadOnly:
      break;
  }
  // No setter: the key is undefined for writing, as for a read-only property on the platform.
  if (hooks) return hooks->setValueForUndefinedKey(value, key, error);
  return fail(error, KVCUndefinedKeyError, undefinedKeyReason(object, "setValue:forUndefinedKey:", key));
}

ns::Value valueForKey(const ns::Value& target, const std::string& key, ns::ErrorRef* error) {
  switch (target.kind()) {
    case ns::Value::Kind::Nil:
      return ns::Value();
    case ns::Value::Kind::Object:
      return valueForKey(*target.object(), key, error);
    case ns::Value::Kind::Dictionary:
      return target.dictionary()->objectForKey(key);
    case ns::Value::Kind::Array: {
      std::vector<ns::Value> items;
      // Element-wise: for an array of two users, "name" gives two names, and a nil result becomes
      // NSNull so positions line up.
      for (const ns::Value& element : target.array()->values()) {
        ns::ErrorRef elementError;
        ns::Value v = valueForKey(element, key, &elementError);
        // The first element that fails aborts the whole read with nil and that element's error.
        if (elementError) {
          if (error) *error = elementError;
          return ns::Value();
        }
        items.push_back(v.isNil() ? ns::Value::null() : v);
      }
      return ns::Value(ns::Array(std::move(items), false));
    }
    default:
      // Null, numbers, strings, data and dates have no keys, e.g. "[<NSString>
      // valueForUndefinedKey:]: ...".
      fail(error, KVCUndefinedKeyError,
           std::string("[<") + detail::kindName(target) +
               "> valueForUndefinedKey:]: this class is not key value coding-compliant for the key " + key + ".");
      return ns::Value();
  }
}

bool setValueForKey(const ns::Value& target, const ns::Value& value, const std::string& key, ns::ErrorRef* error) {
  switch (target.kind()) {
    case ns::Value::Kind::Nil:
      // Writing through nil succeeds without effect.
      return true;
    case ns::Value::Kind::Object:
      return setValueForKey(*target.object(), value, key, error);
    case ns::Value::Kind::Dictionary: {
      ns::Dictionary d = *target.dictionary();
      if (d.isMutable()) {
        d.setValue(value, key);
        return true;
      }
      // An immutable dictionary falls through to the undefined-key error.
      break;
    }
    case ns::Value::Kind::Array: {
      ns::Array a = *target.array();
      for (const ns::Value& element : a.values())
        if (!setValueForKey(element, value, key, error)) return false;
      return true;
    }
    default:
      break;
  }
  return fail(error, KVCUndefinedKeyError,
              std::string("[<") + detail::kindName(target) +
                  "> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key " + key + ".");
}

ns::Value valueForKeyPath(const ns::Value& target, const std::string& keyPath, ns::ErrorRef* error) {
  ns::Value current = target;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = keyPath.find('.', start);
    // For "user.name": the first pass takes "user" (start 0, dot 4), the second takes "name" from
    // start 5 to the end.
    std::string key = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    ns::ErrorRef stepError;
    current = valueForKey(current, key, &stepError);
    if (stepError) {
      if (error) *error = stepError;
      return ns::Value();
    }
    // A nil intermediate ends the walk with nil and no error.
    if (dot == std::string::npos || current.isNil()) return current;
    start = dot + 1;
  }
}

ns::Value valueForKeyPath(const Object& object, const std::string& keyPath, ns::ErrorRef* error) {
  std::size_t dot = keyPath.find('.');
  // The first key is read on the object itself; the rest of the path goes through the value
  // overload.
  if (dot == std::string::npos) return valueForKey(object, keyPath, error);
  ns::ErrorRef stepError;
  ns::Value first = valueForKey(object, keyPath.substr(0, dot), &stepError);
  if (stepError) {
    if (error) *error = stepError;
    return ns::Value();
  }
  return valueForKeyPath(first, keyPath.substr(dot + 1), error);
}

bool setValueForKeyPath(const ns::Value& target, const ns::Value& value, const std::string& keyPath,
                        ns::ErrorRef* error) {
  // Splits at the last dot: "a.b.c" resolves "a.b" and sets "c" on it; a nil owner makes the write
  // succeed silently.
  std::size_t dot = keyPath.rfind('.');
  if (dot == std::string::npos) return setValueForKey(target, value, keyPath, error);
  ns::ErrorRef pathError;
  ns::Value owner = valueForKeyPath(target, keyPath.substr(0, dot), &pathError);
  if (pathError) {
    if (error) *error = pathError;
    return false;
  }
  return setValueForKey(owner, value, keyPath.substr(dot + 1), error);
}

bool setValueForKeyPath(Object& object, const ns::Value& value, const std::string& keyPath, ns::ErrorRef* error) {
  std::size_t dot = keyPath.rfind('.');
  // Same split as the value overload, with the path read starting from the object.
  if (dot == std::string::npos) return setValueForKey(object, value, keyPath, error);
  ns::ErrorRef pathError;
  ns::Value owner = valueForKeyPath(object, keyPath.substr(0, dot), &pathError);
  if (pathError) {
    if (error) *error = pathError;
    return false;
  }
  return setValueForKey(owner, value, keyPath.substr(dot + 1), error);
}

}  // namespace objc
