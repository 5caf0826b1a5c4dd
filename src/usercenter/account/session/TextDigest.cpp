/*
 * Hashes text with MD5 and writes bytes as lowercase hexadecimal, two characters per byte.
 */
#include "usercenter/account/session/TextDigest.h"

#include "platform/core/Value.h"
#include "platform/security/Digest.h"

std::string TextDigest::md5String(std::string_view text) {
  // Text after the first NUL is ignored, as a C string would end there: "ab\0cd" hashes as "ab".
  std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  ns::Bytes digest = cc::md5(text);
  return stringFromBytes(digest.data(), static_cast<long>(digest.size()));
}

std::string TextDigest::stringFromBytes(const unsigned char* bytes, long length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // A null pointer or a length of zero or less gives the empty text.
  if (!bytes || length <= 0) return out;
  out.reserve(static_cast<std::size_t>(length) * 2);
  for (long i = 0; i < length; ++i) {
    // The high nibble comes first: byte 0x3f becomes "3f".
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}
