// Base64 text of bytes (RFC 4648) and back: the one codec for property lists, data: addresses,
// Basic authorization and the SDKs' own codecs, which differ only in the options below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace ns {

// The last two characters of the alphabet: "+/" (standard) or "-_" (safe in URLs and file names).
enum class Base64Alphabet { Standard, UrlSafe };

struct Base64Writing {
  Base64Alphabet alphabet = Base64Alphabet::Standard;
  // "=" fills the last group to four characters.
  bool pad = true;
  // Characters per line, CR LF between lines and none after the last; 0 for one line.
  std::size_t lineLength = 0;
};

std::string base64Encoded(std::string_view bytes, Base64Writing writing = {});
inline std::string base64Encoded(const Bytes& bytes, Base64Writing writing = {}) {
  return base64Encoded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), writing);
}

struct Base64Reading {
  Base64Alphabet alphabet = Base64Alphabet::Standard;
  // ASCII blanks (space, tab, line feed, vertical tab, form feed, carriage return) between the
  // characters are skipped.
  bool skipBlanks = true;
  // Further bytes skipped like blanks wherever they stand.
  std::string_view moreBlanks = {};
  // Every byte outside the alphabet (other than "=") is skipped like a blank.
  bool skipOutsideAlphabet = false;
  // The text must be whole four-character groups, the last padded with "=" as needed; otherwise
  // a missing padding is accepted and bits short of a byte at the end are dropped.
  bool requirePadding = false;
  // Padding, where there is any, closes a group of two or three characters to four, and only
  // blanks follow it.
  bool exactPadding = false;
  // The unused bits of a last partial group must be zero, and a lone last character is refused.
  bool canonicalEnd = false;
  // A lone last character (a group that makes no whole byte) is refused, whatever its bits.
  bool refuseLoneCharacter = false;
  // A zero byte ends the text.
  bool endAtZeroByte = false;
};

// Whether the character is one of the alphabet's 64 (padding and blanks are not).
bool isBase64Character(char c, Base64Alphabet alphabet = Base64Alphabet::Standard);

// The bytes the text stands for, or nothing when it breaks a rule of the reading (a character
// outside the alphabet, one of the alphabet after the padding, ...).
std::optional<Bytes> base64Decoded(std::string_view text, Base64Reading reading = {});

enum class Base64Failure {
  None,
  NotBase64,     // a rule of the reading other than canonicalEnd's bits is broken
  NoRoom,        // a character starts a byte past the end of the destination
  LeftoverBits,  // the text is fine but for set bits in the last partial group (canonicalEnd)
};
struct Base64Decoding {
  std::size_t written = 0;
  Base64Failure failure = Base64Failure::None;
};

// Decodes into a caller's buffer, never past its end. On a failure the bytes written so far
// stay in the buffer and `written` counts them.
Base64Decoding base64DecodeInto(std::string_view text, std::span<std::uint8_t> out, Base64Reading reading = {});

}  // namespace ns
