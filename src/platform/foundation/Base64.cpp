/*
 * Encodes bytes as base64 and decodes base64 back, with the alphabet, padding, line length and
 * reading rules set by the caller. Decoding looks each byte up in one of two 256-entry tables
 * built at compile time. Each table gives an alphabet character its 6-bit value and marks blanks,
 * "=" and anything else with a negative code. base64Decoded only sizes a buffer and trims it;
 * base64DecodeInto does the decoding and checks every rule.
 */
#include "platform/foundation/Base64.h"

#include <array>

namespace ns {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum : std::int8_t { kInvalid = -1, kBlank = -2, kPad = -3 };
using Table = std::array<std::int8_t, 256>;

// Every byte starts invalid; then the alphabet's characters get their positions, and the six ASCII
// blanks and "=" get their marks.
constexpr Table makeDecodeTable(const char* alphabet) {
  Table t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[static_cast<unsigned char>(c)] = kBlank;
  t['='] = kPad;
  return t;
}
constexpr Table kStandardDecode = makeDecodeTable(kStandard);
constexpr Table kUrlSafeDecode = makeDecodeTable(kUrlSafe);

const char* alphabetOf(Base64Alphabet a) { return a == Base64Alphabet::UrlSafe ? kUrlSafe : kStandard; }
const Table& decodeTableOf(Base64Alphabet a) { return a == Base64Alphabet::UrlSafe ? kUrlSafeDecode : kStandardDecode; }

}  // namespace

bool isBase64Character(char c, Base64Alphabet alphabet) { return decodeTableOf(alphabet)[static_cast<unsigned char>(c)] >= 0; }

std::string base64Encoded(std::string_view bytes, Base64Writing writing) {
  const char* alphabet = alphabetOf(writing.alphabet);
  // Four characters per three bytes, rounded up to a whole group: 5 bytes give (5+2)/3*4 = 8.
  std::size_t chars = (bytes.size() + 2) / 3 * 4;
  std::string out;
  out.reserve(chars + (writing.lineLength ? chars / writing.lineLength * 2 : 0));
  std::size_t column = 0;
  auto put = [&](char c) {
    // The break goes in before the next character once a line is full, so the text never ends with
    // CR LF.
    if (writing.lineLength && column == writing.lineLength) {
      out += "\r\n";
      column = 0;
    }
    out += c;
    ++column;
  };
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(alphabet[(v >> 6) & 63]);
    put(alphabet[v & 63]);
  }
  // One byte left: its 8 bits make one character and the top 2 bits of another, filled out with
  // zero bits; two "=" complete the group.
  if (i + 1 == bytes.size()) {
    std::uint32_t v = byte(i) << 16;
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    if (writing.pad) {
      put('=');
      put('=');
    }
  } else if (i + 2 == bytes.size()) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(alphabet[(v >> 6) & 63]);
    if (writing.pad) put('=');
  }
  return out;
}

Base64Decoding base64DecodeInto(std::string_view text, std::span<std::uint8_t> out, Base64Reading reading) {
  const Table& table = decodeTableOf(reading.alphabet);
  Base64Decoding result;
  auto fail = [&](Base64Failure why) {
    result.failure = why;
    return result;
  };
  std::uint32_t acc = 0;  // bits not yet written, `bits` of them
  int bits = 0;
  std::size_t chars = 0;  // characters of the alphabet taken
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '\0' && reading.endAtZeroByte) break;
    std::int8_t v = table[static_cast<unsigned char>(c)];
    if (v == kBlank) {
      if (!reading.skipBlanks) return fail(Base64Failure::NotBase64);
      continue;
    }
    if (v == kInvalid) {
      if (reading.skipOutsideAlphabet || reading.moreBlanks.find(c) != std::string_view::npos) continue;
      return fail(Base64Failure::NotBase64);
    }
    // chars % 4 counts the open group's characters: in "QQ===" the first two "=" pass, and the
    // third finds padding 2, which is not below 4 - 2.
    if (v == kPad) {
      // "=" closes a group of two or three characters, with one "=" per missing character.
      if (reading.exactPadding && (chars % 4 < 2 || padding >= 4 - chars % 4))
        return fail(Base64Failure::NotBase64);
      ++padding;
      continue;
    }
    if (padding) return fail(Base64Failure::NotBase64);  // data after the padding
    // The byte this character's first bit falls into must fit.
    if (chars * 6 / 8 >= out.size()) return fail(Base64Failure::NoRoom);
    // Counted after the room check, where chars * 6 / 8 is the byte this character starts: with
    // one byte of room, "QUJD" stops at its third character, which starts byte 1.
    ++chars;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[result.written++] = static_cast<std::uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  std::size_t groups = chars + padding;
  // Six characters leave 6 % 4 = 2 missing, so exactly two "=" must follow them.
  if (reading.exactPadding && padding && padding != 4 - chars % 4) return fail(Base64Failure::NotBase64);
  if (reading.requirePadding && (groups % 4 != 0 || padding > 2)) return fail(Base64Failure::NotBase64);
  if ((reading.canonicalEnd || reading.refuseLoneCharacter) && chars % 4 == 1) return fail(Base64Failure::NotBase64);
  if (reading.canonicalEnd) {
    // acc holds the bits of the last group that made no byte: "QR==" leaves 1 from R's value 17
    // once one byte is written, while "QQ==" leaves 0.
    if (acc != 0) return fail(Base64Failure::LeftoverBits);
  }
  return result;
}

std::optional<Bytes> base64Decoded(std::string_view text, Base64Reading reading) {
  // Four characters give three bytes; the room check counts the byte a character starts.
  Bytes out(text.size() / 4 * 3 + 3);
  Base64Decoding decoding = base64DecodeInto(text, out, reading);
  if (decoding.failure != Base64Failure::None) return std::nullopt;
  out.resize(decoding.written);
  return out;
}

}  // namespace ns
