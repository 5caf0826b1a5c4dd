// NSObject(ZQCoding): archiving a model's properties with the platform's keyed archiver and
// back, property by property under the property's name, filtered by the class's allowed and
// ignored coding names (kv_setupAllowedCodingPropertyNames and the kv_allowedCodingPropertyNames
// hooks). A model becomes archivable by deriving from ZQCodingImplementation:
//
//   class Account : public objc::Object, public ZQCodingImplementation { ... };
//   auto data = ns::KeyedArchiver::archivedDataWithRootObject(account);
//   auto back = ns::KeyedUnarchiver::unarchivedObjectOfClass("Account", *data);
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/KeyedArchiver.h"

// Encodes every property value that is not nil under the property name.
void kv_encode(const objc::Object& object, ns::KeyedArchiver& coder);
// Sets every property found under its name, or else under "_" and its name; the others keep
// their values. Reading is secure: a property accepts the plain value classes, its own class and
// its element class, so an archive cannot smuggle in other objects.
void kv_decode(objc::Object& object, ns::KeyedUnarchiver& decoder);

// Archiving through the two operations above, for a class that also derives from objc::Object.
class ZQCodingImplementation : public ns::SecureCoding {
 public:
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
};
