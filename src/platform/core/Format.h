// ns::format is printf with "%@" (an object's description, "(null)" for nil), in the C locale.
// Arguments are captured by kind, so a mismatched directive converts instead of misbehaving.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Value.h"

namespace ns {

// One format argument tagged by kind: scalars share the union, while text and objects live in a
// Value. Any directive can therefore convert any kind rather than read the wrong bits.
class FormatArg {
 public:
  enum class Kind : std::uint8_t { Int, UInt, Double, CString, Pointer, Object };

  // Signed integral types become Int and unsigned ones become UInt; bool is excluded from UInt and
  // has its own overload.
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Int), i_(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) : kind_(Kind::UInt), u_(v) {}
  // A bool is stored as 1 or 0, so "%d" of true prints 1.
  FormatArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
  FormatArg(double v) : kind_(Kind::Double), d_(v) {}
  FormatArg(float v) : kind_(Kind::Double), d_(v) {}
  // The C string is kept only as a pointer; a null one prints "(null)".
  FormatArg(const char* s) : kind_(Kind::CString), s_(s) {}
  FormatArg(char* s) : kind_(Kind::CString), s_(s) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), p_(p) {}
  // Strings become a Value, so %@ and %s print the text. i_ is zeroed so the union still holds a
  // defined value.
  FormatArg(const std::string& s) : kind_(Kind::Object), i_(0), v_(s) {}
  FormatArg(std::string_view s) : kind_(Kind::Object), i_(0), v_(s) {}
  FormatArg(const Value& v) : kind_(Kind::Object), i_(0), v_(v) {}
  FormatArg(const Number& n) : kind_(Kind::Object), i_(0), v_(n) {}
  FormatArg(const Array& a) : kind_(Kind::Object), i_(0), v_(a) {}
  FormatArg(const Dictionary& d) : kind_(Kind::Object), i_(0), v_(d) {}
  // Any shared pointer to an objc::Object subclass is stored as a Value; const is cast away to fit
  // Value's constructor.
  template <class T, std::enable_if_t<std::is_base_of_v<objc::Object, T>, int> = 0>
  FormatArg(const std::shared_ptr<T>& o)
      : kind_(Kind::Object), i_(0),
        v_(std::const_pointer_cast<objc::Object>(std::static_pointer_cast<const objc::Object>(o))) {}

  Kind kind() const { return kind_; }
  std::int64_t asInt() const;
  std::uint64_t asUInt() const;
  double asDouble() const;
  std::string asText() const;  // %s
  std::string asDescription() const;  // %@
  const void* asPointer() const;

 private:
  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
    const char* s_;
    const void* p_;
  };
  // Kept outside the union, because Value has a lifetime of its own that a union member would not
  // manage.
  Value v_;
};

std::string formatArgs(std::string_view fmt, const std::vector<FormatArg>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  // Each argument is converted once into a FormatArg; a type that matches no constructor fails to
  // compile.
  return formatArgs(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace ns
