// How the UI classes declare their properties to the runtime, so key-value coding, layout files
// and reflection reach them by name: accessor pairs become computed properties whose values are
// boxed the platform's way (numbers, texts, colour/font/image objects, and geometry as the
// "{{x, y}, {w, h}}" texts a value object would print).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Font.h"

namespace ui::detail {

// Brace text in top, left, bottom, right order, the order insetsFromString reads back.
std::string stringFromInsets(const EdgeInsets& e);
EdgeInsets insetsFromString(const std::string& text);
// Reads a colour written in a layout file: an object, "#RRGGBB", "#RRGGBBAA", or names
// ("clear", "white", "black", "red", ...); nullptr when unreadable.
ColorRef colorFromValue(const ns::Value& v);

// For each property value type, Boxing gives its type-encoding text, how to box a value into
// ns::Value and how to unbox one. unbox returns false when the value cannot be read, and accessor
// turns that into a set failure. A type with no specialisation fails to compile when used as a
// property.
template <class V, class Enable = void>
struct Boxing;

template <>
struct Boxing<bool> {
  static std::string encoding() { return "B"; }
  static ns::Value box(bool v) { return ns::Value(v); }
  // Accepts numbers or text; any other value, nil included, is refused and leaves out untouched.
  static bool unbox(const ns::Value& v, bool& out) {
    if (auto n = v.number()) out = n->boolValue();
    else if (v.isString()) out = ns::boolValue(v.str());
    else return false;
    return true;
  }
};

template <class V>
struct Boxing<V, std::enable_if_t<std::is_arithmetic_v<V> && !std::is_same_v<V, bool>>> {
  // Arithmetic types other than bool defer to the runtime's PropertyTraits, so they encode and
  // convert as plain scalar properties do.
  static std::string encoding() { return objc::PropertyTraits<V>::encoding(); }
  static ns::Value box(V v) { return objc::PropertyTraits<V>::get(v); }
  static bool unbox(const ns::Value& v, V& out) { return objc::PropertyTraits<V>::set(out, v) == objc::SetFailure::None; }
};

template <class V>
struct Boxing<V, std::enable_if_t<std::is_enum_v<V>>> {
  // Enums are boxed as long with encoding "q".
  static std::string encoding() { return "q"; }
  static ns::Value box(V v) { return ns::Value(static_cast<long>(v)); }
  // Unboxes through the long path and casts any long, so 7 becomes static_cast<V>(7) whether or
  // not V names that value.
  static bool unbox(const ns::Value& v, V& out) {
    long l = 0;
    if (!Boxing<long>::unbox(v, l)) return false;
    out = static_cast<V>(l);
    return true;
  }
};

template <>
struct Boxing<std::string> {
  static std::string encoding() { return "@\"NSString\""; }
  static ns::Value box(const std::string& v) { return ns::Value(v); }
  static bool unbox(const ns::Value& v, std::string& out) {
    // Text conversion is whatever PropertyTraits<std::string> accepts.
    return objc::PropertyTraits<std::string>::set(out, v) == objc::SetFailure::None;
  }
};

template <>
struct Boxing<ColorRef> {
  static std::string encoding() { return "@\"UIColor\""; }
  static ns::Value box(const ColorRef& c) {
    // A null colour boxes as nil; const is cast away because the value holds a non-const object
    // pointer.
    return c ? ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<Color>(c))) : ns::Value();
  }
  // Nil or null clears the colour; any other value must be readable by colorFromValue, e.g.
  // "#ff0000" or "red", or the set fails and out is left null.
  static bool unbox(const ns::Value& v, ColorRef& out) {
    if (v.isNil() || v.isNull()) {
      out = nullptr;
      return true;
    }
    out = colorFromValue(v);
    return out != nullptr;
  }
};

template <>
struct Boxing<FontRef> {
  static std::string encoding() { return "@\"UIFont\""; }
  static ns::Value box(const FontRef& f) {
    return f ? ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<Font>(f))) : ns::Value();
  }
  static bool unbox(const ns::Value& v, FontRef& out) {
    // Only a font object is accepted and text is not parsed; nil clears it, while any other value,
    // null included, fails.
    out = std::dynamic_pointer_cast<const Font>(v.object());
    return out != nullptr || v.isNil();
  }
};

template <>
struct Boxing<ImageRef> {
  static std::string encoding() { return "@\"UIImage\""; }
  static ns::Value box(const ImageRef& i) { return i ? ns::Value(std::static_pointer_cast<objc::Object>(i)) : ns::Value(); }
  static bool unbox(const ns::Value& v, ImageRef& out) {
    // Same rule as fonts: an image object or nil, nothing else.
    out = std::dynamic_pointer_cast<Image>(v.object());
    return out != nullptr || v.isNil();
  }
};

template <>
struct Boxing<cg::Rect> {
  static std::string encoding() { return "{CGRect={CGPoint=dd}{CGSize=dd}}"; }
  static ns::Value box(const cg::Rect& r) { return ns::Value(cg::stringFromRect(r)); }
  // The geometry specialisations accept only text, and every text succeeds because the parse
  // result is taken without a check; a number or object fails as WrongKind.
  static bool unbox(const ns::Value& v, cg::Rect& out) {
    if (!v.isString()) return false;
    out = cg::rectFromString(v.str());
    return true;
  }
};

template <>
struct Boxing<cg::Point> {
  static std::string encoding() { return "{CGPoint=dd}"; }
  static ns::Value box(const cg::Point& p) { return ns::Value(cg::stringFromPoint(p)); }
  static bool unbox(const ns::Value& v, cg::Point& out) {
    if (!v.isString()) return false;
    out = cg::pointFromString(v.str());
    return true;
  }
};

template <>
struct Boxing<cg::Size> {
  static std::string encoding() { return "{CGSize=dd}"; }
  static ns::Value box(const cg::Size& s) { return ns::Value(cg::stringFromSize(s)); }
  static bool unbox(const ns::Value& v, cg::Size& out) {
    if (!v.isString()) return false;
    out = cg::sizeFromString(v.str());
    return true;
  }
};

template <>
struct Boxing<EdgeInsets> {
  static std::string encoding() { return "{UIEdgeInsets=dddd}"; }
  static ns::Value box(const EdgeInsets& e) { return ns::Value(stringFromInsets(e)); }
  static bool unbox(const ns::Value& v, EdgeInsets& out) {
    if (!v.isString()) return false;
    out = insetsFromString(v.str());
    return true;
  }
};

// Fallback for other object types: encoding from PropertyTraits, unboxing by dynamic cast, so an
// object of another class fails and nil clears.
template <class O>
struct Boxing<std::shared_ptr<O>, std::enable_if_t<std::is_base_of_v<objc::Object, O>>> {
  static std::string encoding() { return objc::PropertyTraits<std::shared_ptr<O>>::encoding(); }
  static ns::Value box(const std::shared_ptr<O>& o) { return o ? ns::Value(std::static_pointer_cast<objc::Object>(o)) : ns::Value(); }
  static bool unbox(const ns::Value& v, std::shared_ptr<O>& out) {
    out = std::dynamic_pointer_cast<O>(v.object());
    return out != nullptr || v.isNil();
  }
};

// Declares an accessor pair (or a getter alone: read-only) as a property.
template <class T, class G, class S = std::nullptr_t>
void accessor(objc::ClassBuilder<T>& cls, const std::string& name, G getter, S setter = nullptr) {
  using Raw = std::decay_t<decltype((std::declval<const T&>().*getter)())>;
  // Raw is the getter's return type with reference and const stripped, so a getter returning const
  // cg::Rect& selects Boxing<cg::Rect>; set stays empty when no setter is given, making the
  // property read-only.
  std::function<objc::SetFailure(T&, const ns::Value&)> set;
  if constexpr (!std::is_same_v<S, std::nullptr_t>) {
    set = [setter](T& t, const ns::Value& v) {
      Raw value{};
      // On failure the setter is never called: nil reports NilForScalar and anything else
      // WrongKind, e.g. a number given for contentOffset.
      if (!Boxing<Raw>::unbox(v, value)) return v.isNil() ? objc::SetFailure::NilForScalar : objc::SetFailure::WrongKind;
      (t.*setter)(value);
      return objc::SetFailure::None;
    };
  }
  // The getter runs and its result is boxed on every read.
  cls.property(name, Boxing<Raw>::encoding(), [getter](const T& t) { return Boxing<Raw>::box((t.*getter)()); }, set);
}

}  // namespace ui::detail
