#include "rpc/DTJsonHelper.h"

#include "platform/core/Log.h"

objc::ClassRef DTJsonHelper::elementClassForContainer(const std::string& propertyName, const objc::Object& object) {
  objc::ClassRef cls = objc::classOf(object);
  if (!cls) return nullptr;
  std::string selector = propertyName + "ElementClass";
  if (!cls->respondsToSelector(selector)) {
    // A model without the declaration cannot have that container filled; say so once per call.
    ns::Log("DTJsonHelper: %@ declares no +%@", cls->name(), selector);
    return nullptr;
  }
  ns::Value answer = cls->performSelector(selector);
  if (auto c = answer.as<objc::Class>()) return c;
  if (const std::string* name = answer.string()) return objc::getClass(*name);
  return nullptr;
}

std::string_view DTJsonHelper::typeStringForProperty(const objc::Property& property) {
  // The attribute text is "T" + the encoding + ",..."; the runtime keeps the encoding itself too.
  std::string_view type = property.typeEncoding();
  if (type.size() > 63) type = type.substr(0, 63);
  return type;
}
