/*
 * Converts bytes to and from hexadecimal text, two digits per byte, high nibble first.
 */
#include "platform/security/Hex.h"

namespace cc {

// Each byte is looked up as two nibbles: 0xA7 gives digits[10] then digits[7], "a7", so 3 bytes
// give 6 characters.
std::string hexString(const void* data, std::size_t length, bool uppercase) {
  const char* digits = uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0x0F]);
  }
  return out;
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// An odd length fails before any work; each pair is high digit then low, so "aB" gives 0xAB while
// "0g" fails.
std::optional<ns::Bytes> bytesFromHex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  ns::Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace cc
