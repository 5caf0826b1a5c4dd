/*
 * Implements ns::format. FormatArg's conversions turn a captured argument into whatever a
 * directive asks for. formatArgs walks the format once, parses each directive, and takes its
 * argument either in order or by position. Numbers go through snprintf with a rebuilt spec; text,
 * descriptions, characters and pointers are padded by UTF-16 length. A directive with no argument
 * left prints as if given 0 or "(null)".
 */
#include "platform/core/Format.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Description.h"
#include "platform/core/Utf16.h"

namespace ns {

std::int64_t FormatArg::asInt() const {
  switch (kind_) {
    case Kind::Int: return i_;
    // Values above INT64_MAX wrap to negative, a double truncates toward zero (3.9 gives 3), and
    // an object that is not a number gives 0.
    case Kind::UInt: return static_cast<std::int64_t>(u_);
    case Kind::Double: return static_cast<std::int64_t>(d_);
    case Kind::Object: return v_.number() ? v_.number()->longLongValue() : 0;
    case Kind::Pointer: return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p_));
    default: return 0;
  }
}
std::uint64_t FormatArg::asUInt() const {
  switch (kind_) {
    case Kind::UInt: return u_;
    case Kind::Object: return v_.number() ? v_.number()->unsignedLongLongValue() : 0;
    // Signed kinds are reinterpreted, so an Int of -1 gives 2^64-1, and "%u" of -1 prints
    // 18446744073709551615.
    default: return static_cast<std::uint64_t>(asInt());
  }
}
double FormatArg::asDouble() const {
  switch (kind_) {
    case Kind::Double: return d_;
    case Kind::Int: return static_cast<double>(i_);
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Object: return v_.number() ? v_.number()->doubleValue() : 0;
    // CString and Pointer kinds give 0 as a double.
    default: return 0;
  }
}
std::string FormatArg::asText() const {
  switch (kind_) {
    case Kind::CString: return s_ ? s_ : "(null)";
    case Kind::Object: return description(v_);
    // Every other kind prints the same under %s as under %@, e.g. the Int 5 gives "5".
    default: return asDescription();
  }
}
std::string FormatArg::asDescription() const {
  switch (kind_) {
    case Kind::Object: return description(v_);
    case Kind::CString: return s_ ? s_ : "(null)";
    case Kind::Int: return std::to_string(i_);
    case Kind::UInt: return std::to_string(u_);
    // A double's %@ text comes from Number's stringValue rather than from a printf conversion.
    case Kind::Double: return Number::fromDouble(d_).stringValue();
    case Kind::Pointer: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", p_);
      return buf;
    }
  }
  return "";
}
const void* FormatArg::asPointer() const {
  if (kind_ == Kind::Pointer) return p_;
  if (kind_ == Kind::CString) return s_;
  // Any other kind is a number read as an address, e.g. an Int of 16 gives a pointer to 0x10.
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(asUInt()));
}

namespace {
// Pads a text to a printf width ("-" flag pads on the right).
std::string pad(std::string s, int width, bool left) {
  std::size_t w = width < 0 ? 0 : static_cast<std::size_t>(width);
  // Width counts UTF-16 units, not bytes: "é" is 2 bytes but 1 unit, so padding it to width 3 adds
  // two spaces.
  std::size_t len = utf16Length(s);
  if (len >= w) return s;
  std::string fill(w - len, ' ');
  return left ? s + fill : fill + s;
}
}  // namespace

std::string formatArgs(std::string_view fmt, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  std::size_t next = 0;
  // A positional index n from "n$" picks args[n-1] without moving the sequential counter; 0 takes
  // the next argument in order. An index out of range gives null.
  auto take = [&](std::size_t positional) -> const FormatArg* {
    std::size_t idx = positional ? positional - 1 : next++;
    return idx < args.size() ? &args[idx] : nullptr;
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    std::size_t start = i++;
    // A lone '%' at the very end is copied as it is.
    if (i >= fmt.size()) {
      out += '%';
      break;
    }
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    // %[n$][flags][width][.precision][length]conversion
    std::size_t positional = 0;
    {
      std::size_t j = i, n = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') n = n * 10 + static_cast<std::size_t>(fmt[j++] - '0');
      // Digits count as a position only when at least one is present and a '$' follows. Otherwise
      // i stays put and the digits are read again as a width: "%2$d" takes the second argument,
      // while "%5d" has width 5.
      if (j < fmt.size() && fmt[j] == '$' && j > i) {
        positional = n;
        i = j + 1;
      }
    }
    std::string flags;
    while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos) flags += fmt[i++];
    int width = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      auto a = take(0);
      width = a ? static_cast<int>(a->asInt()) : 0;
      // A negative '*' width left-justifies, as printf does: -6 becomes the '-' flag with width 6.
      if (width < 0) {
        flags += '-';
        width = -width;
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        auto a = take(0);
        // A '*' width or precision always takes the next sequential argument, even in a directive
        // that names a position.
        precision = a ? static_cast<int>(a->asInt()) : 0;
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') precision = precision * 10 + (fmt[i++] - '0');
      }
    }
    while (i < fmt.size() && std::string_view("hlqjztL").find(fmt[i]) != std::string_view::npos) ++i;
    // A directive cut off by the end of the format is copied verbatim from its '%'.
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i];
    // The grouping flag is left out of the spec handed to snprintf.
    flags.erase(std::remove(flags.begin(), flags.end(), '\''), flags.end());
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    bool left = flags.find('-') != std::string::npos;
    const FormatArg* arg = nullptr;
    char buf[512];
    switch (conv) {
      case '@':
        arg = take(positional);
        out += pad(arg ? arg->asDescription() : "(null)", width, left);
        break;
      case 's': {
        arg = take(positional);
        std::string s = arg ? arg->asText() : "(null)";
        // Precision limits the byte length: "%.3s" of "hello" gives "hel".
        if (precision >= 0 && static_cast<std::size_t>(precision) < s.size()) s.resize(static_cast<std::size_t>(precision));
        out += pad(s, width, left);
        break;
      }
      case 'd':
      case 'i':
        arg = take(positional);
        // Length modifiers were skipped and every integer is widened to long long, so "%hd" of
        // 70000 prints 70000.
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(arg ? arg->asInt() : 0));
        out += buf;
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        arg = take(positional);
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), static_cast<unsigned long long>(arg ? arg->asUInt() : 0));
        out += buf;
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        arg = take(positional);
        double d = arg ? arg->asDouble() : 0;
        int n = std::snprintf(buf, sizeof buf, (spec + conv).c_str(), d);
        // A result of 512 or more characters, such as "%f" of 1e300, is printed again into a
        // buffer of exactly that size.
        if (n >= static_cast<int>(sizeof buf)) {
          std::string big(static_cast<std::size_t>(n) + 1, '\0');
          std::snprintf(big.data(), big.size(), (spec + conv).c_str(), d);
          big.resize(static_cast<std::size_t>(n));
          out += big;
        } else {
          out += buf;
        }
        break;
      }
      case 'c':
      case 'C': {
        arg = take(positional);
        std::string ch;
        // The value is written as a code point in UTF-8, e.g. 0xE9 becomes two bytes, and is then
        // padded like text.
        appendUTF8(ch, static_cast<char32_t>(arg ? arg->asUInt() : 0));
        out += pad(ch, width, left);
        break;
      }
      case 'p':
        arg = take(positional);
        // %p ignores flags and precision; only the width applies, through pad.
        std::snprintf(buf, sizeof buf, "%p", arg ? arg->asPointer() : nullptr);
        out += pad(buf, width, left);
        break;
      default:
        // An unknown conversion is copied verbatim and takes no argument, e.g. "%k" stays "%k".
        out.append(fmt.substr(start, i - start + 1));
    }
  }
  return out;
}

}  // namespace ns
