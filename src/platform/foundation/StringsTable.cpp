/*
 * Parses a strings table from bytes into a Dictionary of string keys to string values. parse()
 * sniffs the bytes: a binary or XML property list goes to PropertyListSerialization, keeping only
 * string pairs. Anything else is decoded to UTF-16 by byte-order mark, by a zero-byte guess or as
 * UTF-8, then read by TextParser. TextParser walks the text with one cursor: skipSpace consumes
 * whitespace and comments, readString reads quoted or bare tokens, and run assembles `key =
 * value;` entries. The first failure records a message with its line and stops the loop; parse()
 * wraps that message in a Cocoa-domain error with code kParseErrorCode.
 */
#include "platform/foundation/StringsTable.h"

#include <cstring>

#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/PropertyList.h"

namespace ns {

namespace {

constexpr long kParseErrorCode = 3840;

class TextParser {
 public:
  explicit TextParser(std::u16string_view text) : s_(text) {}

  // The whole table may sit inside one pair of braces, after which only space and comments may
  // follow. `"a" = "b"; c;` gives {a: "b", c: "c"}. Empty or all-comment text gives an empty
  // table.
  std::optional<Dictionary> run(std::string* reason) {
    Dictionary table;
    skipSpace();
    bool braced = false;
    if (peek() == u'{') {
      braced = true;
      ++i_;
    }
    for (;;) {
      skipSpace();
      // Checked after skipSpace because an unterminated comment fails there and leaves the cursor
      // at the end.
      if (failed_) break;
      if (atEnd()) {
        if (braced) fail("missing closing brace");
        break;
      }
      if (braced && peek() == u'}') {
        ++i_;
        skipSpace();
        if (!atEnd()) fail("unexpected text after closing brace");
        break;
      }
      auto key = readString();
      // readString has already recorded why it failed, so the loop just stops.
      if (!key) break;
      skipSpace();
      std::u16string value;
      if (peek() == u'=') {
        ++i_;
        skipSpace();
        auto v = readString();
        if (!v) break;
        value = std::move(*v);
        skipSpace();
      } else {
        // `"key";` alone maps the key to itself.
        value = *key;
      }
      if (peek() != u';') {
        fail("missing semicolon");
        break;
      }
      ++i_;
      table.setValue(Value(fromUTF16(value)), Value(fromUTF16(*key)));
    }
    if (failed_) {
      if (reason) *reason = reason_;
      return std::nullopt;
    }
    return table;
  }

 private:
  bool atEnd() const { return i_ >= s_.size(); }
  char16_t peek() const { return atEnd() ? 0 : s_[i_]; }

  // Only the first failure is kept, so a later error cannot overwrite the message that names the
  // real cause.
  void fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    reason_ = format("%@ at line %ld", what, static_cast<long>(line()));
  }

  std::size_t line() const {
    std::size_t n = 1;
    for (std::size_t k = 0; k < i_ && k < s_.size(); ++k)
      if (s_[k] == u'\n') ++n;
    return n;
  }

  void skipSpace() {
    while (!atEnd()) {
      char16_t c = s_[i_];
      // The byte-order mark and the Unicode line and paragraph separators count as space, so a
      // marked text parses like an unmarked one.
      if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0xFEFF ||
          c == 0x2028 || c == 0x2029) {
        ++i_;
      } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'*') {
        auto end = s_.find(u"*/", i_ + 2);
        if (end == std::u16string_view::npos) {
          fail("unterminated comment");
          i_ = s_.size();
          return;
        }
        i_ = end + 2;
      } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'/') {
        while (!atEnd() && s_[i_] != u'\n' && s_[i_] != u'\r') ++i_;
      } else {
        return;
      }
    }
  }

  // Bare tokens allow `key = value;` without quotes; a character outside this set, such as "@",
  // fails with "unexpected character".
  static bool isUnquoted(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
  }

  static int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  std::optional<std::u16string> readString() {
    if (atEnd()) {
      fail("unexpected end of text");
      return std::nullopt;
    }
    char16_t c = peek();
    if (c == u'"' || c == u'\'') return readQuoted(c);
    if (isUnquoted(c)) {
      std::size_t start = i_;
      while (!atEnd() && isUnquoted(s_[i_])) ++i_;
      return std::u16string(s_.substr(start, i_ - start));
    }
    fail("unexpected character");
    return std::nullopt;
  }

  // Either quote character may open a string, and only the same character closes it, so the other
  // one is taken literally inside.
  std::optional<std::u16string> readQuoted(char16_t quote) {
    ++i_;
    std::u16string out;
    for (;;) {
      if (atEnd()) {
        fail("unterminated string");
        return std::nullopt;
      }
      char16_t c = s_[i_++];
      if (c == quote) return out;
      if (c != u'\\') {
        out.push_back(c);
        continue;
      }
      if (atEnd()) {
        fail("unterminated string");
        return std::nullopt;
      }
      char16_t e = s_[i_++];
      switch (e) {
        case u'a': out.push_back(u'\a'); break;
        case u'b': out.push_back(u'\b'); break;
        case u'f': out.push_back(u'\f'); break;
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        case u'v': out.push_back(u'\v'); break;
        case u'U':
        case u'u': {
          // Up to four hex digits: one UTF-16 code unit (a pair is written as two escapes).
          unsigned v = 0;
          int digits = 0;
          while (digits < 4 && !atEnd() && hexValue(s_[i_]) >= 0) {
            v = v * 16 + static_cast<unsigned>(hexValue(s_[i_++]));
            ++digits;
          }
          if (digits == 0) {
            out.push_back(e);
          } else {
            out.push_back(static_cast<char16_t>(v));
          }
          break;
        }
        default:
          if (e >= u'0' && e <= u'7') {
            // Up to three octal digits.
            unsigned v = e - u'0';
            int digits = 1;
            while (digits < 3 && !atEnd() && s_[i_] >= u'0' && s_[i_] <= u'7') {
              v = v * 8 + (s_[i_++] - u'0');
              ++digits;
            }
            // "\101" gives 65 ("A"); "\777" is 511, masked to 0xFF.
            out.push_back(static_cast<char16_t>(v & 0xFF));
          } else {
            out.push_back(e);  // \" \' \\ and any other character stand for themselves
          }
      }
    }
  }

  std::u16string_view s_;
  std::size_t i_ = 0;
  bool failed_ = false;
  std::string reason_;
};

// A trailing odd byte is dropped. Callers pass start 2 only after finding a two-byte mark, so the
// size never falls below start.
std::u16string decodeUTF16(const Bytes& b, std::size_t start, bool bigEndian) {
  std::u16string out;
  out.reserve((b.size() - start) / 2);
  for (std::size_t k = start; k + 1 < b.size(); k += 2) {
    char16_t u = bigEndian ? static_cast<char16_t>((b[k] << 8) | b[k + 1]) : static_cast<char16_t>(b[k] | (b[k + 1] << 8));
    out.push_back(u);
  }
  return out;
}

bool startsWith(const Bytes& b, std::size_t at, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  // The length check comes first, so memcmp never reads past the end of the buffer.
  return b.size() >= at + n && std::memcmp(b.data() + at, prefix, n) == 0;
}

ErrorRef parseError(const std::string& reason) {
  return Error::make(NSCocoaErrorDomain, kParseErrorCode,
                     Dictionary{{NSDebugDescriptionErrorKey, reason},
                                {NSLocalizedDescriptionKey, std::string("The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format.")}});
}

}  // namespace

std::optional<Dictionary> StringsTable::parseText(std::u16string_view text, std::string* reason) {
  return TextParser(text).run(reason);
}

std::optional<Dictionary> StringsTable::parse(const Bytes& bytes, ErrorRef* error) {
  // Property-list forms first: binary, then XML (which may itself be UTF-16 with a mark, but
  // tables written by tools are UTF-8).
  std::size_t skip = startsWith(bytes, 0, "\xEF\xBB\xBF") ? 3 : 0;
  // "bplist" is recognized only at byte 0. XML detection skips a UTF-8 mark and ASCII whitespace
  // first.
  bool plistForm = startsWith(bytes, 0, "bplist");
  if (!plistForm) {
    std::size_t k = skip;
    while (k < bytes.size() && (bytes[k] == ' ' || bytes[k] == '\n' || bytes[k] == '\r' || bytes[k] == '\t')) ++k;
    plistForm = startsWith(bytes, k, "<?xml") || startsWith(bytes, k, "<!DOCTYPE plist") || startsWith(bytes, k, "<plist");
  }
  if (plistForm) {
    ErrorRef plistError;
    // The original bytes, mark included, go to the property-list parser.
    Value v = PropertyListSerialization::propertyListWithData(bytes, NSPropertyListImmutable, nullptr, &plistError);
    auto dict = v.dictionary();
    if (!dict) {
      // A parse failure passes on the parser's own error; a plist that parses to something other
      // than a dictionary gets a format error.
      if (error) *error = plistError ? plistError : parseError("property list is not a dictionary");
      return std::nullopt;
    }
    Dictionary table;
    for (const auto& [k, val] : *dict) {
      // Only string entries are texts; anything else in the table is ignored.
      if (k.isString() && val.isString()) table.setValue(val, k);
    }
    return table;
  }

  std::u16string text;
  if (startsWith(bytes, 0, "\xFF\xFE")) {
    text = decodeUTF16(bytes, 2, false);
  } else if (startsWith(bytes, 0, "\xFE\xFF")) {
    text = decodeUTF16(bytes, 2, true);
  } else if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0) {
    text = decodeUTF16(bytes, 0, true);  // UTF-16 without a mark, big-endian
  } else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
    text = decodeUTF16(bytes, 0, false);  // UTF-16 without a mark, little-endian
  } else {
    // Only the UTF-8 branch skips the UTF-8 mark; empty input reaches here and parses to an empty
    // table.
    std::string_view utf8(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
    text = toUTF16(utf8);
  }
  std::string reason;
  auto table = parseText(text, &reason);
  // The parser's line-numbered reason becomes the error's debug description.
  if (!table && error) *error = parseError(reason);
  return table;
}

}  // namespace ns
