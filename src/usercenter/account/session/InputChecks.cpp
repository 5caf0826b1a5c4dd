/*
 * Implements the input checks with ICU. Each pattern is compiled once, on first use, into a
 * WholeTextPattern that must match the whole text within a step limit. Trimming walks the UTF-8
 * text scalar by scalar, so only whole space or newline characters are cut. A pattern that fails
 * to compile matches nothing, so its check answers false.
 */
#include "usercenter/account/session/InputChecks.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/foundation/PercentEncoding.h"

namespace {

// Tab plus the Unicode space separators, including no-break and ideographic spaces; line breaks
// are not counted here.
bool isSpaceOrTab(char32_t c) {
  return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

template <class Predicate>
std::string trim(std::string_view text, Predicate trimmed) {
  // Scalar boundaries of the text, so multi-byte spaces are trimmed whole.
  std::vector<std::pair<std::size_t, char32_t>> scalars;
  std::size_t index = 0;
  while (index < text.size()) {
    std::size_t start = index;
    char32_t scalar = 0;
    bool malformed = false;
    if (!ns::nextScalar(text, index, scalar, malformed)) break;
    // A malformed sequence is kept as U+FFFD, which neither predicate trims, so trimming stops at
    // it.
    scalars.emplace_back(start, malformed ? 0xFFFD : scalar);
  }
  std::size_t first = 0;
  while (first < scalars.size() && trimmed(scalars[first].second)) ++first;
  std::size_t last = scalars.size();
  while (last > first && trimmed(scalars[last - 1].second)) --last;
  if (first == last) return "";
  std::size_t begin = scalars[first].first;
  // In " ␣ab␣" (two spaces, "ab", a space) the scalars start at bytes 0 to 4, first is 2 and last
  // is 4, so bytes 2 to 4 give "ab". With nothing trimmed at the end, the end is the text's end.
  std::size_t end = last < scalars.size() ? scalars[last].first : text.size();
  return std::string(text.substr(begin, end - begin));
}

// A compiled pattern matched against whole texts, with a step limit so a hostile text cannot
// keep a thread busy.
class WholeTextPattern {
 public:
  explicit WholeTextPattern(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parse, status));
    if (U_FAILURE(status)) pattern_.reset();
  }
  bool matches(std::string_view text) const {
    if (!pattern_) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return false;
    matcher->setTimeLimit(kTimeLimit, status);
    // matches() needs the whole input to match, so the unanchored email pattern still cannot match
    // part of a text. An exceeded time limit leaves a failing status, which gives false.
    bool result = matcher->matches(status);
    return U_SUCCESS(status) && result;
  }

 private:
  // In the engine's own steps (millions of match steps each).
  static constexpr int32_t kTimeLimit = 50;
  std::unique_ptr<icu::RegexPattern> pattern_;
};

const std::vector<WholeTextPattern>& phonePatterns() {
  // Built on the first call as a function-local static and never destroyed.
  static const core::NoDestructor<std::vector<WholeTextPattern>> patterns([] {
    std::vector<WholeTextPattern> list;
    list.emplace_back("^1(3[0-9]|5[0-35-9]|8[025-9])\\d{8}$");
    list.emplace_back("^0(10|2[0-5789]|\\d{3})\\d{7,8}$");
    list.emplace_back("^1((33|53|8[09])[0-9]|349)\\d{7}$");
    list.emplace_back("^1(3[0-2]|5[256]|8[56])\\d{8}$");
    list.emplace_back("^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\\d)\\d{7}$");
    return list;
  }());
  return *patterns;
}

const WholeTextPattern& emailPattern() {
  static const core::NoDestructor<WholeTextPattern> pattern(
      "(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*|\"(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f"
      "\\x21\\x23-\\x5b\\x5d-\\x7f]|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])*\")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?"
      "\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4]"
      "[0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21-\\x5a\\x53-\\x7f]|\\\\"
      "[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])+)\\])");
  return *pattern;
}

const WholeTextPattern& weakPasswordPattern() {
  // Two lookaheads ask for a digit and a letter anywhere, then 6 to 20 characters that are not
  // line breaks. "abc123" passes, while "abcdef" and "a1b2c" fail.
  static const core::NoDestructor<WholeTextPattern> pattern("^(?=.*\\d.*)(?=.*[a-zA-Z].*).{6,20}$");
  return *pattern;
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower();
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool InputChecks::isEmptyOrWhitespace(const std::optional<std::string>& text) {
  // An absent text counts as blank. A text of only line breaks does not, because this trim keeps
  // them.
  return !text || trimmedWhitespaceString(*text).empty();
}

std::string InputChecks::trimmedWhitespaceString(std::string_view text) { return trim(text, isSpaceOrTab); }

std::string InputChecks::trimmedWhitespaceAndNewlineString(std::string_view text) {
  return trim(text, [](char32_t c) { return isSpaceOrTab(c) || isNewline(c); });
}

bool InputChecks::isTelephone(std::string_view text) {
  // The patterns are tried in order, and the first match answers true.
  for (const auto& pattern : phonePatterns())
    if (pattern.matches(text)) return true;
  return false;
}

bool InputChecks::isEmail(std::string_view text) { return emailPattern().matches(lowercased(text)); }

bool InputChecks::isWeakPswd(std::string_view text) { return weakPasswordPattern().matches(text); }

bool InputChecks::isNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  // Only the character set is checked, so "1.2.3" and "." pass, while "-1" and "1e5" fail.
  return text->find_first_not_of("0123456789.") == std::string::npos;
}
