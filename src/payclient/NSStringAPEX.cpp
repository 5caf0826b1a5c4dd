/*
 * Implements the client's stateless text helpers: random identifiers, percent encoding and
 * decoding, bounded JSON reading, and the split and replace routines that parseOrder is built on.
 * Each function works on its arguments alone.
 */
#include "payclient/NSStringAPEX.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Uuid.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/PercentEncoding.h"

std::string NSStringAPEX::randomNumWithCount(std::size_t count) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text(count, '0');
  // Each character is drawn on its own. randomUniform(36) must stay within 0..35, since the 37th
  // byte of kAlphabet is the terminator.
  for (char& c : text) c = kAlphabet[ns::randomUniform(36)];
  return text;
}

std::optional<std::string> NSStringAPEX::textOf(const ns::Value& value) { return ns::answerText(value); }

ns::Value NSStringAPEX::objectWithString(const std::optional<std::string>& text) {
  if (!text) return ns::Value();
  return ns::boundedJSONObject(*text, ns::NSJSONReadingMutableContainers);
}

std::string NSStringAPEX::urlStrWithUnencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are read unsigned, so each byte of a multi-byte UTF-8 character is escaped on its own:
  // "é" (C3 A9) becomes "%C3%A9", and a space becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Example: a="1"&b=&d=x=y gives a:1 and d:x, while b has an empty value and is skipped.
ns::Dictionary NSStringAPEX::parseOrder(std::string_view order) {
  ns::Dictionary result;
  for (const std::string& part : split(order, "&")) {
    auto pieces = split(part, "=");
    if (pieces.size() < 2) continue;
    std::string value = replaceAll(pieces[1], "\"", "");
    if (!pieces[0].empty() && !value.empty()) result.setObject(value, pieces[0]);
  }
  return result;
}

// An empty separator would never advance, so the whole text comes back as one piece. An empty text
// gives one empty piece.
std::vector<std::string> NSStringAPEX::split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// Scanning resumes after each match in the original text, so inserted text is never rescanned:
// replacing "a" with "aa" in "aa" gives "aaaa".
std::string NSStringAPEX::replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(from, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string NSStringAPEX::lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  return text;
}

std::optional<std::string> NSStringAPEX::decode(std::string_view text) { return ns::stringByRemovingPercentEncoding(text); }
