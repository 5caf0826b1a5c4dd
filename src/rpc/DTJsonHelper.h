// The two pieces of type information the gateway's JSON decoder reads from a model class: a
// property's type text and the element class a model declares for one of its containers.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/runtime/Class.h"

class DTJsonHelper {
 public:
  // The element class that the object's class names for its array or dictionary property
  // `propertyName`, through the class operation "<propertyName>ElementClass"; nullptr when the
  // class declares none.
  static objc::ClassRef elementClassForContainer(const std::string& propertyName, const objc::Object& object);
  // The type encoding in the property's attribute text: after the leading "T", up to the first
  // ",", at most 63 characters (@"NSString", "i", "@"). Valid as long as the property.
  static std::string_view typeStringForProperty(const objc::Property& property);
};
