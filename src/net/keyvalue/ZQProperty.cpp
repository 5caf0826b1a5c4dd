/*
 * Creates and caches one ZQProperty per runtime property handle and keeps its settings for each
 * class. The cache, and each record's per-class maps and source class, are guarded by the single
 * mutex in the mapping's shared state. setProperty fills in the name, handle and type before
 * cachedPropertyWithProperty publishes the record. Key texts are parsed here into paths of
 * dictionary and array steps.
 */
#include "net/keyvalue/ZQProperty.h"

#include "net/keyvalue/KeyValueState.h"
#include "platform/runtime/KeyValueCoding.h"

// Registers ZQProperty with the runtime as a subclass of NSObject.
OBJC_REGISTER(ZQProperty, NSObject) {}

ZQPropertyRef ZQProperty::cachedPropertyWithProperty(const objc::Property* property) {
  if (!property) return nullptr;
  zqkeyvalue::State& s = zqkeyvalue::state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.propertyRecords.find(property);
    if (it != s.propertyRecords.end()) return it->second;
  }
  // The record is built outside the lock. If another thread stored one for the same handle in the
  // meantime, emplace keeps that one and returns it, so every caller shares a single record and
  // this one is dropped.
  auto record = std::make_shared<ZQProperty>();
  record->setProperty(property);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.propertyRecords.emplace(property, std::move(record)).first->second;
}

void ZQProperty::setProperty(const objc::Property* property) {
  property_ = property;
  if (!property) return;
  name_ = property->name();
  const std::string& attributes = property->attributes();
  std::string code;
  // Attribute texts start with "T" and then the type encoding. So T@"NSString",&,N gives the code
  // @"NSString" and Tq,N gives q, while a text of one character or none gives an empty code.
  if (attributes.size() > 1) {
    std::size_t comma = attributes.find(',');
    code = attributes.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
  }
  type_ = ZQPropertyType::cachedTypeWithCode(std::string_view(code));
}

objc::ClassRef ZQProperty::srcClass() const {
  zqkeyvalue::State& s = zqkeyvalue::state();
  // Locked because the source class can change while other threads already hold the shared record.
  std::lock_guard<std::mutex> lock(s.mutex);
  return srcClass_;
}

void ZQProperty::setSrcClass(const objc::ClassRef& cls) {
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  srcClass_ = cls;
}

ns::Value ZQProperty::valueForObject(const objc::Object& object) const {
  // Types marked as KVC-disabled give the null value rather than nil, and this method does not
  // read them through key-value access.
  if (type_ && type_->isKVCDisabled()) return ns::Value::null();
  return objc::valueForKey(object, name_);
}

bool ZQProperty::setValue(const ns::Value& value, objc::Object& object) const {
  if (value.isNil() || (type_ && type_->isKVCDisabled())) return false;
  return objc::setValueForKey(object, value, name_);
}

// For example, "data.list[0].name" gives data and list as dictionary steps, 0 as an array step,
// then name as a dictionary step. A segment made only of brackets adds no dictionary step, but an
// empty segment, as in "a..b", still adds one with an empty key.
ZQPropertyKeyPath ZQProperty::propertyKeysWithStringKey(const std::string& stringKey) const {
  ZQPropertyKeyPath path;
  if (stringKey.empty()) return path;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = stringKey.find('.', start);
    std::string segment = stringKey.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    std::size_t bracket = segment.find('[');
    if (bracket == std::string::npos) {
      path.push_back(std::make_shared<ZQPropertyKey>(segment, ZQPropertyKeyTypeDictionary));
    } else {
      if (bracket > 0) path.push_back(std::make_shared<ZQPropertyKey>(segment.substr(0, bracket), ZQPropertyKeyTypeDictionary));
      // "[1][2]" loses its "[" and splits at "]" into "1", "2" and a last piece, which is dropped.
      std::string rest;
      for (char c : segment.substr(bracket))
        if (c != '[') rest.push_back(c);
      std::size_t pieceStart = 0;
      for (std::size_t close = rest.find(']'); close != std::string::npos; close = rest.find(']', pieceStart)) {
        path.push_back(std::make_shared<ZQPropertyKey>(rest.substr(pieceStart, close - pieceStart), ZQPropertyKeyTypeArray));
        pieceStart = close + 1;
      }
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return path;
}

void ZQProperty::setOriginKey(const ns::Value& originKey, const objc::ClassRef& cls) {
  std::vector<ZQPropertyKeyPath> paths;
  if (const std::string* text = originKey.string()) {
    ZQPropertyKeyPath path = propertyKeysWithStringKey(*text);
    if (!path.empty()) paths.push_back(std::move(path));
  } else if (auto list = originKey.array()) {
    // Elements that are not text are skipped, so a list holding "a" and a number gives one path.
    for (const ns::Value& element : list->values()) {
      const std::string* text = element.string();
      if (!text) continue;
      ZQPropertyKeyPath path = propertyKeysWithStringKey(*text);
      if (!path.empty()) paths.push_back(std::move(path));
    }
  }
  if (!paths.empty()) {
    setPorpertyKeys(paths, cls);
    return;
  }
  // A registration that yields no key leaves the class without paths, not with older ones.
  if (!cls) return;
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  propertyKeysDict_.erase(cls->name());
}

void ZQProperty::setPorpertyKeys(const std::vector<ZQPropertyKeyPath>& propertyKeys, const objc::ClassRef& cls) {
  if (propertyKeys.empty() || !cls) return;
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replaces any paths the class had before. Paths are stored by class name, so one shared record
  // serves each subclass separately.
  propertyKeysDict_[cls->name()] = propertyKeys;
}

std::vector<ZQPropertyKeyPath> ZQProperty::propertyKeysForClass(const objc::ClassRef& cls) const {
  if (!cls) return {};
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = propertyKeysDict_.find(cls->name());
  // Returns a copy, so the caller can walk the paths after the lock is released.
  return it == propertyKeysDict_.end() ? std::vector<ZQPropertyKeyPath>() : it->second;
}

void ZQProperty::setObjectClassInArray(const objc::ClassRef& objectClass, const objc::ClassRef& cls) {
  if (!objectClass || !cls) return;
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replaces the class's earlier element class, if it had one.
  objectClassInArrayDict_[cls->name()] = objectClass;
}

objc::ClassRef ZQProperty::objectClassInArrayForClass(const objc::ClassRef& cls) const {
  if (!cls) return nullptr;
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = objectClassInArrayDict_.find(cls->name());
  return it == objectClassInArrayDict_.end() ? nullptr : it->second;
}

void ZQProperty::removeObjectClassInArrayForClass(const objc::ClassRef& cls) {
  if (!cls) return;
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  objectClassInArrayDict_.erase(cls->name());
}

std::string ZQProperty::description() const {
  // For example, "<ZQProperty age q>" for a property whose attribute text is Tq,N.
  return "<ZQProperty " + name_ + (type_ ? " " + type_->code() : std::string()) + ">";
}
