// The object runtime's class registry: what the system's code can learn about a class from its
// name alone, as the platform's runtime allows. A class registers itself (at static-init time,
// with OBJC_REGISTER) with its name, its superclass's name, a factory and its declared
// properties in declaration order; code then creates instances by name, walks the superclass
// chain, lists properties with their type encodings, and asks whether a class answers a class
// operation.
//
//   class ZQUser : public objc::Object {
//    public:
//     OBJC_CLASS(ZQUser)
//     std::string name;
//     int32_t age = 0;
//   };
//   OBJC_REGISTER(ZQUser, NSObject) {
//     cls.property("name", &ZQUser::name);
//     cls.property("age", &ZQUser::age);
//   }
//
// The Foundation value classes (NSObject, NSString, NSNumber, NSArray, NSDictionary, NSData,
// NSDate, NSNull, ...) are always registered, so encodings such as @"NSString" name a class.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/PropertyTraits.h"
#include "platform/runtime/SwappableFunction.h"

namespace objc {

class Class;
using ClassRef = std::shared_ptr<Class>;

// One declared property: the handle the platform's runtime gives for a declaration. Handles
// live as long as the process, so their addresses can key caches.
class Property {
 public:
  using Getter = std::function<ns::Value(const Object&)>;
  using Setter = std::function<SetFailure(Object&, const ns::Value&)>;

  Property(std::string name, std::function<std::string()> encoding, Getter getter, Setter setter, bool weak);

  const std::string& name() const { return name_; }
  // "i", "q", "B", "@", @"NSString", @"ZQUser", ...
  const std::string& typeEncoding() const;
  // The attribute text: "T" + encoding, then ",R" (read-only), ",W" (weak) or ",&" (strong
  // object), then ",N,V_" + name. The encoding is what lies between "T" and the first ",".
  const std::string& attributes() const;
  bool isReadOnly() const { return !setter_; }

  // Direct access, used by key-value coding; the object must be of the declaring class.
  ns::Value get(const Object& object) const { return getter_(object); }
  SetFailure set(Object& object, const ns::Value& value) const;

 private:
  void resolve() const;
  std::string name_;
  std::function<std::string()> encodingSource_;
  Getter getter_;
  Setter setter_;
  bool weak_;
  mutable std::once_flag resolved_;
  mutable std::string encoding_;
  mutable std::string attributes_;
};

// A class operation: arguments in, a value out.
using ClassMethod = std::function<ns::Value(const std::vector<ns::Value>& arguments)>;

// What a registration declares; ClassBuilder fills it.
struct ClassDescription {
  std::string name;
  std::string superclassName;  // empty for a root class
  std::function<ObjectRef()> factory;
  std::vector<std::unique_ptr<Property>> properties;
  std::vector<std::pair<std::string, ClassMethod>> classMethods;
  std::type_index type = std::type_index(typeid(void));
};

class Class : public Object {
 public:
  explicit Class(ClassDescription description);

  const std::string& name() const { return d_.name; }
  const std::string& superclassName() const { return d_.superclassName; }
  // The registered superclass; nullptr for a root class (or an unregistered superclass name).
  ClassRef superclass() const;
  // A new instance from the registered factory; nullptr for a class without one.
  ObjectRef createInstance() const;
  // The properties this class declares itself, in declaration order.
  const std::vector<const Property*>& properties() const { return ownProperties_; }
  // A property declared by this class or the nearest ancestor declaring it; nullptr if none.
  const Property* propertyNamed(std::string_view name) const;
  // True for this class itself and for every class below it.
  bool isSubclassOf(const Class& other) const;
  bool isSubclassOf(std::string_view className) const;
  // Whether the class (or an ancestor) answers the class operation; calling one it does not
  // answer gives nil.
  bool respondsToSelector(std::string_view selector) const;
  ns::Value performSelector(std::string_view selector, const std::vector<ns::Value>& arguments = {}) const;
  // Exchanges the implementations of two class operations, found as calls by selector find
  // them (an inherited one where its class defines it): from then on each selector runs the
  // other's implementation, for every caller. False, and no change, when either is not answered.
  bool exchangeClassMethodImplementations(std::string_view selectorA, std::string_view selectorB) const;

  std::string description() const override { return d_.name; }

  // One class operation's slot: what a call by its selector runs.
  using ClassMethodSlot = SwappableFunction<ns::Value(const std::vector<ns::Value>&)>;

 private:
  ClassMethodSlot* findClassMethod(std::string_view selector) const;
  ClassDescription d_;
  std::vector<std::pair<std::string, std::unique_ptr<ClassMethodSlot>>> classMethods_;
  std::vector<const Property*> ownProperties_;
  mutable std::once_flag flattened_;
  mutable std::unordered_map<std::string, const Property*> allProperties_;
};

// The class registered under name, or nullptr.
ClassRef getClass(std::string_view name);
// The registered class of a C++ type, or nullptr.
ClassRef classForType(std::type_index type);
// The class of an object (by its className()), or of a value: NSString, NSNumber, NSArray or
// NSMutableArray, NSDictionary or NSMutableDictionary, NSData, NSDate, NSNull. nullptr for nil
// and for objects whose class is not registered.
ClassRef classOf(const Object& object);
ClassRef classOf(const ns::Value& value);
// Whether the object's (or value's) class is the named class or a subclass of it.
bool isKindOf(const Object& object, std::string_view className);
bool isKindOf(const ns::Value& value, std::string_view className);

// Registers a class; a second registration under the same name is a programming error and is
// ignored (the first stays). Returns the class.
ClassRef registerClass(ClassDescription description);

// The name registered for a C++ type: the dynamic type when registered, otherwise the static
// one, otherwise "NSObject". Used by OBJC_CLASS's className().
std::string registeredName(std::type_index dynamicType, std::type_index staticType);

// Declares a class's properties, class operations and factory inside OBJC_REGISTER.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassDescription& d) : d_(d) {}

  // A property backed by a data member; the encoding follows the member's C++ type.
  template <class M, class C>
  ClassBuilder& property(std::string name, M C::*member) {
    return add(std::move(name), [] { return PropertyTraits<M>::encoding(); }, member, false);
  }
  // The same with an explicit encoding, for the rare member whose C++ type says too little
  // (an ns::Value that always holds a date: "@\"NSDate\"").
  template <class M, class C>
  ClassBuilder& property(std::string name, M C::*member, std::string encoding) {
    return add(std::move(name), [e = std::move(encoding)] { return e; }, member, false);
  }
  template <class M, class C>
  ClassBuilder& readonlyProperty(std::string name, M C::*member) {
    return add(std::move(name), [] { return PropertyTraits<M>::encoding(); }, member, true);
  }
  // A computed property; without a setter it is read-only.
  ClassBuilder& property(std::string name, std::string encoding, std::function<ns::Value(const T&)> getter,
                         std::function<SetFailure(T&, const ns::Value&)> setter = nullptr) {
    Property::Setter s;
    if (setter)
      s = [setter](Object& o, const ns::Value& v) {
        T* t = dynamic_cast<T*>(&o);
        return t ? setter(*t, v) : SetFailure::WrongKind;
      };
    d_.properties.push_back(std::make_unique<Property>(
        std::move(name), [e = std::move(encoding)] { return e; },
        [getter](const Object& o) {
          const T* t = dynamic_cast<const T*>(&o);
          return t ? getter(*t) : ns::Value();
        },
        std::move(s), false));
    return *this;
  }
  ClassBuilder& classMethod(std::string selector, ClassMethod method) {
    d_.classMethods.emplace_back(std::move(selector), std::move(method));
    return *this;
  }
  ClassBuilder& factory(std::function<std::shared_ptr<T>()> make) {
    d_.factory = [make] { return ObjectRef(make()); };
    return *this;
  }

  // Used by OBJC_REGISTER: describes the class and registers it.
  static bool registerWith(std::string name, std::string superclassName, void (*describe)(ClassBuilder&)) {
    ClassDescription d;
    d.name = std::move(name);
    d.superclassName = std::move(superclassName);
    d.type = std::type_index(typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      d.factory = [] { return ObjectRef(std::make_shared<T>()); };
    ClassBuilder b(d);
    describe(b);
    registerClass(std::move(d));
    return true;
  }

 private:
  template <class M, class C>
  ClassBuilder& add(std::string name, std::function<std::string()> encoding, M C::*member, bool readOnly) {
    static_assert(std::is_base_of_v<C, T>, "the member must belong to the class or a base");
    Property::Setter setter;
    if (!readOnly)
      setter = [member](Object& o, const ns::Value& v) {
        T* t = dynamic_cast<T*>(&o);
        return t ? PropertyTraits<M>::set(t->*member, v) : SetFailure::WrongKind;
      };
    d_.properties.push_back(std::make_unique<Property>(
        std::move(name), std::move(encoding),
        [member](const Object& o) {
          const T* t = dynamic_cast<const T*>(&o);
          return t ? PropertyTraits<M>::get(t->*member) : ns::Value();
        },
        std::move(setter), IsWeakReference<M>::value));
    return *this;
  }
  ClassDescription& d_;
};

}  // namespace objc

#define OBJC_CONCAT_INNER(a, b) a##b
#define OBJC_CONCAT(a, b) OBJC_CONCAT_INNER(a, b)

// Inside a registered class's body (in a public section): className() answers the registered
// name, and Type::class_() gives the class descriptor.
#define OBJC_CLASS(Type)                                                                  \
  std::string className() const override {                                                \
    return ::objc::registeredName(std::type_index(typeid(*this)), std::type_index(typeid(Type))); \
  }                                                                                       \
  static ::objc::ClassRef class_() { return ::objc::classForType(std::type_index(typeid(Type))); }

// At namespace scope in the class's source file, followed by a body that declares properties
// on `cls`. The class is registered under the C++ name; Super is the superclass's name
// (NSObject for a direct subclass of the root).
#define OBJC_REGISTER(Type, Super) OBJC_REGISTER_NAMED(Type, #Type, #Super)

// The same with the names given as text, for a class whose runtime name differs from its C++ one.
#define OBJC_REGISTER_NAMED(Type, name, superName) OBJC_REGISTER_IMPL(Type, name, superName, __COUNTER__)
#define OBJC_REGISTER_IMPL(Type, name, superName, id)                                               \
  static void OBJC_CONCAT(objcDescribe_, id)(::objc::ClassBuilder<Type>&);                          \
  [[maybe_unused]] static const bool OBJC_CONCAT(objcRegistered_, id) =                             \
      ::objc::ClassBuilder<Type>::registerWith(name, superName, &OBJC_CONCAT(objcDescribe_, id)); \
  static void OBJC_CONCAT(objcDescribe_, id)([[maybe_unused]] ::objc::ClassBuilder<Type> & cls)
