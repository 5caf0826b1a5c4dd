// Instance methods reachable by selector name, as the platform's runtime lets controls, bar
// items, gesture recognisers, delayed performs and layout files call "btnUpOrDown:" on an object
// they only know by its class. A class lists its callable methods once (UI_METHODS); a call looks
// the selector up along the class and its superclasses and converts the arguments.
//
//   UI_METHODS(ZQLoginView) {
//     methods.add("btnUpOrDown:", &ZQLoginView::btnUpOrDown);  // void btnUpOrDown(const ui::ButtonRef&)
//     methods.add("changeBtn:", &ZQLoginView::changeBtn);
//   }
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ui {

using MethodImp = std::function<ns::Value(objc::Object& self, const std::vector<ns::Value>& arguments)>;

// Registers a method under the runtime class name (the name className() answers).
void registerMethod(const std::string& className, const std::string& selector, MethodImp imp);
// The same, keyed by the C++ type registered with the runtime (resolved when first needed);
// `isKind` tells objects of the type (or below) for a type the runtime does not know.
void registerMethod(std::type_index type, const std::string& selector, MethodImp imp,
                    std::function<bool(const objc::Object&)> isKind);

// Whether the object's class (or a superclass) has the method.
bool respondsToSelector(const objc::Object& object, std::string_view selector);
// Calls the method with the arguments (missing ones read as nil). nullopt, with a log line,
// when the object does not respond to it.
std::optional<ns::Value> performSelector(objc::Object& object, std::string_view selector,
                                         const std::vector<ns::Value>& arguments = {});

// Exchanges the implementations of two methods of the class, found as calls find them (an
// inherited one where its class registers it): from then on each selector runs the other's
// method, for every caller. False, and no change, when the class has either not at all.
bool exchangeMethodImplementations(const std::string& className, std::string_view selectorA,
                                   std::string_view selectorB);

// Number of arguments a selector takes (its colons).
std::size_t selectorArgumentCount(std::string_view selector);

namespace detail {

template <class T, class = void>
struct ArgFrom {
  static T from(const ns::Value& v) {
    if constexpr (std::is_same_v<T, ns::Value>) return v;
    else if constexpr (std::is_same_v<T, std::string>) return v.isString() ? v.str() : v.isNil() ? std::string() : v.description();
    else if constexpr (std::is_same_v<T, bool>) return v.number() ? v.number()->boolValue() : false;
    else if constexpr (std::is_arithmetic_v<T>) return v.number() ? static_cast<T>(v.number()->doubleValue()) : T{};
    else if constexpr (std::is_same_v<T, ns::Dictionary>) return v.dictionary().value_or(ns::Dictionary());
    else if constexpr (std::is_same_v<T, ns::Array>) return v.array().value_or(ns::Array());
    else static_assert(sizeof(T) == 0, "argument type not supported for selector calls");
  }
};

template <class U>
struct ArgFrom<std::shared_ptr<U>, std::enable_if_t<std::is_base_of_v<objc::Object, std::remove_const_t<U>>>> {
  static std::shared_ptr<U> from(const ns::Value& v) {
    return std::dynamic_pointer_cast<std::remove_const_t<U>>(v.object());
  }
};

template <class R>
ns::Value toResult(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, ns::Value>) return r;
  else if constexpr (std::is_same_v<D, bool> || std::is_arithmetic_v<D> || std::is_same_v<D, std::string>) return ns::Value(r);
  else if constexpr (std::is_same_v<D, ns::Dictionary> || std::is_same_v<D, ns::Array>) return ns::Value(r);
  else return ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<std::remove_const_t<typename D::element_type>>(r)));
}

template <class T, class R, class... Args, std::size_t... I>
ns::Value invoke(T& self, R (T::*method)(Args...), const std::vector<ns::Value>& a, std::index_sequence<I...>) {
  auto arg = [&](std::size_t i) -> const ns::Value& {
    static const core::NoDestructor<ns::Value> nil;
    return i < a.size() ? a[i] : *nil;
  };
  if constexpr (std::is_void_v<R>) {
    (self.*method)(ArgFrom<std::decay_t<Args>>::from(arg(I))...);
    return ns::Value();
  } else {
    return toResult((self.*method)(ArgFrom<std::decay_t<Args>>::from(arg(I))...));
  }
}

}  // namespace detail

template <class T>
class MethodList {
 public:
  template <class C, class R, class... Args>
  MethodList& add(const std::string& selector, R (C::*method)(Args...)) {
    static_assert(std::is_base_of_v<C, T>, "the method must belong to the class or a base");
    registerMethod(std::type_index(typeid(T)), selector, [method](objc::Object& o, const std::vector<ns::Value>& a) {
      C* self = dynamic_cast<C*>(&o);
      if (!self) return ns::Value();
      return detail::invoke<C>(*self, method, a, std::index_sequence_for<Args...>{});
    }, [](const objc::Object& o) { return dynamic_cast<const T*>(&o) != nullptr; });
    return *this;
  }
  // A method written as a lambda over the object and the arguments.
  MethodList& add(const std::string& selector, std::function<ns::Value(T&, const std::vector<ns::Value>&)> fn) {
    registerMethod(std::type_index(typeid(T)), selector, [fn](objc::Object& o, const std::vector<ns::Value>& a) {
      T* self = dynamic_cast<T*>(&o);
      return self ? fn(*self, a) : ns::Value();
    }, [](const objc::Object& o) { return dynamic_cast<const T*>(&o) != nullptr; });
    return *this;
  }
};

}  // namespace ui

#define UI_METHODS_CONCAT_INNER(a, b) a##b
#define UI_METHODS_CONCAT(a, b) UI_METHODS_CONCAT_INNER(a, b)
// At namespace scope in the class's source file, followed by a body that adds to `methods`.
#define UI_METHODS(Type) UI_METHODS_IMPL(Type, __COUNTER__)
#define UI_METHODS_IMPL(Type, id)                                                                    \
  static void UI_METHODS_CONCAT(uiMethods_, id)(::ui::MethodList<Type>&);                            \
  [[maybe_unused]] static const bool UI_METHODS_CONCAT(uiMethodsRegistered_, id) = [] {              \
    ::ui::MethodList<Type> list;                                                                     \
    UI_METHODS_CONCAT(uiMethods_, id)(list);                                                         \
    return true;                                                                                     \
  }();                                                                                               \
  static void UI_METHODS_CONCAT(uiMethods_, id)([[maybe_unused]] ::ui::MethodList<Type> & methods)
