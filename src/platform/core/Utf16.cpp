/*
 * Converts and measures UTF-8 text in UTF-16 code units. Every walk goes through decodeOne, which
 * takes utf8::decodeAt's step and turns an invalid byte into U+FFFD. As a result, lengths,
 * conversions, offsets and sanitizing all count a malformed byte as one unit. byteOffset maps a
 * unit index back to a byte offset for the substring helpers.
 */
#include "platform/core/Utf16.h"

#include "platform/core/Utf8.h"

namespace ns {

namespace {

// Decodes one code point at s[i]; advances i; returns U+FFFD (and advances one byte) on error.
char32_t decodeOne(std::string_view s, std::size_t& i, bool* ok = nullptr) {
  utf8::Step step = utf8::decodeAt(s, i);
  i += step.length;
  if (step.valid) return step.codePoint;
  if (ok) *ok = false;
  return char32_t(0xFFFD);
}

}  // namespace

void appendUTF8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD; fromUTF16 relies
  // on this for unpaired surrogates.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string toUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = decodeOne(s, i);
    // A supplementary code point splits into a pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high surrogate directly followed by a low one combines; any other unit goes to
    // appendUTF8 alone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    appendUTF8(out, c);
  }
  return out;
}

std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0, i = 0;
  while (i < s.size()) n += decodeOne(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

bool isValidUTF8(std::string_view s) {
  bool ok = true;
  std::size_t i = 0;
  while (i < s.size() && ok) decodeOne(s, i, &ok);
  return ok;
}

std::string sanitizeUTF8(std::string_view s) {
  if (isValidUTF8(s)) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) appendUTF8(out, decodeOne(s, i));
  return out;
}

namespace {
// Byte offset of UTF-16 unit index `unit`; a position inside a pair rounds down (start) or up (end).
std::size_t byteOffset(std::string_view s, std::size_t unit, bool roundUp) {
  std::size_t units = 0, i = 0;
  while (i < s.size() && units < unit) {
    std::size_t before = i;
    char32_t cp = decodeOne(s, i);
    std::size_t w = cp >= 0x10000 ? 2 : 1;
    // A unit index inside a pair rounds to the pair's start or end: for a four-byte emoji and unit
    // 1, a start rounds to byte 0 and an end to byte 4.
    if (units + w > unit) return roundUp ? i : before;
    units += w;
  }
  return i;
}
}  // namespace

std::string substringUTF16(std::string_view s, std::size_t location, std::size_t length) {
  std::size_t b = byteOffset(s, location, false);
  // location + length is capped at the largest size_t, so a huge length reaches the text's end
  // instead of wrapping around.
  std::size_t endUnit = length > static_cast<std::size_t>(-1) - location ? static_cast<std::size_t>(-1) : location + length;
  std::size_t e = byteOffset(s, endUnit, true);
  if (e < b) e = b;
  return std::string(s.substr(b, e - b));
}
std::string substringFromUTF16(std::string_view s, std::size_t location) {
  return std::string(s.substr(byteOffset(s, location, false)));
}
std::string substringToUTF16(std::string_view s, std::size_t location) {
  return std::string(s.substr(0, byteOffset(s, location, true)));
}

Range rangeOfString(std::string_view h, std::string_view n) {
  if (n.empty()) return {Range::NotFound, 0};
  auto pos = h.find(n);
  if (pos == std::string_view::npos) return {Range::NotFound, 0};
  // The match is found by bytes, then its start and length are recounted in UTF-16 units.
  return {utf16Length(h.substr(0, pos)), utf16Length(n)};
}

}  // namespace ns
