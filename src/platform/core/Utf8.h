// The one UTF-8 reader of the platform. Every place that walks UTF-8 text (logs, UTF-16
// conversion, JSON, percent-encoding, text layout) reads it through here, so they all agree on
// what is a character and what is not: overlong forms, encoded surrogates, values past U+10FFFF,
// the bytes C0, C1 and F5-FF, stray continuation bytes and sequences cut short by the end of the
// text are never characters. What a caller does with a byte that is not (replace, escape, refuse)
// is its own policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ns::utf8 {

// One step through a text: a code point and the bytes it took, or an invalid sequence, which
// always takes exactly one byte so a reader resumes at the very next byte.
struct Step {
  char32_t codePoint = 0;
  std::uint8_t length = 1;
  bool valid = false;
};

namespace detail {
// The bounds of the second byte after each lead byte; the third and fourth are always 80-BF.
// Narrower second-byte bounds are what refuse overlongs (E0, F0), surrogates (ED) and values
// past U+10FFFF (F4).
struct LeadInfo {
  std::uint8_t length;  // 0: not a lead byte
  std::uint8_t low;
  std::uint8_t high;
};
constexpr LeadInfo leadInfo(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};  // continuation bytes, C0, C1, F5-FF
}
}  // namespace detail

// The code point that starts at text[at] (at < text.size()).
inline Step decodeAt(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t avail = text.size() - at;
  const unsigned char b = p[0];
  if (b < 0x80) return {b, 1, true};
  const detail::LeadInfo lead = detail::leadInfo(b);
  if (lead.length == 0 || avail < lead.length || p[1] < lead.low || p[1] > lead.high) return {};
  char32_t cp = b & (0x7F >> lead.length);
  cp = (cp << 6) | (p[1] & 0x3F);
  for (std::size_t i = 2; i < lead.length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return {cp, lead.length, true};
}

// Where the step that ends at `end` (0 < end <= text.size(), a step boundary) began, as a
// reader going forward from the start would have stepped: lets a reader walk back without
// reading the text before it.
std::size_t startBefore(std::string_view text, std::size_t end);

// The UTF-16 code units a code point takes.
inline std::size_t utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// The longest start of `text` that is at most maxBytes long and does not end inside a
// character (a byte that is not part of a character counts as one).
std::string_view prefixWithin(std::string_view text, std::size_t maxBytes);

}  // namespace ns::utf8
