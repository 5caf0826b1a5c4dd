// The small class-level utilities the identifier library is built from: AES over a key text,
// the device model and random texts, HMAC text, big-endian integers, the empty-text test and
// text hash, and the library's line-breaking base64 text encoder. Pure functions apart from
// the random source, which tests may replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace dvid {

// Both operations are AES-128 in ECB mode with PKCS#7 padding, despite their names. The key bytes
// are the first 16 bytes of a 33-byte zero-filled buffer into which at most 32 bytes of the key
// text were copied. nullopt on any cipher error.
class DVIDAES {
 public:
  static std::optional<ns::Bytes> AES256EncryptWithKey(const ns::Bytes& data, const std::string& key);
  static std::optional<ns::Bytes> AES256DecryptWithKey(const ns::Bytes& data, const std::string& key);
  // The 16 key bytes a key text gives.
  static ns::Bytes keyBytes(const std::string& key);
};

class DVIDBaseUtils {
 public:
  // The hardware model code ("hw.machine"); nullopt when it cannot be read.
  static std::optional<std::string> platform();
  // 24 characters: base64 of four random 32-bit values (each modulo 4294967295), little-endian.
  static std::string uniqueID();
  // Base64 text of the HMAC-SHA1 of data under the key text's bytes.
  static std::optional<std::string> hmacBase64Value(const ns::Bytes& data, const char* key);

  // A 32-bit random value (the platform's secure source unless a test installed another).
  static std::uint32_t random();
  // nullptr restores the platform's source.
  static void setRandomSource(std::function<std::uint32_t()> source);
};

class DVIDIntUtils {
 public:
  // Four bytes, big-endian.
  static ns::Bytes bytes(std::uint32_t value);
  // The absolute value, in wrapping arithmetic (the smallest value stays itself).
  static std::int32_t positive(std::int32_t value);
};

class DVIDStringUtils {
 public:
  static bool isEmpty(const std::optional<std::string>& text);
  // h = 31 * h + b over the text's UTF-8 bytes taken as signed, for as many bytes as the text has
  // UTF-16 units; signed 32-bit wrapping. 0 for nil or empty.
  static std::int32_t hashCode(const std::optional<std::string>& text);
};

struct FreeDeleter {
  void operator()(char* p) const;
};
using MallocedText = std::unique_ptr<char, FreeDeleter>;

class DVIDTypeConvert {
 public:
  // Standard base64 with "=" padding, NUL-terminated; with separateLines, CR LF after every 48
  // input bytes that more input follows. *outLength excludes the terminator. nullptr when the
  // buffer cannot be allocated.
  static MallocedText newBase64Encode(const void* bytes, std::size_t length, bool separateLines, std::size_t* outLength);
  // The line-breaking text form; nullopt for empty input.
  static std::optional<std::string> NSData2Base64(const ns::Bytes& data);
};

}  // namespace dvid
