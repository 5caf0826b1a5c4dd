/*
 * Keeps four kinds of per-class name lists (allowed and ignored, for conversion and for archiving)
 * and walks a class's chain from ClassFacts. nameListWithSelector takes the class hook's names
 * first, then the names registered on each class up to the root. It caches the result per kind and
 * uses a generation counter so a list built from older registrations is never stored.
 * kv_setupBlockReturnValue stores a block's result in the class's slot and empties that kind's
 * cache for every class.
 */
#include "net/keyvalue/NSObjectZQClass.h"

#include <algorithm>
#include <utility>

#include "net/keyvalue/KeyValueState.h"

namespace zqkeyvalue {
namespace {

// The two other slot kinds give -1 and have no name-list cache.
int nameListIndex(ZQClassSlotKey kind) {
  switch (kind) {
    case ZQAllowedPropertyNamesKey: return 0;
    case ZQIgnoredPropertyNamesKey: return 1;
    case ZQAllowedCodingPropertyNamesKey: return 2;
    case ZQIgnoredCodingPropertyNamesKey: return 3;
    default: return -1;
  }
}

// Non-arrays are ignored and non-text elements skipped; a repeated name stays in names but appears
// once in set.
void appendNames(NameList& list, const ns::Value& names) {
  auto array = names.array();
  if (!array) return;
  for (const ns::Value& v : array->values()) {
    if (const std::string* name = v.string()) {
      list.names.push_back(*name);
      list.set.insert(*name);
    }
  }
}

// The lists this thread is building: a hook that asks for the list it is part of gets an empty
// one instead of recursing without end.
thread_local std::vector<std::pair<const objc::Class*, int>> tBuilding;

// Keyed by class and kind, so building one kind may still ask for another kind of the same class.
struct ClassBuildingMark {
  std::pair<const objc::Class*, int> key;
  ClassBuildingMark(const objc::Class* c, int kind) : key(c, kind) { tBuilding.push_back(key); }
  ~ClassBuildingMark() { tBuilding.erase(std::find(tBuilding.begin(), tBuilding.end(), key)); }
};

}  // namespace

const char* nameListSelector(ZQClassSlotKey kind) {
  switch (kind) {
    case ZQAllowedPropertyNamesKey: return "kv_allowedPropertyNames";
    case ZQIgnoredPropertyNamesKey: return "kv_ignoredPropertyNames";
    case ZQAllowedCodingPropertyNamesKey: return "kv_allowedCodingPropertyNames";
    case ZQIgnoredCodingPropertyNamesKey: return "kv_ignoredCodingPropertyNames";
    default: return "";
  }
}

NameListRef nameListWithSelector(const objc::ClassRef& cls, const char* selector, ZQClassSlotKey kind) {
  static const NameListRef& kEmpty = *new NameListRef(std::make_shared<const NameList>());  // any thread, never destroyed
  int index = nameListIndex(kind);
  // A null class or a kind without a name list gets the shared empty list.
  if (!cls || index < 0) return kEmpty;
  State& s = state();
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.nameLists[index].find(cls.get());
    if (it != s.nameLists[index].end()) return it->second;
    generation = s.nameListGeneration[index];
  }
  std::pair<const objc::Class*, int> key(cls.get(), index);
  if (std::find(tBuilding.begin(), tBuilding.end(), key) != tBuilding.end()) return kEmpty;
  ClassBuildingMark mark(cls.get(), index);

  auto list = std::make_shared<NameList>();
  if (cls->respondsToSelector(selector)) appendNames(*list, cls->performSelector(selector));
  // The full chain, Foundation classes included, is walked; a name registered on both a class and
  // its parent appears twice. For example, a class registering ["a"] and a parent registering
  // ["a","b"] give a, a, b.
  for (const objc::ClassRef& c : classFacts(*cls).chain) {
    ns::Value registered;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      auto it = s.slots.find(c.get());
      // values is indexed by the slot kind (0 to 5), not by the list index.
      if (it != s.slots.end()) registered = it->second.values[kind];
    }
    appendNames(*list, registered);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  // The list is stored only if no registration of this kind happened during the build.
  if (generation == s.nameListGeneration[index]) s.nameLists[index][cls.get()] = list;
  return list;
}

NameListRef nameList(const objc::ClassRef& cls, ZQClassSlotKey kind) {
  return nameListWithSelector(cls, nameListSelector(kind), kind);
}

}  // namespace zqkeyvalue

using namespace zqkeyvalue;

namespace {

void enumerate(const objc::ClassRef& cls, const ZQClassesEnumeration& enumeration, bool modelClassesOnly) {
  if (!cls || !enumeration) return;
  const ClassFacts& facts = classFacts(*cls);
  std::size_t end = modelClassesOnly ? facts.modelChainLength : facts.chain.size();
  bool stop = false;
  // stop is checked after each call, so the callback that sets it is the last one made.
  for (std::size_t i = 0; i < end && !stop; ++i) enumeration(facts.chain[i], stop);
}

std::vector<std::string> namesOf(const NameListRef& list) { return list->names; }

}  // namespace

void kv_enumerateClasses(const objc::ClassRef& cls, const ZQClassesEnumeration& enumeration) {
  enumerate(cls, enumeration, true);
}

void kv_enumerateAllClasses(const objc::ClassRef& cls, const ZQClassesEnumeration& enumeration) {
  enumerate(cls, enumeration, false);
}

void kv_setupAllowedPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  kv_setupBlockReturnValue(cls, std::move(block), ZQAllowedPropertyNamesKey);
}
void kv_setupIgnoredPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  kv_setupBlockReturnValue(cls, std::move(block), ZQIgnoredPropertyNamesKey);
}
void kv_setupAllowedCodingPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  kv_setupBlockReturnValue(cls, std::move(block), ZQAllowedCodingPropertyNamesKey);
}
void kv_setupIgnoredCodingPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block) {
  kv_setupBlockReturnValue(cls, std::move(block), ZQIgnoredCodingPropertyNamesKey);
}

std::vector<std::string> kv_totalAllowedPropertyNames(const objc::ClassRef& cls) {
  return namesOf(nameList(cls, ZQAllowedPropertyNamesKey));
}
std::vector<std::string> kv_totalIgnoredPropertyNames(const objc::ClassRef& cls) {
  return namesOf(nameList(cls, ZQIgnoredPropertyNamesKey));
}
std::vector<std::string> kv_totalAllowedCodingPropertyNames(const objc::ClassRef& cls) {
  return namesOf(nameList(cls, ZQAllowedCodingPropertyNamesKey));
}
std::vector<std::string> kv_totalIgnoredCodingPropertyNames(const objc::ClassRef& cls) {
  return namesOf(nameList(cls, ZQIgnoredCodingPropertyNamesKey));
}

void kv_setupBlockReturnValue(const objc::ClassRef& cls, std::function<ns::Value()> block, ZQClassSlotKey key) {
  if (!cls) return;
  // The block is the caller's code: it runs before the lock is taken.
  ns::Value value = block ? block() : ns::Value();
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.slotsFor(*cls).values[key] = value;
  // The replaced-key and element-class kinds touch no name-list cache here; their callers empty
  // the property-list cache themselves.
  int index = nameListIndex(key);
  if (index >= 0) {
    s.nameLists[index].clear();
    ++s.nameListGeneration[index];
  }
}

std::vector<std::string> kv_totalObjectsWithSelector(const objc::ClassRef& cls, const char* selector,
                                                     ZQClassSlotKey key) {
  // The cache is keyed by class and kind only, so a list built with one selector is returned for
  // another selector of the same kind.
  return namesOf(nameListWithSelector(cls, selector ? selector : "", key));
}
