// How a C++ member type appears to the runtime: its type encoding (as the platform's property
// attributes spell it) and how its value is boxed into ns::Value and unboxed back, following
// key-value coding: numbers and numeric text convert into scalars, nil into a scalar is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/TextValues.h"
#include "platform/core/Value.h"

namespace objc {

// Why a value could not be stored in a property.
enum class SetFailure { None, NilForScalar, WrongKind, ReadOnly };

namespace detail {

// The registered name of a C++ class, for `@"Name"` encodings (empty when not registered).
std::string registeredNameForType(std::type_index type);

const char* kindName(const ns::Value& v);

// The unsigned 64-bit reading of text: a leading "-" keeps the bits of the signed value.
std::uint64_t unsignedValueOfText(std::string_view text);

}  // namespace detail

template <class M, class Enable = void>
struct PropertyTraits;  // not a type the runtime knows: use the explicit-encoding form

// Arithmetic scalars (and enums through their underlying type).
template <class M>
struct PropertyTraits<M, std::enable_if_t<std::is_arithmetic_v<M>>> {
  static std::string encoding() {
    if constexpr (std::is_same_v<M, bool>) return "B";
    else if constexpr (std::is_floating_point_v<M>) return sizeof(M) == sizeof(float) ? "f" : "d";
    else {
      constexpr bool s = std::is_signed_v<M>;
      switch (sizeof(M)) {
        case 1: return s ? "c" : "C";
        case 2: return s ? "s" : "S";
        case 4: return s ? "i" : "I";
        default: return s ? "q" : "Q";
      }
    }
  }
  static ns::Value get(const M& m) {
    if constexpr (std::is_same_v<M, bool>) return ns::Value(m);
    else if constexpr (std::is_same_v<M, float>) return ns::Value(ns::Number::fromFloat(m));
    else if constexpr (std::is_floating_point_v<M>) return ns::Value(ns::Number::fromDouble(static_cast<double>(m)));
    else if constexpr (std::is_signed_v<M>) return ns::Value(ns::Number::fromInt(static_cast<std::int64_t>(m)));
    else return ns::Value(ns::Number::fromUInt(static_cast<std::uint64_t>(m)));
  }
  static SetFailure set(M& m, const ns::Value& v) {
    if (v.isNil()) return SetFailure::NilForScalar;
    if (const ns::Number* n = v.number()) {
      if constexpr (std::is_same_v<M, bool>) m = n->boolValue();
      else if constexpr (std::is_floating_point_v<M>) m = static_cast<M>(n->doubleValue());
      else if constexpr (std::is_signed_v<M>) m = static_cast<M>(n->longLongValue());
      else m = static_cast<M>(n->unsignedLongLongValue());
      return SetFailure::None;
    }
    if (const std::string* s = v.string()) {
      // Text answers the number readers, as the platform's string class does.
      if constexpr (std::is_same_v<M, bool>) m = ns::boolValue(*s);
      else if constexpr (std::is_floating_point_v<M>) m = static_cast<M>(ns::doubleValue(*s));
      else if constexpr (std::is_signed_v<M> && sizeof(M) <= sizeof(int)) m = static_cast<M>(ns::intValue(*s));
      else if constexpr (std::is_signed_v<M>) m = static_cast<M>(ns::longLongValue(*s));
      else m = static_cast<M>(detail::unsignedValueOfText(*s));
      return SetFailure::None;
    }
    return SetFailure::WrongKind;
  }
};

template <class M>
struct PropertyTraits<M, std::enable_if_t<std::is_enum_v<M>>> {
  using U = std::underlying_type_t<M>;
  static std::string encoding() { return PropertyTraits<U>::encoding(); }
  static ns::Value get(const M& m) { return PropertyTraits<U>::get(static_cast<U>(m)); }
  static SetFailure set(M& m, const ns::Value& v) {
    U u{};
    SetFailure f = PropertyTraits<U>::set(u, v);
    if (f == SetFailure::None) m = static_cast<M>(u);
    return f;
  }
};

template <>
struct PropertyTraits<std::string> {
  static std::string encoding() { return "@\"NSString\""; }
  static ns::Value get(const std::string& m) { return ns::Value(m); }
  static SetFailure set(std::string& m, const ns::Value& v) {
    if (const std::string* s = v.string()) m = *s;
    else if (v.isNil()) m.clear();
    else if (const ns::Number* n = v.number()) m = n->stringValue();
    else return SetFailure::WrongKind;
    return SetFailure::None;
  }
};

template <>
struct PropertyTraits<ns::Value> {
  static std::string encoding() { return "@"; }
  static ns::Value get(const ns::Value& m) { return m; }
  static SetFailure set(ns::Value& m, const ns::Value& v) {
    m = v;
    return SetFailure::None;
  }
};

template <>
struct PropertyTraits<ns::Array> {
  static std::string encoding() { return "@\"NSArray\""; }
  static ns::Value get(const ns::Array& m) { return ns::Value(m); }
  static SetFailure set(ns::Array& m, const ns::Value& v) {
    if (auto a = v.array()) m = *a;
    else if (v.isNil()) m = ns::Array();
    else return SetFailure::WrongKind;
    return SetFailure::None;
  }
};

template <>
struct PropertyTraits<ns::Dictionary> {
  static std::string encoding() { return "@\"NSDictionary\""; }
  static ns::Value get(const ns::Dictionary& m) { return ns::Value(m); }
  static SetFailure set(ns::Dictionary& m, const ns::Value& v) {
    if (auto d = v.dictionary()) m = *d;
    else if (v.isNil()) m = ns::Dictionary();
    else return SetFailure::WrongKind;
    return SetFailure::None;
  }
};

template <>
struct PropertyTraits<ns::Bytes> {
  static std::string encoding() { return "@\"NSData\""; }
  static ns::Value get(const ns::Bytes& m) { return ns::Value::data(m); }
  static SetFailure set(ns::Bytes& m, const ns::Value& v) {
    if (const ns::Bytes* b = v.bytes()) m = *b;
    else if (v.isNil()) m.clear();
    else return SetFailure::WrongKind;
    return SetFailure::None;
  }
};

template <>
struct PropertyTraits<ns::Number> {
  static std::string encoding() { return "@\"NSNumber\""; }
  static ns::Value get(const ns::Number& m) { return ns::Value(m); }
  static SetFailure set(ns::Number& m, const ns::Value& v) {
    if (const ns::Number* n = v.number()) m = *n;
    else return v.isNil() ? SetFailure::NilForScalar : SetFailure::WrongKind;
    return SetFailure::None;
  }
};

// An object reference: `@"Name"` when the class is registered, "@" otherwise.
template <class T>
struct PropertyTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static std::string encoding() {
    if constexpr (std::is_same_v<T, Object>) return "@";
    std::string name = detail::registeredNameForType(std::type_index(typeid(T)));
    return name.empty() ? "@" : "@\"" + name + "\"";
  }
  static ns::Value get(const std::shared_ptr<T>& m) { return ns::Value(std::static_pointer_cast<Object>(m)); }
  static SetFailure set(std::shared_ptr<T>& m, const ns::Value& v) {
    if (v.isNil()) {
      m.reset();
      return SetFailure::None;
    }
    auto o = std::dynamic_pointer_cast<T>(v.object());
    if (!o) return SetFailure::WrongKind;
    m = std::move(o);
    return SetFailure::None;
  }
};

// A weak reference reads like the strong one; the attributes add "W".
template <class T>
struct PropertyTraits<std::weak_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static constexpr bool weak = true;
  static std::string encoding() { return PropertyTraits<std::shared_ptr<T>>::encoding(); }
  static ns::Value get(const std::weak_ptr<T>& m) { return PropertyTraits<std::shared_ptr<T>>::get(m.lock()); }
  static SetFailure set(std::weak_ptr<T>& m, const ns::Value& v) {
    std::shared_ptr<T> strong;
    SetFailure f = PropertyTraits<std::shared_ptr<T>>::set(strong, v);
    if (f == SetFailure::None) m = strong;
    return f;
  }
};

// An optional object value: nullopt is nil.
template <class T>
struct PropertyTraits<std::optional<T>> {
  static std::string encoding() { return PropertyTraits<T>::encoding(); }
  static ns::Value get(const std::optional<T>& m) { return m ? PropertyTraits<T>::get(*m) : ns::Value(); }
  static SetFailure set(std::optional<T>& m, const ns::Value& v) {
    if (v.isNil()) {
      m.reset();
      return SetFailure::None;
    }
    T t{};
    SetFailure f = PropertyTraits<T>::set(t, v);
    if (f == SetFailure::None) m = std::move(t);
    return f;
  }
};

// A typed list (of models, texts, numbers): an array to the runtime. Reading boxes every element
// (nil elements as null); writing takes an array only when every element fits, so a partly
// wrong array leaves the member as it was. ns::Bytes keeps its own specialisation above.
template <class T>
struct PropertyTraits<std::vector<T>> {
  static std::string encoding() { return "@\"NSArray\""; }
  static ns::Value get(const std::vector<T>& m) {
    std::vector<ns::Value> items;
    items.reserve(m.size());
    for (const T& e : m) {
      ns::Value v = PropertyTraits<T>::get(e);
      items.push_back(v.isNil() ? ns::Value::null() : std::move(v));
    }
    return ns::Value(ns::Array(std::move(items)));
  }
  static SetFailure set(std::vector<T>& m, const ns::Value& v) {
    if (v.isNil()) {
      m.clear();
      return SetFailure::None;
    }
    auto a = v.array();
    if (!a) return SetFailure::WrongKind;
    std::vector<T> items;
    items.reserve(a->count());
    for (const ns::Value& e : a->values()) {
      T t{};
      if (PropertyTraits<T>::set(t, e) != SetFailure::None) return SetFailure::WrongKind;
      items.push_back(std::move(t));
    }
    m = std::move(items);
    return SetFailure::None;
  }
};

template <class M, class = void>
struct IsWeakReference : std::false_type {};
template <class M>
struct IsWeakReference<M, std::void_t<decltype(PropertyTraits<M>::weak)>> : std::true_type {};

}  // namespace objc
