// Strings are UTF-8 in memory, but the system counts lengths and ranges in UTF-16 code units as
// the phone's string class does; these helpers convert and slice without splitting a pair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
  bool operator==(const Range&) const = default;
};

// Decodes UTF-8; malformed sequences become U+FFFD each.
std::u16string toUTF16(std::string_view utf8);
// Encodes UTF-16; an unpaired surrogate becomes U+FFFD.
std::string fromUTF16(std::u16string_view utf16);
std::size_t utf16Length(std::string_view utf8);
bool isValidUTF8(std::string_view bytes);
// Replaces every malformed sequence with U+FFFD.
std::string sanitizeUTF8(std::string_view bytes);

// The substring at a UTF-16 range, clamped to the text; a boundary inside a surrogate pair
// moves outward so the pair stays whole.
std::string substringUTF16(std::string_view utf8, std::size_t location, std::size_t length);
std::string substringFromUTF16(std::string_view utf8, std::size_t location);
std::string substringToUTF16(std::string_view utf8, std::size_t location);
// UTF-16 range of the first occurrence of needle, location NotFound when absent.
Range rangeOfString(std::string_view haystack, std::string_view needle);

// Appends the UTF-8 form of a code point (U+FFFD for invalid ones).
void appendUTF8(std::string& out, char32_t codePoint);

}  // namespace ns
