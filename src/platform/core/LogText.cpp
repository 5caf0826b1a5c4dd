#include "platform/core/LogText.h"

#include <algorithm>
#include <cstdio>

namespace ns {

namespace {
// The length of the UTF-8 sequence at `at` and its code point, or 0 when it is not one.
std::size_t decode(std::string_view s, std::size_t at, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(at);
  std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || at + n > s.size()) return 0;
  cp = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

std::string logEntryText(std::string_view message, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(message.size(), maxBytes) + kLogCutMarker.size());
  char escape[16];
  for (std::size_t at = 0; at < message.size();) {
    auto b = static_cast<unsigned char>(message[at]);
    std::string_view piece = message.substr(at, 1);
    std::size_t used = 1;
    if (b == '\n') {
      piece = "\\n";
    } else if (b == '\r') {
      piece = "\\r";
    } else if (b == '\t') {
      piece = "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      piece = escape;
    } else if (b >= 0x80) {
      char32_t cp = 0;
      used = decode(message, at, cp);
      if (used == 0) {
        used = 1;
        std::snprintf(escape, sizeof escape, "\\x%02x", b);
        piece = escape;
      } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
        piece = escape;
      } else {
        piece = message.substr(at, used);
      }
    }
    if (out.size() + piece.size() > maxBytes) {
      out += kLogCutMarker;
      return out;
    }
    out += piece;
    at += used;
  }
  return out;
}

}  // namespace ns
