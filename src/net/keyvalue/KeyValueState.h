// The model mapping's process-wide state: the type cache, the property records, the per-class
// property lists and name lists, the registration slots each class carries, kv_error and the
// shared number formatter, all behind one lock so conversions may run on any thread. The lock
// is only ever held for a lookup or a store, never while a hook or a nested conversion runs.
// Internal to the model mapping.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/keyvalue/NSObjectProperty.h"
#include "net/keyvalue/NSObjectZQClass.h"
#include "net/keyvalue/NumberFormatter.h"
#include "net/keyvalue/ZQKeyValue.h"
#include "net/keyvalue/ZQProperty.h"
#include "net/keyvalue/ZQPropertyType.h"
#include "platform/core/Error.h"
#include "platform/runtime/Class.h"

namespace zqkeyvalue {

// Facts about a class that never change once every class has registered.
struct ClassFacts {
  // The class, then each ancestor to the root.
  std::vector<objc::ClassRef> chain;
  // chain[i] is a Foundation class.
  std::vector<bool> fromFoundation;
  // How many classes kv_enumerateClasses passes (it stops before the first Foundation ancestor).
  std::size_t modelChainLength = 0;
  // The class answers the older class hook newValueFromOldValue.
  bool answersNewValueHook = false;
  bool isManagedObjectClass = false;
};
const ClassFacts& classFacts(const objc::Class& cls);

// A class's property list with what one conversion needs of each entry for that class.
struct ClassInfo {
  struct Entry {
    ZQPropertyRef property;
    std::vector<ZQPropertyKeyPath> keys;
    objc::ClassRef elementClass;
    // What key-value access by the property's name reaches on this class (the nearest
    // declaration); nullptr when the class has none.
    const objc::Property* handle = nullptr;
  };
  std::vector<Entry> entries;
  std::vector<ZQPropertyRef> list;
};
using ClassInfoRef = std::shared_ptr<const ClassInfo>;
ClassInfoRef classInfo(const objc::ClassRef& cls);

struct NameList {
  std::vector<std::string> names;
  std::unordered_set<std::string> set;
  bool empty() const { return names.empty(); }
  bool contains(const std::string& name) const { return set.count(name) != 0; }
};
using NameListRef = std::shared_ptr<const NameList>;
// Kinds ZQAllowedPropertyNamesKey ... ZQIgnoredCodingPropertyNamesKey.
NameListRef nameList(const objc::ClassRef& cls, ZQClassSlotKey kind);
NameListRef nameListWithSelector(const objc::ClassRef& cls, const char* selector, ZQClassSlotKey kind);
const char* nameListSelector(ZQClassSlotKey kind);

// Algorithm of kv_getNewValueFromObject with the object's instance hooks (nullptr when it has
// none) already looked up.
ns::Value newValueFor(const objc::ClassRef& cls, const ClassFacts& facts, const objc::ObjectRef& object,
                      ZQKeyValue* hooks, const ns::Value& oldValue, const ZQPropertyRef& property);

// What one class carries: its registrations (its own; lookups walk the chain), its
// reference-replaced-key flag and its last conversion error.
struct ClassSlots {
  objc::ClassRef cls;  // keeps the class (and so the pointer keying the slot) alive
  ns::Value values[6];
  std::shared_ptr<const ZQReplacedKeyFunction> keyFunction;
  std::shared_ptr<const ZQNewValueFunction> newValueFunction;
  std::optional<bool> referenceReplacedKey;
  ns::ErrorRef error;
};

struct State {
  std::mutex mutex;
  std::unordered_map<std::string, ZQPropertyTypeRef> types;
  std::unordered_map<const objc::Property*, ZQPropertyRef> propertyRecords;
  std::unordered_map<const objc::Class*, ClassInfoRef> propertyLists;
  // Bumped whenever the property-list cache is emptied, so a list built from older
  // registrations is never stored.
  std::uint64_t propertyListGeneration = 0;
  std::unordered_map<const objc::Class*, NameListRef> nameLists[4];
  std::uint64_t nameListGeneration[4] = {};
  std::unordered_map<const objc::Class*, ClassSlots> slots;
  std::unordered_map<const objc::Class*, std::unique_ptr<const ClassFacts>> facts;
  // Lets conversions skip the chain walk while no class has registered a new-value function.
  std::atomic<int> newValueFunctions{0};
  std::shared_ptr<const NumberFormatter> formatter;
  // One error per message text (the constants below).
  std::unordered_map<const char*, ns::ErrorRef> errors;

  ClassSlots& slotsFor(const objc::Class& cls);  // with the lock held
};

// Made at load (the model-mapping load hook) or on first use, whichever comes first: the shared
// number formatter, and the reference-replaced-key flag set on the root class.
State& state();

// kv_error of a class: cleared and set by every conversion working for that class.
void clearError(const objc::Class& cls);
void setError(const objc::Class& cls, const char* message);
ns::ErrorRef errorOf(const objc::Class& cls);

// The error texts (the error's domain; code 250, no user information).
inline constexpr long kErrorCode = 250;
inline constexpr const char* kNotADictionary = "keyValues参数不是一个字典";
inline constexpr const char* kNotAnArray = "keyValuesArray参数不是一个数组";
inline constexpr const char* kNoFilename = "filename参数为nil";
inline constexpr const char* kNoFile = "file参数为nil";
inline constexpr const char* kNotAModelClass = "不是自定义的模型类";
inline constexpr const char* kObjectArrayNotAnArray = "objectArray参数不是一个数组";
// Models, arrays or key values nested deeper than the mapping follows (a cycle, or hostile input).
inline constexpr const char* kNestedTooDeeply = "嵌套层数超过上限";

}  // namespace zqkeyvalue
