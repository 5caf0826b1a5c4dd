/*
 * Text and colour conversions behind the property boxing. Insets print and parse as four numbers
 * in brace text. Colours are read from colour objects, hex text, a fixed table of names,
 * dictionaries of components or arrays. Input that cannot be read gives null rather than a default
 * colour.
 */
#include "platform/ui/RuntimeSupport.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/core/Format.h"

namespace ui::detail {

std::string stringFromInsets(const EdgeInsets& e) {
  // %.17g prints enough digits that parsing the text back yields the same doubles.
  return ns::format("{%.17g, %.17g, %.17g, %.17g}", e.top, e.left, e.bottom, e.right);
}

// Reads up to four numbers in the order top, left, bottom, right, skipping every other character;
// missing ones stay 0, e.g. "{1, 2}" gives top 1, left 2, bottom 0, right 0.
EdgeInsets insetsFromString(const std::string& text) {
  double v[4] = {0, 0, 0, 0};
  int n = 0;
  const char* p = text.c_str();
  while (*p && n < 4) {
    if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
      char* end = nullptr;
      v[n++] = std::strtod(p, &end);
      // A lone sign or dot that strtod cannot read is stepped over one character at a time, so the
      // loop always advances.
      if (end == p) ++p;
      else p = end;
    } else {
      ++p;
    }
  }
  return {v[0], v[1], v[2], v[3]};
}

namespace {
// Value of one hex digit in either case, or -1 for anything else.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The caller has checked the leading '#'; every character after it must be hex or the result is
// null, so a bare "#" gives null through its zero length.
ColorRef fromHex(const std::string& s) {
  std::string h = s.substr(1);
  for (char c : h)
    if (hexDigit(c) < 0) return nullptr;
  auto byte = [&](std::size_t i) { return (hexDigit(h[i]) * 16 + hexDigit(h[i + 1])) / 255.0; };
  if (h.size() == 3)
    return Color::colorWithRed(hexDigit(h[0]) / 15.0, hexDigit(h[1]) / 15.0, hexDigit(h[2]) / 15.0, 1);
  // Six or eight digits scale each pair by 255, and the fourth pair of eight is alpha; any other
  // length gives null.
  if (h.size() == 6) return Color::colorWithRed(byte(0), byte(2), byte(4), 1);
  if (h.size() == 8) return Color::colorWithRed(byte(0), byte(2), byte(4), byte(6));
  return nullptr;
}

double num(const ns::Value& v, double fallback) { return v.number() ? v.number()->doubleValue() : fallback; }
}  // namespace

ColorRef colorFromValue(const ns::Value& v) {
  // A colour object is returned as is, without copying.
  if (auto c = std::dynamic_pointer_cast<Color>(v.object())) return c;
  if (v.isString()) {
    std::string s = v.str();
    if (!s.empty() && s[0] == '#') return fromHex(s);
    // Built once and never freed; lookup is exact and case-sensitive, and unknown names give null.
    static const std::map<std::string, cg::Color>& kNamed = *new std::map<std::string, cg::Color>{
        {"clear", cg::Color::gray(0, 0)},       {"black", cg::Color::gray(0, 1)},
        {"white", cg::Color::gray(1, 1)},       {"darkGray", cg::Color::gray(1.0 / 3, 1)},
        {"lightGray", cg::Color::gray(2.0 / 3, 1)}, {"gray", cg::Color::gray(0.5, 1)},
        {"red", cg::Color::rgb(1, 0, 0, 1)},    {"green", cg::Color::rgb(0, 1, 0, 1)},
        {"blue", cg::Color::rgb(0, 0, 1, 1)},   {"cyan", cg::Color::rgb(0, 1, 1, 1)},
        {"yellow", cg::Color::rgb(1, 1, 0, 1)}, {"magenta", cg::Color::rgb(1, 0, 1, 1)},
        {"orange", cg::Color::rgb(1, 0.5, 0, 1)}, {"purple", cg::Color::rgb(0.5, 0, 0.5, 1)},
        {"brown", cg::Color::rgb(0.6, 0.4, 0.2, 1)},
    };
    auto it = kNamed.find(s);
    // Each lookup returns a fresh Color object.
    if (it != kNamed.end()) return std::make_shared<Color>(it->second);
    return nullptr;
  }
  if (auto d = v.dictionary()) {
    ns::Value dv(*d);
    // A "white" key takes priority over red, green and blue; missing or non-number components fall
    // back to 0, and alpha to 1.
    if (!dv["white"].isNil()) return Color::colorWithWhite(num(dv["white"], 0), num(dv["alpha"], 1));
    if (!dv["red"].isNil() || !dv["green"].isNil() || !dv["blue"].isNil())
      return Color::colorWithRed(num(dv["red"], 0), num(dv["green"], 0), num(dv["blue"], 0), num(dv["alpha"], 1));
    return nullptr;
  }
  if (auto a = v.array()) {
    // Two entries mean white and alpha; three or more mean red, green, blue and an optional alpha;
    // shorter arrays fall through to null.
    if (a->count() == 2) return Color::colorWithWhite(num(a->at(0), 0), num(a->at(1), 1));
    if (a->count() >= 3)
      return Color::colorWithRed(num(a->at(0), 0), num(a->at(1), 0), num(a->at(2), 0), a->count() > 3 ? num(a->at(3), 1) : 1);
  }
  return nullptr;
}

}  // namespace ui::detail
