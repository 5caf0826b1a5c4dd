/*
 * Keeps the process-wide class registry, a mutex-guarded table of Class descriptors keyed by
 * runtime name and, when a C++ type is given, by that type, seeded with Foundation placeholders
 * that a real registration of the same name may replace once. A Class resolves its superclass by
 * name through the registry on every step, so subclass tests, property lookup and class-operation
 * dispatch all walk that chain, capped at kMaxChain steps. Property encodings and attribute text
 * are computed lazily, once, after static registration has run. classOf maps objects and plain
 * value kinds to descriptors, and isKindOf builds on it.
 */
#include "platform/runtime/Class.h"

#include <limits>
#include <unordered_set>

#include "platform/core/Log.h"

namespace objc {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, ClassRef> byName;
  std::unordered_map<std::type_index, ClassRef> byType;
  // Names of built-in Foundation entries that registerClass may still replace; each name leaves
  // the set on its first replacement.
  std::unordered_set<std::string> placeholders;

  // A void type means there is no C++ type, so the class is reachable by name only.
  void insert(ClassRef cls, std::type_index type) {
    byName[cls->name()] = cls;
    if (type != std::type_index(typeid(void))) byType[type] = std::move(cls);
  }
};

// The Foundation classes the system names in type encodings and class tests. They describe
// ns::Value kinds, so only NSObject can make instances.
void addFoundationClasses(Registry& r) {
  // Pairs of name and superclass name; order does not matter, because a superclass is looked up by
  // name only when the chain is walked.
  const std::pair<const char*, const char*> classes[] = {
      {"NSString", "NSObject"},         {"NSMutableString", "NSString"},
      {"NSValue", "NSObject"},          {"NSNumber", "NSValue"},
      {"NSDecimalNumber", "NSNumber"},  {"NSArray", "NSObject"},
      {"NSMutableArray", "NSArray"},    {"NSDictionary", "NSObject"},
      {"NSMutableDictionary", "NSDictionary"}, {"NSSet", "NSObject"},
      {"NSMutableSet", "NSSet"},        {"NSData", "NSObject"},
      {"NSMutableData", "NSData"},      {"NSDate", "NSObject"},
      {"NSNull", "NSObject"},           {"NSURL", "NSObject"},
      {"NSError", "NSObject"},          {"NSAttributedString", "NSObject"},
      {"NSMutableAttributedString", "NSAttributedString"}, {"NSManagedObject", "NSObject"},
  };
  ClassDescription root;
  root.name = "NSObject";
  // Only the root gets a factory, and its type entry lets classForType find NSObject for a plain
  // Object.
  root.factory = [] { return std::make_shared<Object>(); };
  r.insert(std::make_shared<Class>(std::move(root)), std::type_index(typeid(Object)));
  for (const auto& [name, super] : classes) {
    ClassDescription d;
    d.name = name;
    d.superclassName = super;
    r.insert(std::make_shared<Class>(std::move(d)), std::type_index(typeid(void)));
    // NSObject is left out of placeholders, so a later registration of NSObject is logged and
    // ignored.
    r.placeholders.insert(name);
  }
}

// Never destroyed: classes are looked up from static destructors and other threads until exit.
Registry& registry() {
  // The first call seeds the Foundation classes, so they exist before any registerClass call, even
  // one made from another static initializer.
  static Registry* r = [] {
    auto* created = new Registry;
    addFoundationClasses(*created);
    return created;
  }();
  return *r;
}

// A guard against a misregistered superclass chain that loops.
constexpr int kMaxChain = 256;

}  // namespace

// ---------------------------------------------------------------------------------------------

Property::Property(std::string name, std::function<std::string()> encoding, Getter getter, Setter setter, bool weak)
    : name_(std::move(name)), encodingSource_(std::move(encoding)), getter_(std::move(getter)),
      setter_(std::move(setter)), weak_(weak) {}

// Encodings naming a class are worked out on first use, when every class has registered.
void Property::resolve() const {
  // Example: name "age", encoding "i", writable and not weak gives "Ti,N,V_age"; read-only gives
  // "Ti,R,N,V_age"; a writable @"NSString" gives "T@\"NSString\",&,N,V_name".
  std::call_once(resolved_, [this] {
    encoding_ = encodingSource_();
    attributes_ = "T" + encoding_;
    if (isReadOnly()) attributes_ += ",R";
    if (weak_) attributes_ += ",W";
    else if (!isReadOnly() && !encoding_.empty() && encoding_[0] == '@') attributes_ += ",&";
    attributes_ += ",N,V_" + name_;
  });
}

const std::string& Property::typeEncoding() const {
  resolve();
  return encoding_;
}

const std::string& Property::attributes() const {
  resolve();
  return attributes_;
}

SetFailure Property::set(Object& object, const ns::Value& value) const {
  // A missing setter reports ReadOnly, which setValueForKey turns into an undefined-key error.
  if (!setter_) return SetFailure::ReadOnly;
  return setter_(object, value);
}

// ---------------------------------------------------------------------------------------------

Class::Class(ClassDescription description) : d_(std::move(description)) {
  // Raw pointers into the Property objects owned by d_.properties, which live as long as this
  // Class.
  ownProperties_.reserve(d_.properties.size());
  for (const auto& p : d_.properties) ownProperties_.push_back(p.get());
  // Each operation gets a heap slot labelled "+[Name selector]", so the slot's address stays fixed
  // for findClassMethod and exchanges.
  for (auto& [selector, method] : d_.classMethods)
    classMethods_.emplace_back(selector, std::make_unique<ClassMethodSlot>("+[" + d_.name + " " + selector + "]", method));
}

ClassRef Class::superclass() const {
  // An empty name marks a root; an unregistered name also ends the chain, since getClass returns
  // nullptr.
  if (d_.superclassName.empty()) return nullptr;
  return getClass(d_.superclassName);
}

// Foundation placeholders other than NSObject have no factory and give nullptr.
ObjectRef Class::createInstance() const { return d_.factory ? d_.factory() : nullptr; }

const Property* Class::propertyNamed(std::string_view name) const {
  // Built once on the first lookup, so it reflects the superclass chain as registered at that
  // moment.
  std::call_once(flattened_, [this] {
    // Ancestors first, so a redeclaration nearer to this class wins.
    std::vector<const Class*> chain;
    // Holds the current ancestor alive while its raw pointer is used, even if a registration
    // replaces it in the registry meanwhile.
    ClassRef keep;
    for (const Class* c = this; c && chain.size() < kMaxChain;) {
      chain.push_back(c);
      keep = c->superclass();
      c = keep.get();
    }
    // Root first: if Base and its subclass Sub both declare "name", Sub's pointer is written last
    // and wins.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      for (const Property* p : (*it)->ownProperties_) allProperties_[p->name()] = p;
  });
  auto it = allProperties_.find(std::string(name));
  return it == allProperties_.end() ? nullptr : it->second;
}

bool Class::isSubclassOf(std::string_view className) const {
  const Class* c = this;
  ClassRef keep;
  // Inclusive of this class, and by name, so a class compares equal to a replaced descriptor of
  // the same name.
  for (int i = 0; c && i < kMaxChain; ++i) {
    if (c->name() == className) return true;
    keep = c->superclass();
    c = keep.get();
  }
  return false;
}

bool Class::isSubclassOf(const Class& other) const { return isSubclassOf(other.name()); }

namespace {

// Exchanges are rare; one lock keeps two of them over a shared slot from interleaving.
std::mutex& exchangeMutex() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

// The slot a call by selector reaches: this class's own, else the nearest ancestor's.
Class::ClassMethodSlot* Class::findClassMethod(std::string_view selector) const {
  // This class's own slots are searched before its ancestors'; within one class the first entry
  // with the selector wins.
  const Class* c = this;
  ClassRef keep;
  for (int i = 0; c && i < kMaxChain; ++i) {
    for (const auto& [name, slot] : c->classMethods_)
      if (name == selector) return slot.get();
    keep = c->superclass();
    c = keep.get();
  }
  return nullptr;
}

bool Class::respondsToSelector(std::string_view selector) const { return findClassMethod(selector) != nullptr; }

ns::Value Class::performSelector(std::string_view selector, const std::vector<ns::Value>& arguments) const {
  ClassMethodSlot* m = findClassMethod(selector);
  // An unanswered selector gives nil, not an error.
  return m ? (*m)(arguments) : ns::Value();
}

bool Class::exchangeClassMethodImplementations(std::string_view selectorA, std::string_view selectorB) const {
  ClassMethodSlot* a = findClassMethod(selectorA);
  ClassMethodSlot* b = findClassMethod(selectorB);
  if (!a || !b) return false;
  if (a == b) return true;
  std::lock_guard lock(exchangeMutex());
  // Both slots change under one lock, so two exchanges sharing a slot cannot leave it
  // half-swapped; subclasses that inherit either slot see the change too.
  a->exchange(b->exchange(a->get()));
  return true;
}

// ---------------------------------------------------------------------------------------------

ClassRef registerClass(ClassDescription description) {
  Registry& r = registry();
  // Read before description is moved into the new Class below.
  std::type_index type = description.type;
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(description.name);
  if (it != r.byName.end()) {
    // A built-in Foundation class gives way to a real class of that name.
    if (!r.placeholders.erase(description.name)) {
      ns::log("objc: class " + description.name + " is registered twice; the first registration stays");
      return it->second;
    }
    // Placeholders were inserted without a type, so there is no byType entry to remove.
    r.byName.erase(it);
  }
  auto cls = std::make_shared<Class>(std::move(description));
  r.insert(cls, type);
  return cls;
}

ClassRef getClass(std::string_view name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Copied to std::string because the map has no string_view lookup.
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? nullptr : it->second;
}

ClassRef classForType(std::type_index type) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

std::string registeredName(std::type_index dynamicType, std::type_index staticType) {
  // Dynamic type first, so a registered subclass answers its own name; an unregistered subclass
  // answers its nearest registered static type's name.
  if (ClassRef c = classForType(dynamicType)) return c->name();
  if (ClassRef c = classForType(staticType)) return c->name();
  return "NSObject";
}

ClassRef classOf(const Object& object) {
  // By name first, then by the object's dynamic C++ type.
  if (ClassRef c = getClass(object.className())) return c;
  return classForType(std::type_index(typeid(object)));
}

ClassRef classOf(const ns::Value& value) {
  switch (value.kind()) {
    case ns::Value::Kind::Nil: return nullptr;
    case ns::Value::Kind::Null: return getClass("NSNull");
    case ns::Value::Kind::Number: return getClass("NSNumber");
    case ns::Value::Kind::String: return getClass("NSString");
    case ns::Value::Kind::Data: return getClass("NSData");
    case ns::Value::Kind::Date: return getClass("NSDate");
    // Mutability picks the mutable subclass, so isKindOf(value, "NSArray") holds for both.
    case ns::Value::Kind::Array: return getClass(value.array()->isMutable() ? "NSMutableArray" : "NSArray");
    case ns::Value::Kind::Dictionary:
      return getClass(value.dictionary()->isMutable() ? "NSMutableDictionary" : "NSDictionary");
    case ns::Value::Kind::Object: return classOf(*value.object());
  }
  // Reached only for a kind outside the enumerators.
  return nullptr;
}

bool isKindOf(const Object& object, std::string_view className) {
  // An exact name match answers true even when that class is not registered.
  if (object.className() == className) return true;
  ClassRef c = classOf(object);
  return c && c->isSubclassOf(className);
}

bool isKindOf(const ns::Value& value, std::string_view className) {
  if (value.isObject()) return isKindOf(*value.object(), className);
  ClassRef c = classOf(value);
  return c && c->isSubclassOf(className);
}

namespace detail {

std::string registeredNameForType(std::type_index type) {
  ClassRef c = classForType(type);
  return c ? c->name() : std::string();
}

// Names the kind only: a mutable array is still "NSArray" and every object "NSObject"; key-value
// coding uses this in error messages.
const char* kindName(const ns::Value& v) {
  switch (v.kind()) {
    case ns::Value::Kind::Nil: return "nil";
    case ns::Value::Kind::Null: return "NSNull";
    case ns::Value::Kind::Number: return "NSNumber";
    case ns::Value::Kind::String: return "NSString";
    case ns::Value::Kind::Data: return "NSData";
    case ns::Value::Kind::Date: return "NSDate";
    case ns::Value::Kind::Array: return "NSArray";
    case ns::Value::Kind::Dictionary: return "NSDictionary";
    case ns::Value::Kind::Object: return "NSObject";
  }
  return "?";
}

// Skips C whitespace, then reads digits until the first non-digit: "  +42x" gives 42, text without
// digits gives 0, and a leading '-' defers to the signed parser, its result converted modulo 2^64.
std::uint64_t unsignedValueOfText(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r' || t[i] == '\v' || t[i] == '\f'))
    ++i;
  if (i < t.size() && t[i] == '-') return static_cast<std::uint64_t>(ns::longLongValue(t));
  if (i < t.size() && t[i] == '+') ++i;
  std::uint64_t acc = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(t[i] - '0');
    // acc * 10 + d overflows exactly when acc > (max − d) / 10: with acc 1844674407370955161, d 5
    // passes and gives the maximum, while d 6 saturates to it.
    if (acc > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
    acc = acc * 10 + d;
  }
  return acc;
}

}  // namespace detail

}  // namespace objc
