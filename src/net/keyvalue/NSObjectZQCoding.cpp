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
    if (!allowed->empty() && !allowed->contains(name)) continue;
    if (ignored->contains(name)) continue;
    body(entry);
  }
}

}  // namespace

void kv_encode(const objc::Object& object, KeyedCoder& coder) {
  forEachCodedProperty(object, [&](const ClassInfo::Entry& entry) {
    ns::Value value = entry.property->valueForObject(object);
    if (!value.isNil()) coder.encodeObject(value, entry.property->name());
  });
}

void kv_decode(objc::Object& object, const KeyedCoder& decoder) {
  forEachCodedProperty(object, [&](const ClassInfo::Entry& entry) {
    const std::string& name = entry.property->name();
    ns::Value value = decoder.decodeObjectForKey(name);
    if (value.isNil()) value = decoder.decodeObjectForKey("_" + name);
    if (!value.isNil()) entry.property->setValue(value, object);
  });
}
