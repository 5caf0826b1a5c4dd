/*
 * Text helpers for the model mapping. The case helpers decode the text into Unicode scalars, map
 * each one through ICU's one-to-one case mapping and re-encode the result as UTF-8. The integer
 * test and the underscore split work on raw bytes, and kv_url escapes the text before handing it
 * to the platform's URL parser.
 */
#include "net/keyvalue/NSStringZQExtension.h"

#include <unicode/uchar.h>

#include <vector>

#include "platform/core/Utf16.h"
#include "platform/foundation/PercentEncoding.h"

namespace {

// The text's Unicode scalars; malformed bytes become U+FFFD.
std::vector<char32_t> scalars(std::string_view text) {
  std::string clean = ns::sanitizeUTF8(text);
  std::vector<char32_t> out;
  std::size_t i = 0;
  char32_t c;
  bool malformed = false;
  while (ns::nextScalar(clean, i, c, malformed)) out.push_back(c);
  return out;
}

std::string utf8(const std::vector<char32_t>& s) {
  std::string out;
  for (char32_t c : s) ns::appendUTF8(out, c);
  return out;
}

// Each scalar maps to exactly one scalar, so mappings that change length are not applied; for
// example, upper-casing German sharp s leaves it as it is.
char32_t lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t upper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string kv_underlineFromCamel(std::string_view text) {
  if (text.empty()) return std::string(text);
  std::vector<char32_t> out;
  for (char32_t c : scalars(text)) {
    char32_t l = lower(c);
    // Digits and '_' have no lower-case form and pass through unchanged, so "ID2x" gives "_i_d2x".
    if (l != c) out.push_back(U'_');
    out.push_back(l);
  }
  return utf8(out);
}

std::string kv_camelFromUnderline(std::string_view text) {
  if (text.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    // The split is on the byte '_', which cannot occur inside a well-formed multi-byte UTF-8
    // character.
    std::size_t bar = text.find('_', start);
    std::string_view piece = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (first) out += piece;
    else if (!piece.empty()) out += kv_firstCharUpper(piece);
    first = false;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string kv_firstCharLower(std::string_view text) {
  if (text.empty()) return std::string(text);
  std::vector<char32_t> s = scalars(text);
  s[0] = lower(s[0]);
  return utf8(s);
}

std::string kv_firstCharUpper(std::string_view text) {
  if (text.empty()) return std::string(text);
  std::vector<char32_t> s = scalars(text);
  s[0] = upper(s[0]);
  return utf8(s);
}

bool kv_isPureInt(std::string_view text) {
  std::size_t i = 0, n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  while (n > i && isBlank(text[n - 1])) --n;
  // A lone sign, or text that is all blanks, leaves nothing to check and is rejected just below.
  // No range limit applies, so twenty digits still count as an integer.
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= n) return false;
  for (; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

ns::URLRef kv_url(std::string_view text) {
  std::optional<std::string> escaped =
      ns::CFURLCreateStringByAddingPercentEscapes(text, "!$&'()*+,-./:;=?@_~%#[]", "", ns::NSUTF8StringEncoding);
  if (!escaped) return nullptr;
  return ns::URL::URLWithString(*escaped);
}
