// Percent-encoding of text for URLs: the character sets that say what may stand unescaped in
// each part of a URL, the modern allowed-characters escaping and unescaping, and the legacy
// escaping calls that work in a chosen text encoding (the system still uses them, some with
// non-UTF-8 encodings).
#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// Text encodings, with the platform's numbering (the CF-only ones carry the 0x80000000 mark).
using StringEncoding = unsigned long;
inline constexpr StringEncoding NSASCIIStringEncoding = 1;
inline constexpr StringEncoding NSUTF8StringEncoding = 4;
inline constexpr StringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr StringEncoding NSShiftJISStringEncoding = 8;
inline constexpr StringEncoding NSISOLatin2StringEncoding = 9;
inline constexpr StringEncoding NSWindowsCP1252StringEncoding = 12;

// Core-foundation encoding numbers and their conversion to the numbering above.
using CFStringEncoding = unsigned int;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFStringEncoding kCFStringEncodingGBK_95 = 0x0631;
inline constexpr CFStringEncoding kCFStringEncodingGB_18030_2000 = 0x0632;
inline constexpr CFStringEncoding kCFStringEncodingBig5 = 0x0A03;
StringEncoding CFStringConvertEncodingToNSStringEncoding(CFStringEncoding encoding);
// The encoding an IANA character set name ("utf-8", "ISO-8859-1", "gbk" ...) stands for, or
// 0 when it is not known.
StringEncoding encodingForIANACharSetName(std::string_view name);

// The text in `encoding` (bytes), or nullopt when a character cannot be represented or the
// encoding is unknown. Input is UTF-8.
std::optional<std::string> encodeText(std::string_view utf8, StringEncoding encoding);
// UTF-8 text from bytes in `encoding`, or nullopt when the bytes are not valid in it.
std::optional<std::string> decodeText(std::string_view bytes, StringEncoding encoding);

// An immutable set of Unicode scalar values. ASCII membership is a bit table; beyond ASCII a set
// is either "none", "all", or a predicate (the alphanumerics).
class CharacterSet {
 public:
  // The platform's URL component sets.
  static const CharacterSet& URLUserAllowedCharacterSet();
  static const CharacterSet& URLPasswordAllowedCharacterSet();
  static const CharacterSet& URLHostAllowedCharacterSet();
  static const CharacterSet& URLPathAllowedCharacterSet();
  static const CharacterSet& URLQueryAllowedCharacterSet();
  static const CharacterSet& URLFragmentAllowedCharacterSet();
  // Unicode letters, marks and digits (not only ASCII).
  static const CharacterSet& alphanumericCharacterSet();
  static CharacterSet characterSetWithCharactersInString(std::string_view utf8);

  bool characterIsMember(char32_t c) const;
  CharacterSet invertedSet() const;
  CharacterSet unionWith(const CharacterSet& other) const;
  // The set without the characters of `utf8`.
  CharacterSet removingCharactersInString(std::string_view utf8) const;
  CharacterSet addingCharactersInString(std::string_view utf8) const;

 private:
  CharacterSet() = default;
  std::bitset<128> ascii_;
  // Membership above U+007F.
  std::function<bool(char32_t)> beyond_;
  std::shared_ptr<const std::u32string> extra_;  // explicit non-ASCII members
  bool inverted_ = false;
};

// Every character outside `allowed` becomes the percent-escaped bytes of its UTF-8 form, two
// upper-case hexadecimal digits per byte. nullopt when the text is not valid UTF-8.
std::optional<std::string> stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text,
                                                                              const CharacterSet& allowed);
// Replaces every "%XX" with its byte; nullopt when a "%" is not followed by two hexadecimal digits
// or the result is not valid UTF-8.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text);

// The legacy form: characters that may not stand in a URL are escaped as the bytes of the text in
// `encoding`; the URL-legal characters "!$&'()*+,-./:;=?@_~#", letters and digits stay. nullopt
// when the text cannot be represented in the encoding.
std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view text, StringEncoding encoding);
// Decodes "%XX" escapes and reads the bytes in `encoding`; nullopt when that fails.
std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view text,
                                                                        StringEncoding encoding);

// The core escaping call with both adjustments: a character is escaped when it is not URL-legal
// (as above) and not listed in `legalCharactersToLeaveUnescaped`, or when it is listed in
// `legalURLCharactersToBeEscaped`. Escaped bytes are those of the text in `encoding`.
std::optional<std::string> CFURLCreateStringByAddingPercentEscapes(std::string_view text,
                                                                   std::string_view legalCharactersToLeaveUnescaped,
                                                                   std::string_view legalURLCharactersToBeEscaped,
                                                                   StringEncoding encoding);

// Decodes UTF-8 one scalar at a time; returns false at the end or on malformed input.
bool nextScalar(std::string_view text, std::size_t& index, char32_t& scalar, bool& malformed);

}  // namespace ns
