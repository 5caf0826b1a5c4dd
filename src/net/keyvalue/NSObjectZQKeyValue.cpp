/*
 * Converts between dictionaries (or JSON text or data) and model objects, both ways. Filling goes
 * from kv_objectWithKeyValues or kv_setKeyValues into fillObject, which looks up each property's
 * key paths, offers the value to the class's newValueFor hook, and otherwise converts it with
 * convertForProperty and stores it through the entry's handle. Nested models and arrays call back
 * into the public operations. The dictionary form is built by keyValuesOf, which writes each value
 * under its name or along its key path through placeAlongPath. Every entry point shares the
 * thread-local Nesting depth and InProgress stack, and each records its outcome as the class's
 * error.
 */
#include "net/keyvalue/NSObjectZQKeyValue.h"

#include <algorithm>

#include "net/keyvalue/KeyValueState.h"
#include "net/keyvalue/NSStringZQExtension.h"
#include "net/keyvalue/ZQFoundation.h"
#include "net/keyvalue/ZQKeyValue.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

using namespace zqkeyvalue;

namespace {

// Models, arrays and key values nested deeper than this are not followed: a model graph with a
// cycle, or hostile input, must not exhaust the stack.
constexpr int kMaxNesting = 256;
// The dictionary form pads arrays with nulls up to an index step; a larger index is not placed
// along its path.
constexpr long long kMaxPlacedIndex = 4096;

// Each thread counts its own depth, so conversions running on different threads never add to each
// other's nesting.
thread_local int tNesting = 0;

// The constructor increments the depth and flags when it passes 256; the destructor always
// decrements, even when the limit was passed, so the count stays balanced. The 257th live Nesting
// on a thread reports tooDeep. Copying is deleted so that each increment is matched by exactly one
// decrement.
struct Nesting {
  bool tooDeep;
  Nesting() : tooDeep(++tNesting > kMaxNesting) {}
  ~Nesting() { --tNesting; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

// The dictionaries, arrays and models this thread is converting: meeting one again means a
// cycle, which is cut there (a cycle that branches would otherwise grow without bound long
// before the nesting limit).
thread_local std::vector<const void*> tInProgress;

// The key is pushed only when it is not already on the stack, and popped only by the guard that
// pushed it. Because guards are destroyed in reverse order, each pop removes that guard's own key
// from the back.
struct InProgress {
  const void* key;
  bool cyclic;
  explicit InProgress(const void* k)
      : key(k), cyclic(std::find(tInProgress.begin(), tInProgress.end(), k) != tInProgress.end()) {
    if (!cyclic) tInProgress.push_back(key);
  }
  ~InProgress() {
    if (!cyclic) tInProgress.pop_back();
  }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;
};

// Containers are keyed by the address of their entry or value storage; the same keys are used by
// the cycle stack and by placeAlongPath's list of containers it made.
const void* identity(const ns::Dictionary& d) { return &d.entries(); }
const void* identity(const ns::Array& a) { return &a.values(); }

const objc::ClassRef& rootClass() {
  // The class reference is allocated once and never freed, so it stays valid even while statics
  // are being destroyed at exit.
  static const objc::ClassRef* root = new objc::ClassRef(objc::getClass("NSObject"));
  return *root;
}

// The class of a value: a model's registered class, or the Foundation class of a plain value.
objc::ClassRef classOfValue(const ns::Value& v) {
  // A model object with no registered class is treated as NSObject.
  if (v.isObject()) {
    objc::ClassRef c = objc::classOf(*v.object());
    return c ? c : rootClass();
  }
  // The switch below indexes this table by position: 5 or 6 picks the immutable or mutable array
  // class, and 7 or 8 does the same for dictionaries.
  static const std::vector<objc::ClassRef>* kinds = [] {
    auto* made = new std::vector<objc::ClassRef>;
    for (const char* name : {"NSNull", "NSNumber", "NSString", "NSData", "NSDate", "NSArray", "NSMutableArray",
                             "NSDictionary", "NSMutableDictionary"})
      made->push_back(objc::getClass(name));
    return made;
  }();
  switch (v.kind()) {
    case ns::Value::Kind::Null: return (*kinds)[0];
    case ns::Value::Kind::Number: return (*kinds)[1];
    case ns::Value::Kind::String: return (*kinds)[2];
    case ns::Value::Kind::Data: return (*kinds)[3];
    case ns::Value::Kind::Date: return (*kinds)[4];
    case ns::Value::Kind::Array: return (*kinds)[v.array()->isMutable() ? 6 : 5];
    case ns::Value::Kind::Dictionary: return (*kinds)[v.dictionary()->isMutable() ? 8 : 7];
    default: return nullptr;
  }
}

// Only the ASCII letters A to Z change, e.g. "YeS" becomes "yes"; every other byte, including the
// bytes of multibyte UTF-8, is copied as it is.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---- filling a model -------------------------------------------------------------------------

// The first key path that ends in a value gives it.
ns::Value lookUp(const ns::Value& dictionary, const std::vector<ZQPropertyKeyPath>& keys) {
  // Paths are tried in their declared order, and a step that yields nil ends only that path. With
  // paths ["data.uid", "id"] and no "data" key, the value comes from "id".
  for (const ZQPropertyKeyPath& path : keys) {
    ns::Value v = dictionary;
    for (const ZQPropertyKeyRef& step : path) {
      v = step->valueInObject(v);
      if (v.isNil()) break;
    }
    if (!v.isNil()) return v;
  }
  return ns::Value();
}

// What a value found in the dictionary becomes for the property's type.
ns::Value convertForProperty(const ClassInfo::Entry& entry, ns::Value value, const ManagedObjectContextRef& context) {
  using Known = ZQPropertyType::KnownClass;
  const ZQPropertyType& type = *entry.property->type();
  const Known known = type.knownClass();
  const objc::ClassRef& typeClass = type.typeClass();

  // Mutable properties get mutable copies (texts and data have no mutable form here).
  if (known == Known::NSMutableArray) {
    // The mutable copy happens before every other branch, so an array meant for a model element
    // class also arrives as a mutable copy.
    if (auto a = value.array()) value = ns::Value(a->mutableCopy());
  } else if (known == Known::NSMutableDictionary) {
    if (auto d = value.dictionary()) value = ns::Value(d->mutableCopy());
  }

  // A type class that is not from Foundation marks a nested model, and the value is handed to it
  // as that model's own key values.
  if (typeClass && !type.isFromFoundation()) return ns::Value(kv_objectWithKeyValues(typeClass, value, context));

  // When an element class is declared, URL elements are built from the texts in the array;
  // non-text and unparsable elements are skipped. Any other element class goes through
  // kv_objectArrayWithKeyValuesArray, which yields nil when the value is not an array.
  if (entry.elementClass) {
    if (entry.elementClass->name() == "NSURL") {
      if (auto a = value.array()) {
        ns::Array urls;
        for (const ns::Value& element : a->values()) {
          const std::string* text = element.string();
          if (!text) continue;
          if (ns::URLRef url = kv_url(*text)) urls.addObject(ns::Value(url));
        }
        return ns::Value(urls);
      }
    }
    return kv_objectArrayWithKeyValuesArray(entry.elementClass, value, context);
  }

  if (known == Known::NSString) {
    // A number as the text it was written as (an id keeps its digits); one with no such text
    // leaves the property as it was.
    if (value.isNumber()) {
      const std::optional<std::string> text = ns::answerText(value);
      // A nil result here makes store leave the text property untouched.
      value = text ? ns::Value(*text) : ns::Value();
    } else if (auto url = value.as<ns::URL>()) {
      value = ns::Value(url->absoluteString());
    }
  } else if (const std::string* text = value.string()) {
    if (known == Known::NSURL) {
      ns::URLRef url = kv_url(*text);
      value = url ? ns::Value(url) : ns::Value();
    } else if (type.isNumberType()) {
      // text points into the storage that value holds; value is reassigned below, and the bool
      // check still reads *text afterwards.
      const ns::Value old = value;  // keeps *text alive
      if (known == Known::NSDecimalNumber) {
        ns::DecimalNumberRef decimal = ns::DecimalNumber::decimalNumberWithString(*text);
        value = decimal ? ns::Value(decimal) : ns::Value();
      } else {
        value = state().formatter->numberFromString(*text);
      }
      // The bool words override the numeric parse only when they match, so "1" keeps its parsed
      // number and "TRUE" becomes true.
      if (type.isBoolType()) {
        std::string lower = asciiLower(*text);
        if (lower == "yes" || lower == "true") value = ns::Value(true);
        else if (lower == "no" || lower == "false") value = ns::Value(false);
      }
    }
  } else if (known == Known::NSDecimalNumber) {
    // A JSON number for an exact decimal: taken through the text it was written as, or else its
    // shortest text, rather than dropped.
    if (const ns::Number* n = value.number()) {
      // Without a written text, e.g. for a number that was built rather than parsed, the decimal
      // is made from the number itself.
      const std::string_view written = value.writtenNumberText();
      ns::DecimalNumberRef decimal = written.empty() ? ns::DecimalNumber::decimalNumberWithNumber(*n)
                                                     : ns::DecimalNumber::decimalNumberWithString(written);
      value = decimal ? ns::Value(decimal) : ns::Value();
    }
  }
  // Whatever the branches produced, a value the declared class does not accept becomes nil, so
  // store leaves that property unchanged.
  if (typeClass && !type.acceptsValue(value)) value = ns::Value();
  return value;
}

void store(const ClassInfo::Entry& entry, objc::Object& object, const ns::Value& value) {
  // Nil values, entries without an accessor handle and types with key-value coding disabled are
  // all skipped without error.
  if (value.isNil() || !entry.handle || entry.property->type()->isKVCDisabled()) return;
  // A value the property cannot hold (a dictionary for a number) leaves it as it was.
  entry.handle->set(object, value);
}

void fillObject(const objc::ObjectRef& object, const objc::ClassRef& cls, const ns::Value& dictionary,
                const ManagedObjectContextRef& context) {
  const ClassFacts& facts = classFacts(*cls);
  ClassInfoRef info = classInfo(cls);
  NameListRef allowed = nameList(cls, ZQAllowedPropertyNamesKey);
  NameListRef ignored = nameList(cls, ZQIgnoredPropertyNamesKey);
  // Null when the model does not implement ZQKeyValue; in that case neither hook is called.
  ZQKeyValue* hooks = dynamic_cast<ZQKeyValue*>(object.get());

  for (const ClassInfo::Entry& entry : info->entries) {
    const std::string& name = entry.property->name();
    if (!allowed->empty() && !allowed->contains(name)) continue;
    if (!ignored->empty() && ignored->contains(name)) continue;

    ns::Value value = lookUp(dictionary, entry.keys);
    // A hook's answer wins whenever it is not the very value that was found. An answer of nil
    // therefore leaves the property untouched, because store ignores nil.
    ns::Value answer = newValueFor(cls, facts, object, hooks, value, entry.property);
    if (!answer.isIdentical(value)) {
      store(entry, *object, answer);  // a hook's answer is stored as it is
      continue;
    }
    // Absent and null values are dropped before conversion, so a JSON null never clears a
    // property.
    if (value.isNil() || value.isNull()) continue;
    store(entry, *object, convertForProperty(entry, std::move(value), context));
  }
  // Called once per fill, after every property has been handled.
  if (hooks) hooks->kv_keyValuesDidFinishConvertingToObject();
}

// ---- the dictionary form ---------------------------------------------------------------------

ns::Value valueAtStep(const ns::Value& container, const ZQPropertyKey& step) { return step.valueInObject(container); }

// The step's kind has to match the container's kind: serves checks this for values that already
// exist, and padArray makes room before an index is replaced.
void putAtStep(const ns::Value& container, const ZQPropertyKey& step, const ns::Value& value) {
  if (step.type() == ZQPropertyKeyTypeDictionary) container.dictionary()->setObject(value, step.nameValue());
  else container.array()->replaceObjectAtIndex(static_cast<std::size_t>(step.index()), value);
}

bool serves(const ns::Value& container, const ZQPropertyKey& step) {
  return step.type() == ZQPropertyKeyTypeArray ? container.isArray() : container.isDictionary();
}

void padArray(const ns::Value& container, const ZQPropertyKey& nextStep) {
  auto a = container.array();
  // A container that is not an array is left alone.
  if (!a) return;
  ns::Array array = *a;
  while (static_cast<long long>(array.count()) <= nextStep.index()) array.addObject(ns::Value::null());
}

// Writes value along the key path, making containers on the way ("data.uid" a dictionary under
// data, "list[2]" an array of null, null and the value). False, with the dictionary untouched,
// when the path cannot be followed: it starts with an index, an index is negative or too large,
// or a value already placed is not a container of the kind the next step needs. `ours` lists
// the containers this conversion made: any other container met on the path (one a model holds,
// placed by an earlier property) is continued in a copy, never written into.
bool placeAlongPath(const ns::Dictionary& root, const ZQPropertyKeyPath& path, const ns::Value& value,
                    std::vector<const void*>& ours) {
  // The root is a dictionary, so the path must start with a name step. Every index has to lie
  // between 0 and 4095.
  if (path.empty() || path.front()->type() != ZQPropertyKeyTypeDictionary) return false;
  for (const ZQPropertyKeyRef& step : path)
    if (step->type() == ZQPropertyKeyTypeArray && (step->index() < 0 || step->index() >= kMaxPlacedIndex)) return false;
  ns::Value current(root);
  // A read-only first pass: every existing container on the path is checked before anything is
  // written, so a path that fails leaves root exactly as it was.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    ns::Value next = valueAtStep(current, *path[i]);
    if (next.isNil() || next.isNull()) break;  // made fresh from here on
    if (!serves(next, *path[i + 1])) return false;
    current = next;
  }

  auto isOurs = [&](const void* key) { return std::find(ours.begin(), ours.end(), key) != ours.end(); };
  ns::Value container(root);
  // The writing pass. A missing step gets a fresh container of the kind the next step needs. An
  // existing container this conversion did not make is replaced by a mutable copy, so a model's
  // own array or dictionary is never changed. Containers listed in ours are written in place.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const ZQPropertyKey& step = *path[i];
    const ZQPropertyKey& nextStep = *path[i + 1];
    ns::Value next = valueAtStep(container, step);
    if (next.isNil() || next.isNull()) {
      if (nextStep.type() == ZQPropertyKeyTypeArray) {
        ns::Array made;
        ours.push_back(identity(made));
        next = ns::Value(made);
      } else {
        ns::Dictionary made;
        ours.push_back(identity(made));
        next = ns::Value(made);
      }
      putAtStep(container, step, next);
    } else if (auto a = next.array(); a && !isOurs(identity(*a))) {
      ns::Array copy = a->mutableCopy();
      ours.push_back(identity(copy));
      next = ns::Value(copy);
      putAtStep(container, step, next);
    } else if (auto d = next.dictionary(); d && !isOurs(identity(*d))) {
      ns::Dictionary copy = d->mutableCopy();
      ours.push_back(identity(copy));
      next = ns::Value(copy);
      putAtStep(container, step, next);
    }
    padArray(next, nextStep);
    container = next;
  }
  // The final step overwrites whatever sat at that name or index.
  putAtStep(container, *path.back(), value);
  return true;
}

// Walks the class chain under the shared lock; the first class with an explicit setting decides,
// and false is returned when none has one.
bool referencesReplacedKeys(const objc::ClassRef& cls) {
  const ClassFacts& facts = classFacts(*cls);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const objc::ClassRef& c : facts.chain) {
    auto it = s.slots.find(c.get());
    if (it != s.slots.end() && it->second.referenceReplacedKey) return *it->second.referenceReplacedKey;
  }
  return false;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

ns::Value keyValuesOf(const ns::Value& object, const std::vector<std::string>& keys,
                      const std::vector<std::string>& ignoredKeys) {
  // Nil gives nil and records no error.
  if (object.isNil()) return ns::Value();
  objc::ClassRef cls = classOfValue(object);
  // Plain values (null among them, whose class is outside the Foundation set) are never models.
  if (!object.isObject() || ZQFoundation::isClassFromFoundation(cls)) {
    setError(*cls, kNotAModelClass);
    return object;
  }
  clearError(*cls);
  Nesting nesting;
  if (nesting.tooDeep) {
    setError(*cls, kNestedTooDeeply);
    return ns::Value();
  }
  objc::ObjectRef model = object.object();
  // The model itself is the cycle key. Meeting it again while its properties are being converted
  // yields nil, and that property is then skipped.
  InProgress guard(model.get());
  if (guard.cyclic) {
    setError(*cls, kNestedTooDeeply);
    return ns::Value();
  }
  ClassInfoRef info = classInfo(cls);
  NameListRef allowed = nameList(cls, ZQAllowedPropertyNamesKey);
  NameListRef ignored = nameList(cls, ZQIgnoredPropertyNamesKey);
  const bool reference = referencesReplacedKeys(cls);

  ns::Dictionary out;
  // The output is listed as made here, so placeAlongPath writes into it directly rather than into
  // a copy.
  std::vector<const void*> ours{identity(out)};
  for (const ClassInfo::Entry& entry : info->entries) {
    const std::string& name = entry.property->name();
    if (!allowed->empty() && !allowed->contains(name)) continue;
    if (!ignored->empty() && ignored->contains(name)) continue;
    // The keys and ignoredKeys filters apply only at this level; nested models go through
    // kv_keyValues without them.
    if (!keys.empty() && !listed(keys, name)) continue;
    if (!ignoredKeys.empty() && listed(ignoredKeys, name)) continue;

    const ZQPropertyType& type = *entry.property->type();
    ns::Value value;
    // A property with key-value coding disabled is written as null rather than left out.
    if (type.isKVCDisabled()) value = ns::Value::null();
    else if (entry.handle) value = entry.handle->get(*model);
    if (value.isNil()) continue;

    if (type.typeClass() && !type.isFromFoundation()) {
      value = kv_keyValues(value);
    } else if (value.isArray()) {
      // Arrays are converted element by element; plain elements stay as they are and model
      // elements become dictionaries.
      value = kv_keyValuesArrayWithObjectArray(rootClass(), value);
    } else if (type.knownClass() == ZQPropertyType::KnownClass::NSURL) {
      if (auto url = value.as<ns::URL>()) value = ns::Value(url->absoluteString());
    }
    if (value.isNil()) continue;  // a nested model too deep to follow

    // With path references on, the first key path is used, e.g. "data.uid" gives {"data": {"uid":
    // v}}. When there is no path, or the path cannot be placed, the value goes under the property
    // name.
    if (!(reference && !entry.keys.empty() && placeAlongPath(out, entry.keys.front(), value, ours)))
      out.setObject(value, ns::Value(name));
  }
  if (auto hooks = dynamic_cast<ZQKeyValue*>(model.get())) hooks->kv_objectDidFinishConvertingToKeyValues();
  return ns::Value(out);
}

// Exact decimals have no JSON value kind of their own: the writer gets the nearest number.
ns::Value jsonReady(const ns::Value& v, int depth) {
  // Beyond the depth limit the value is returned unconverted.
  if (depth > kMaxNesting) return v;
  // A NaN decimal is kept as it is; every other decimal becomes its nearest plain number.
  if (auto decimal = v.as<ns::DecimalNumber>()) return decimal->isNaN() ? v : ns::Value(decimal->numberValue());
  if (auto a = v.array()) {
    std::vector<ns::Value> items;
    items.reserve(a->count());
    for (const ns::Value& e : a->values()) items.push_back(jsonReady(e, depth + 1));
    return ns::Value(ns::Array(std::move(items)));
  }
  if (auto d = v.dictionary()) {
    ns::Dictionary out;
    for (const auto& [key, value] : d->entries()) out.setObject(jsonReady(value, depth + 1), key);
    return ns::Value(out);
  }
  return v;
}

// "Shop.Order" gives "Order"; a name with no dot is returned whole.
std::string lastComponent(const std::string& className) {
  std::size_t dot = className.rfind('.');
  return dot == std::string::npos ? className : className.substr(dot + 1);
}

}  // namespace

// ---- instance operations ---------------------------------------------------------------------

objc::ObjectRef kv_setKeyValues(const objc::ObjectRef& object, const ns::Value& keyValues,
                                const ManagedObjectContextRef& context) {
  // A null object has no class to record an error on, so nullptr is returned without one.
  if (!object) return nullptr;
  objc::ClassRef cls = objc::classOf(*object);
  if (!cls) cls = rootClass();
  Nesting nesting;
  if (nesting.tooDeep) {
    setError(*cls, kNestedTooDeeply);
    return object;
  }
  // The error is cleared only after parsing, so the class's final error reflects this operation's
  // checks, not anything recorded while kv_JSONObject ran.
  ns::Value dictionary = kv_JSONObject(keyValues);
  clearError(*cls);
  if (!dictionary.isDictionary()) {
    setError(*cls, kNotADictionary);
    return object;
  }
  // The parsed dictionary is the cycle key, so a nested conversion that meets the same dictionary
  // stops here.
  InProgress guard(identity(*dictionary.dictionary()));
  if (guard.cyclic) {
    setError(*cls, kNestedTooDeeply);
    return object;
  }
  fillObject(object, cls, dictionary, context);
  return object;
}

ns::Value kv_keyValues(const ns::Value& object) { return keyValuesOf(object, {}, {}); }

ns::Value kv_keyValuesWithKeys(const ns::Value& object, const std::vector<std::string>& keys) {
  return keyValuesOf(object, keys, {});
}

ns::Value kv_keyValuesWithIgnoredKeys(const ns::Value& object, const std::vector<std::string>& ignoredKeys) {
  return keyValuesOf(object, {}, ignoredKeys);
}

ns::Value kv_keyValuesWithKeys(const ns::Value& object, const std::vector<std::string>& keys,
                               const std::vector<std::string>& ignoredKeys) {
  return keyValuesOf(object, keys, ignoredKeys);
}

// Text and data are parsed with a limit on how many values they may produce. Any other value, a
// dictionary included, goes through kv_keyValues, which returns plain values unchanged.
ns::Value kv_JSONObject(const ns::Value& object) {
  // Texts here are fields of server answers (a list sent as a JSON text, say): read within the
  // budget of one answer, however small the text that could make more values.
  if (const std::string* text = object.string()) return ns::boundedJSONObject(*text);
  if (const ns::Bytes* data = object.bytes())
    return ns::boundedJSONObject(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  return kv_keyValues(object);
}

ns::Bytes kv_JSONData(const ns::Value& object) {
  // Text is passed through as bytes without being checked as JSON.
  if (const std::string* text = object.string()) return ns::Bytes(text->begin(), text->end());
  if (const ns::Bytes* data = object.bytes()) return *data;
  ns::Value json = kv_JSONObject(object);
  // Nil, for example a model nested too deeply, yields empty bytes.
  if (json.isNil()) return {};
  return ns::JSONSerialization::dataWithJSONObject(jsonReady(json, 0));
}

std::string kv_JSONString(const ns::Value& object) {
  if (const std::string* text = object.string()) return *text;
  if (const ns::Bytes* data = object.bytes()) {
    std::string text(data->begin(), data->end());
    // Bytes that are not valid UTF-8 give an empty string rather than a partial one.
    return ns::isValidUTF8(text) ? text : std::string();
  }
  ns::Bytes data = kv_JSONData(object);
  return std::string(data.begin(), data.end());
}

// ---- class operations ------------------------------------------------------------------------

ns::ErrorRef kv_error(const objc::ClassRef& cls) { return cls ? errorOf(*cls) : nullptr; }

// Sets the class's own slot under the shared lock; lookups then find it for this class and for any
// class whose chain includes it.
void kv_referenceReplacedKeyWhenCreatingKeyValues(const objc::ClassRef& cls, bool reference) {
  if (!cls) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.slotsFor(*cls).referenceReplacedKey = reference;
}

bool kv_isReferenceReplacedKeyWhenCreatingKeyValues(const objc::ClassRef& cls) {
  return cls && referencesReplacedKeys(cls);
}

objc::ObjectRef kv_objectWithKeyValues(const objc::ClassRef& cls, const ns::Value& keyValues,
                                       const ManagedObjectContextRef& context) {
  if (!cls) return nullptr;
  Nesting nesting;
  if (nesting.tooDeep) {
    setError(*cls, kNestedTooDeeply);
    return nullptr;
  }
  ns::Value dictionary = kv_JSONObject(keyValues);
  clearError(*cls);
  if (!dictionary.isDictionary()) {
    setError(*cls, kNotADictionary);
    return nullptr;
  }
  InProgress guard(identity(*dictionary.dictionary()));
  if (guard.cyclic) {
    setError(*cls, kNestedTooDeeply);
    return nullptr;
  }
  objc::ObjectRef object;
  // Insertion needs both a context and a managed object class. If the context returns no object,
  // nullptr comes back with no error recorded.
  if (context && classFacts(*cls).isManagedObjectClass) {
    object = context->insertNewObjectForEntityForName(lastComponent(cls->name()));
    if (object) fillObject(object, cls, dictionary, context);
  } else {
    object = cls->createInstance();
    // A plain model does not hand the context on.
    if (object) fillObject(object, cls, dictionary, nullptr);
  }
  return object;
}

objc::ObjectRef kv_objectWithFilename(const objc::ClassRef& cls, const std::string& filename) {
  if (!cls) return nullptr;
  clearError(*cls);
  if (filename.empty()) {
    setError(*cls, kNoFilename);
    return nullptr;
  }
  // The resource is looked up with an empty type, so the name must carry its extension. A missing
  // resource turns into an empty path and the kNoFile error.
  std::optional<std::string> path = ns::Bundle::mainBundle()->pathForResource(filename, "");
  return kv_objectWithFile(cls, path.value_or(""));
}

objc::ObjectRef kv_objectWithFile(const objc::ClassRef& cls, const std::string& path) {
  if (!cls) return nullptr;
  clearError(*cls);
  if (path.empty()) {
    setError(*cls, kNoFile);
    return nullptr;
  }
  // A file that holds no dictionary ends as kNotADictionary from kv_objectWithKeyValues.
  return kv_objectWithKeyValues(cls, ns::PropertyListSerialization::readFromFile(path));
}

ns::Value kv_objectArrayWithKeyValuesArray(const objc::ClassRef& cls, const ns::Value& keyValuesArray,
                                           const ManagedObjectContextRef& context) {
  if (!cls) return ns::Value();
  Nesting nesting;
  if (nesting.tooDeep) {
    setError(*cls, kNestedTooDeeply);
    return ns::Value();
  }
  ns::Value decoded = kv_JSONObject(keyValuesArray);
  clearError(*cls);
  auto array = decoded.array();
  if (!array) {
    setError(*cls, kNotAnArray);
    return ns::Value();
  }
  // For a Foundation class the elements are copied as they are, without being checked.
  if (ZQFoundation::isClassFromFoundation(cls)) return ns::Value(array->mutableCopy());
  InProgress guard(identity(*array));
  if (guard.cyclic) {
    setError(*cls, kNestedTooDeeply);
    return ns::Value();
  }
  ns::Array models;
  for (const ns::Value& element : array->values()) {
    // Inner arrays recurse with the same class, so [[a], b] keeps its shape as [[A], B].
    if (element.isArray()) {
      ns::Value nested = kv_objectArrayWithKeyValuesArray(cls, element, context);
      if (!nested.isNil()) models.addObject(nested);
    } else if (objc::ObjectRef model = kv_objectWithKeyValues(cls, element, context)) {
      models.addObject(ns::Value(model));
    }
  }
  return ns::Value(models);
}

ns::Value kv_objectArrayWithFilename(const objc::ClassRef& cls, const std::string& filename) {
  if (!cls) return ns::Value();
  clearError(*cls);
  if (filename.empty()) {
    setError(*cls, kNoFilename);
    return ns::Value();
  }
  std::optional<std::string> path = ns::Bundle::mainBundle()->pathForResource(filename, "");
  return kv_objectArrayWithFile(cls, path.value_or(""));
}

ns::Value kv_objectArrayWithFile(const objc::ClassRef& cls, const std::string& path) {
  if (!cls) return ns::Value();
  clearError(*cls);
  if (path.empty()) {
    setError(*cls, kNoFile);
    return ns::Value();
  }
  return kv_objectArrayWithKeyValuesArray(cls, ns::PropertyListSerialization::readFromFile(path));
}

ns::Value kv_keyValuesArrayWithObjectArray(const objc::ClassRef& cls, const ns::Value& objectArray,
                                           const std::vector<std::string>& keys,
                                           const std::vector<std::string>& ignoredKeys) {
  if (!cls) return ns::Value();
  // The error is cleared before the shape check, so the class's error after this call reflects
  // only this call.
  clearError(*cls);
  auto array = objectArray.array();
  if (!array) {
    setError(*cls, kObjectArrayNotAnArray);
    return ns::Value();
  }
  Nesting nesting;
  // Both guards are built before the check so that their destructors always run to balance the
  // depth count and the cycle stack.
  InProgress guard(identity(*array));
  if (nesting.tooDeep || guard.cyclic) {
    setError(*cls, kNestedTooDeeply);
    return ns::Value();
  }
  ns::Array out;
  for (const ns::Value& element : array->values()) {
    ns::Value converted =
        keys.empty() ? kv_keyValuesWithIgnoredKeys(element, ignoredKeys) : kv_keyValuesWithKeys(element, keys);
    // Elements that convert to nil are left out, such as models too deep or cyclic; plain values
    // are kept as they are.
    if (!converted.isNil()) out.addObject(converted);
  }
  return ns::Value(out);
}

ns::Value kv_keyValuesArrayWithObjectArray(const objc::ClassRef& cls, const ns::Value& objectArray) {
  return kv_keyValuesArrayWithObjectArray(cls, objectArray, {}, {});
}

ns::Value kv_keyValuesArrayWithObjectArrayKeys(const objc::ClassRef& cls, const ns::Value& objectArray,
                                               const std::vector<std::string>& keys) {
  return kv_keyValuesArrayWithObjectArray(cls, objectArray, keys, {});
}

ns::Value kv_keyValuesArrayWithObjectArrayIgnoredKeys(const objc::ClassRef& cls, const ns::Value& objectArray,
                                                      const std::vector<std::string>& ignoredKeys) {
  return kv_keyValuesArrayWithObjectArray(cls, objectArray, {}, ignoredKeys);
}
