/*
 * Builds and caches each class's property list, resolves a property's key and element class, and
 * picks the value to store for a property. classInfo checks the cache under the lock and builds
 * the list outside it through buildClassInfo. buildClassInfo walks kv_enumerateClasses and records
 * per-receiver keys on the shared ZQProperty records. The list is stored only if no registration
 * emptied the cache in the meantime. The kv_setup functions write registrations into ClassSlots
 * and then empty the list cache. A thread-local record of the classes being built turns a
 * reentrant request into the empty list.
 */
#include "net/keyvalue/NSObjectProperty.h"

#include <algorithm>

#include "net/keyvalue/KeyValueState.h"
#include "net/keyvalue/ZQFoundation.h"
#include "net/keyvalue/ZQKeyValue.h"

using namespace zqkeyvalue;

namespace {

// The classes whose property list this thread is building: a hook that asks for the list it is
// part of gets an empty one instead of recursing without end.
thread_local std::vector<const objc::Class*> tBuildingLists;

// The destructor removes the entry even when building throws, so a failed build leaves no class
// marked.
struct BuildingMark {
  const objc::Class* cls;
  explicit BuildingMark(const objc::Class* c) : cls(c) { tBuildingLists.push_back(c); }
  ~BuildingMark() { tBuildingLists.erase(std::find(tBuildingLists.begin(), tBuildingLists.end(), cls)); }
};

// The value is copied under the lock and read after it is released; it is nil when the class has
// no slot.
ns::Value slotValue(const objc::ClassRef& c, ZQClassSlotKey key) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.slots.find(c.get());
  return it == s.slots.end() ? ns::Value() : it->second.values[key];
}

// Clears every class's list, not only the registering class's, so subclasses pick up a parent's
// change.
void emptyPropertyLists() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.propertyLists.clear();
  ++s.propertyListGeneration;
}

// Nil when the value is not a dictionary or has no entry for the name.
ns::Value entryOf(const ns::Value& dictionary, const std::string& name) {
  auto d = dictionary.dictionary();
  return d ? d->objectForKey(ns::Value(name)) : ns::Value();
}

ClassInfoRef buildClassInfo(const objc::ClassRef& cls) {
  auto info = std::make_shared<ClassInfo>();
  kv_enumerateClasses(cls, [&](const objc::ClassRef& c, bool&) {
    for (const objc::Property* p : c->properties()) {
      ZQPropertyRef property = ZQProperty::cachedPropertyWithProperty(p);
      objc::ClassRef src = property->srcClass();
      // A cached record whose recorded source class is Foundation is left out of the list.
      if (src && ZQFoundation::isClassFromFoundation(src)) continue;
      property->setSrcClass(c);
      // The key and element class are recorded under the receiver cls and not under c, so one
      // shared record can carry different keys for each subclass.
      property->setOriginKey(propertyKey(cls, property->name()), cls);
      objc::ClassRef elementClass = propertyObjectClassInArray(cls, property->name());
      if (elementClass) property->setObjectClassInArray(elementClass, cls);
      else property->removeObjectClassInArrayForClass(cls);  // a registration may have dropped it

      ClassInfo::Entry entry;
      entry.property = property;
      entry.keys = property->propertyKeysForClass(cls);
      entry.elementClass = std::move(elementClass);
      entry.handle = cls->propertyNamed(property->name());
      info->entries.push_back(std::move(entry));
      info->list.push_back(std::move(property));
    }
  });
  return info;
}

}  // namespace

namespace zqkeyvalue {

ClassInfoRef classInfo(const objc::ClassRef& cls) {
  // A heap object that is never freed, so it stays usable from any thread during exit.
  static const ClassInfoRef& kEmpty = *new ClassInfoRef(std::make_shared<const ClassInfo>());  // any thread, never destroyed
  if (!cls) return kEmpty;
  State& s = state();
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.propertyLists.find(cls.get());
    if (it != s.propertyLists.end()) return it->second;
    // The generation is captured before building, and the store below compares against it.
    generation = s.propertyListGeneration;
  }
  // A hook that asks for the list being built gets the empty list, which is not cached.
  if (std::find(tBuildingLists.begin(), tBuildingLists.end(), cls.get()) != tBuildingLists.end()) return kEmpty;
  BuildingMark mark(cls.get());
  ClassInfoRef info = buildClassInfo(cls);
  std::lock_guard<std::mutex> lock(s.mutex);
  // A registration while the list was being built may have changed keys: keep it uncached then.
  if (generation == s.propertyListGeneration) s.propertyLists[cls.get()] = info;
  return info;
}

ns::Value newValueFor(const objc::ClassRef& cls, const ClassFacts& facts, const objc::ObjectRef& object,
                      ZQKeyValue* hooks, const ns::Value& oldValue, const ZQPropertyRef& property) {
  if (hooks) {
    // An empty optional means the object gave no answer, so the class hook and the registered
    // functions decide.
    if (std::optional<ns::Value> answer = hooks->kv_newValueFromOldValue(oldValue, property)) return *answer;
  }
  if (facts.answersNewValueHook)
    return cls->performSelector(ZQKeyValueSelector::newValueFromOldValue, {oldValue, ns::Value(property)});
  State& s = state();
  // Skips the per-link locking when no class holds a function; the chain is searched nearest class
  // first.
  if (s.newValueFunctions.load(std::memory_order_relaxed) > 0) {
    for (const objc::ClassRef& c : facts.chain) {
      std::shared_ptr<const ZQNewValueFunction> function;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.slots.find(c.get());
        if (it != s.slots.end()) function = it->second.newValueFunction;
      }
      // The function is called after the lock is released, so it may call back into the mapping.
      if (function) return (*function)(object, oldValue, property);
    }
  }
  return oldValue;
}

}  // namespace zqkeyvalue

void kv_enumerateProperties(const objc::ClassRef& cls, const ZQPropertiesEnumeration& enumeration) {
  if (!enumeration) return;
  // Holding the ClassInfoRef keeps the list alive even if a registration empties the cache during
  // the callback.
  ClassInfoRef info = classInfo(cls);
  bool stop = false;
  for (const ZQPropertyRef& p : info->list) {
    enumeration(p, stop);
    if (stop) break;
  }
}

std::vector<ZQPropertyRef> properties(const objc::ClassRef& cls) { return classInfo(cls)->list; }

ns::Value propertyKey(const objc::ClassRef& cls, const std::string& propertyName) {
  if (!cls || propertyName.empty()) return ns::Value();
  ns::Value key;
  // If both hooks answer, the second call overwrites the first.
  if (cls->respondsToSelector(ZQKeyValueSelector::kv_replacedKeyFromPropertyName121))
    key = cls->performSelector(ZQKeyValueSelector::kv_replacedKeyFromPropertyName121, {ns::Value(propertyName)});
  if (cls->respondsToSelector(ZQKeyValueSelector::replacedKeyFromPropertyName121))
    key = cls->performSelector(ZQKeyValueSelector::replacedKeyFromPropertyName121, {ns::Value(propertyName)});

  const std::vector<objc::ClassRef>& chain = classFacts(*cls).chain;
  State& s = state();
  if (key.isNil()) {
    for (const objc::ClassRef& c : chain) {
      std::shared_ptr<const ZQReplacedKeyFunction> function;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.slots.find(c.get());
        if (it != s.slots.end()) function = it->second.keyFunction;
      }
      if (!function) continue;
      key = (*function)(propertyName);
      if (!key.isNil()) break;
    }
  }

  // A key equal to the name itself counts as unresolved, so later sources may replace it. For
  // example, with name "id", a 121 hook returning "id" and a dictionary hook mapping id to "ID",
  // the result is "ID".
  auto unsettled = [&] { return key.isNil() || (key.string() && *key.string() == propertyName); };
  if (unsettled() && cls->respondsToSelector(ZQKeyValueSelector::kv_replacedKeyFromPropertyName))
    key = entryOf(cls->performSelector(ZQKeyValueSelector::kv_replacedKeyFromPropertyName), propertyName);
  if (unsettled() && cls->respondsToSelector(ZQKeyValueSelector::replacedKeyFromPropertyName))
    key = entryOf(cls->performSelector(ZQKeyValueSelector::replacedKeyFromPropertyName), propertyName);
  if (unsettled()) {
    for (const objc::ClassRef& c : chain) {
      ns::Value replaced = slotValue(c, ZQReplacedKeyFromPropertyNameKey);
      if (replaced.isNil()) continue;
      key = entryOf(replaced, propertyName);
      if (!unsettled()) break;
    }
  }
  // A list of texts is returned as it is; only nil falls back to the name.
  return key.isNil() ? ns::Value(propertyName) : key;
}

objc::ClassRef propertyObjectClassInArray(const objc::ClassRef& cls, const std::string& propertyName) {
  if (!cls || propertyName.empty()) return nullptr;
  ns::Value value;
  if (cls->respondsToSelector(ZQKeyValueSelector::kv_objectClassInArray))
    value = entryOf(cls->performSelector(ZQKeyValueSelector::kv_objectClassInArray), propertyName);
  if (cls->respondsToSelector(ZQKeyValueSelector::objectClassInArray))
    value = entryOf(cls->performSelector(ZQKeyValueSelector::objectClassInArray), propertyName);
  if (value.isNil()) {
    for (const objc::ClassRef& c : classFacts(*cls).chain) {
      ns::Value registered = slotValue(c, ZQObjectClassInArrayKey);
      if (registered.isNil()) continue;
      value = entryOf(registered, propertyName);
      if (!value.isNil()) break;
    }
  }
  if (const std::string* name = value.string()) return objc::getClass(*name);
  // Anything but a class (a number, say) names no class.
  return value.as<objc::Class>();
}

// The slot is stored first and the cache emptied after, so a rebuild sees the new value.
void kv_setupReplacedKeyFromPropertyName(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  if (!cls) return;
  kv_setupBlockReturnValue(cls, std::move(block), ZQReplacedKeyFromPropertyNameKey);
  emptyPropertyLists();
}

void kv_setupReplacedKeyFromPropertyName121(const objc::ClassRef& cls, ZQReplacedKeyFunction block) {
  if (!cls) return;
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An empty function clears the registration.
    s.slotsFor(*cls).keyFunction = block ? std::make_shared<const ZQReplacedKeyFunction>(std::move(block)) : nullptr;
  }
  emptyPropertyLists();
}

void kv_setupObjectClassInArray(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  if (!cls) return;
  kv_setupBlockReturnValue(cls, std::move(block), ZQObjectClassInArrayKey);
  emptyPropertyLists();
}

// newValueFunctions stays equal to the number of classes holding a function: the old one is
// subtracted and the new one added under the lock, so replacing a function leaves the count
// unchanged.
void kv_setupNewValueFromOldValue(const objc::ClassRef& cls, ZQNewValueFunction block) {
  if (!cls) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto& slot = s.slotsFor(*cls).newValueFunction;
  if (slot) --s.newValueFunctions;
  slot = block ? std::make_shared<const ZQNewValueFunction>(std::move(block)) : nullptr;
  if (slot) ++s.newValueFunctions;
}

ns::Value kv_getNewValueFromObject(const objc::ClassRef& cls, const objc::ObjectRef& object, const ns::Value& oldValue,
                                   const ZQPropertyRef& property) {
  if (!cls) return ns::Value();
  // dynamic_cast gives nullptr when the object does not implement ZQKeyValue, and the instance
  // hook is then skipped.
  return newValueFor(cls, classFacts(*cls), object, dynamic_cast<ZQKeyValue*>(object.get()), oldValue, property);
}
