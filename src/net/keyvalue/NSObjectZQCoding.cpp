/*
 * Archives an object's properties through a keyed archiver and reads them back.
 * forEachCodedProperty walks the class's property entries and passes on each name that is not
 * ignored and, when the allowed list is non-empty, is on it. kv_encode writes each non-nil value
 * under the property name, and kv_decode reads each one back with a class whitelist.
 * ZQCodingImplementation reaches both only when the receiver is also an objc::Object.
 */
#include "net/keyvalue/NSObjectZQCoding.h"

#include "net/keyvalue/KeyValueState.h"

using namespace zqkeyvalue;

namespace {

template <class Body>
void forEachCodedProperty(const objc::Object& object, Body body) {
  objc::ClassRef cls = objc::classOf(object);
  if (!cls) return;
  ClassInfoRef info = classInfo(cls);
  NameListRef allowed = nameList(cls, ZQAllowedCodingPropertyNamesKey);
  NameListRef ignored = nameList(cls, ZQIgnoredCodingPropertyNamesKey);
  for (const ClassInfo::Entry& entry : info->entries) {
    const std::string& name = entry.property->name();
    // An empty allowed list lets every name through; the ignored list is checked after it, so a
    // name on both lists is skipped.
    if (!allowed->empty() && !allowed->contains(name)) continue;
    if (ignored->contains(name)) continue;
    body(entry);
  }
}

std::vector<std::string> acceptedClasses(const ClassInfo::Entry& entry) {
  std::vector<std::string> classes{"NSString", "NSNumber", "NSData", "NSDate", "NSArray", "NSDictionary", "NSNull"};
  if (const objc::ClassRef& typeClass = entry.property->type()->typeClass()) classes.push_back(typeClass->name());
  if (entry.elementClass) classes.push_back(entry.elementClass->name());
  return classes;
}

}  // namespace

void kv_encode(const objc::Object& object, ns::KeyedArchiver& coder) {
  forEachCodedProperty(object, [&](const ClassInfo::Entry& entry) {
    ns::Value value = entry.property->valueForObject(object);
    if (!value.isNil()) coder.encodeObject(value, entry.property->name());
  });
}

void kv_decode(objc::Object& object, ns::KeyedUnarchiver& decoder) {
  forEachCodedProperty(object, [&](const ClassInfo::Entry& entry) {
    const std::string& name = entry.property->name();
    std::vector<std::string> classes = acceptedClasses(entry);
    ns::Value value = decoder.decodeObjectOfClasses(classes, name);
    // An entry missing under the plain name is tried again under "_" plus the name, e.g. "uid" and
    // then "_uid".
    if (value.isNil()) value = decoder.decodeObjectOfClasses(classes, "_" + name);
    if (!value.isNil()) entry.property->setValue(value, object);
  });
}

void ZQCodingImplementation::encodeWithCoder(ns::KeyedArchiver& coder) const {
  if (auto object = dynamic_cast<const objc::Object*>(this)) kv_encode(*object, coder);
}

bool ZQCodingImplementation::initWithCoder(ns::KeyedUnarchiver& coder) {
  auto object = dynamic_cast<objc::Object*>(this);
  if (!object) return false;
  kv_decode(*object, coder);
  // Success is decided once, after every property has been read: any decoder error recorded along
  // the way fails the whole init.
  return !coder.error();
}
