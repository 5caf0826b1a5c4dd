// The risk-control SDK's base64 codec: standard alphabet with required padding, web-safe
// alphabet with optional padding, whitespace skipped anywhere on input, a zero byte ending the
// input, leftover bits of a final partial group refused; failures are nullopt (0 from the
// byte-level routines). The SDK carries it as two classes (ASSSecurityBase64Codec and
// APSecXCryptoBase64Codec) that differ only in their consistency checks: the checked one raises
// NSInternalInconsistencyException when a destination is smaller than computed; the other
// fails (0 / nullopt) instead and never writes past the destination. The coding itself is the
// platform's codec (platform/foundation/Base64.h); the routines that take a charset accept
// only the two alphabets and tables below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace risk {

template <bool kChecked>
class Base64Codec {
 public:
  static std::optional<ns::Bytes> encodeData(const ns::Bytes& data);
  static std::optional<ns::Bytes> decodeData(const ns::Bytes& data);
  static std::optional<ns::Bytes> encodeBytes(const void* bytes, std::size_t length);
  static std::optional<ns::Bytes> decodeBytes(const void* bytes, std::size_t length);
  static std::optional<std::string> stringByEncodingData(const ns::Bytes& data);
  static std::optional<std::string> stringByEncodingBytes(const void* bytes, std::size_t length);
  // nullopt also for text that is not pure ASCII.
  static std::optional<ns::Bytes> decodeString(std::string_view text);
  static std::optional<ns::Bytes> webSafeEncodeData(const ns::Bytes& data, bool padded);
  static std::optional<ns::Bytes> webSafeDecodeData(const ns::Bytes& data);
  static std::optional<ns::Bytes> webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded);
  static std::optional<ns::Bytes> webSafeDecodeBytes(const void* bytes, std::size_t length);
  static std::optional<std::string> stringByWebSafeEncodingData(const ns::Bytes& data, bool padded);
  static std::optional<std::string> stringByWebSafeEncodingBytes(const void* bytes, std::size_t length, bool padded);
  static std::optional<ns::Bytes> webSafeDecodeString(std::string_view text);

  // `charset`: the 64-character alphabet for encoding, the 256-entry table (99 = invalid) for decoding.
  static std::optional<ns::Bytes> baseEncode(const void* bytes, std::size_t length, const char* charset, bool padded);
  static std::optional<ns::Bytes> baseDecode(const void* bytes, std::size_t length, const std::uint8_t* charset,
                                             bool requirePadding);
  static std::size_t baseEncode(const std::uint8_t* srcBytes, std::size_t srcLen, char* destBytes, std::size_t destLen,
                                const char* charset, bool padded);
  static std::size_t baseDecode(const char* srcBytes, std::size_t srcLen, std::uint8_t* destBytes, std::size_t destLen,
                                const std::uint8_t* charset, bool requirePadding);

  static const char* standardAlphabet();
  static const char* webSafeAlphabet();
  static const std::uint8_t* standardDecodingTable();
  static const std::uint8_t* webSafeDecodingTable();
};

extern template class Base64Codec<true>;
extern template class Base64Codec<false>;

}  // namespace risk
