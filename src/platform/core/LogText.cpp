/*
 * Escapes and caps one log entry by walking the message a byte at a time, or a whole UTF-8
 * character at a time through utf8::decodeAt, and appending each piece whole.
 */
#include "platform/core/LogText.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Utf8.h"

namespace ns {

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
      // An invalid step always takes one byte, so a bad lead byte is escaped alone and the walk
      // resumes at the very next byte.
      utf8::Step step = utf8::decodeAt(message, at);
      char32_t cp = step.codePoint;
      used = step.length;
      if (!step.valid) {
        std::snprintf(escape, sizeof escape, "\\x%02x", b);
        piece = escape;
      } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
        piece = escape;
      } else {
        piece = message.substr(at, used);
      }
    }
    // A piece that would pass maxBytes is dropped whole and the marker follows, so an escape or
    // character is never split: maxBytes 4 and "abcde" give "abcd [cut]", longer than the cap by
    // the marker.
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
