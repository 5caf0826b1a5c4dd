// ZQProperty: one declared property of a model class as the model mapping sees it: its name, its
// parsed type, and, per model class that lists it, the key paths its value is read from and the
// class of its elements. There is one record per declaration, shared by the declaring class and
// all its subclasses, so the per-class settings are kept by class name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/keyvalue/ZQPropertyKey.h"
#include "net/keyvalue/ZQPropertyType.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class ZQProperty;
using ZQPropertyRef = std::shared_ptr<ZQProperty>;

class ZQProperty : public objc::Object {
 public:
  OBJC_CLASS(ZQProperty)

  // The shared record for a declaration, made on first request; nullptr for a null handle.
  static ZQPropertyRef cachedPropertyWithProperty(const objc::Property* property);

  // Records the handle and takes the name and the type (from the attribute text: the second
  // character up to the first ",").
  void setProperty(const objc::Property* property);
  const objc::Property* property() const { return property_; }
  const std::string& name() const { return name_; }
  const ZQPropertyTypeRef& type() const { return type_; }

  // The class the declaration was met in when a property list was built.
  objc::ClassRef srcClass() const;
  void setSrcClass(const objc::ClassRef& cls);

  // The null value for a type key-value access must not touch; otherwise the object's value by
  // key-value access (nil stays nil).
  ns::Value valueForObject(const objc::Object& object) const;
  // Sets the value by key-value access; nil and untouchable types set nothing. False when the
  // property refused the value (a dictionary for a number, say), which leaves it as it was.
  bool setValue(const ns::Value& value, objc::Object& object) const;

  // One key path from its text ("data.list[0].name"); empty for an empty text.
  ZQPropertyKeyPath propertyKeysWithStringKey(const std::string& stringKey) const;
  // A text key gives one path; a list of texts one path per element, in order, empty ones
  // dropped; anything else none. The class is left without paths when none result.
  void setOriginKey(const ns::Value& originKey, const objc::ClassRef& cls);
  // Stores the paths for the class when there are any.
  void setPorpertyKeys(const std::vector<ZQPropertyKeyPath>& propertyKeys, const objc::ClassRef& cls);
  // The paths stored for the class (alternatives, tried in order); empty when none.
  std::vector<ZQPropertyKeyPath> propertyKeysForClass(const objc::ClassRef& cls) const;

  // The element class of this collection property for a model class; nullptr stores nothing.
  void setObjectClassInArray(const objc::ClassRef& objectClass, const objc::ClassRef& cls);
  objc::ClassRef objectClassInArrayForClass(const objc::ClassRef& cls) const;
  // Removes the class's element class (a registration that no longer names one).
  void removeObjectClassInArrayForClass(const objc::ClassRef& cls);

  std::string description() const override;

 private:
  const objc::Property* property_ = nullptr;
  std::string name_;
  ZQPropertyTypeRef type_;
  // Guarded by the model mapping's lock.
  objc::ClassRef srcClass_;
  std::unordered_map<std::string, std::vector<ZQPropertyKeyPath>> propertyKeysDict_;
  std::unordered_map<std::string, objc::ClassRef> objectClassInArrayDict_;
};
