// The base64 routines for the codecs that keep the older routine-style interface: the caller's
// buffers, alphabets given as text or as decoding tables. The coding itself is the one codec's
// (Base64.h); the routines that take a charset accept only the two alphabets and tables below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace ns {

// What a routine does when a destination is smaller than it computed: raise
// NSInternalInconsistencyException (a programming error), or fail (0 / nullopt) without writing
// past the destination.
enum class Base64NoRoom { Raise, Fail };

// Standard alphabet with required padding, web-safe alphabet with optional padding, whitespace
// (bytes 160 and 255 too) skipped anywhere on input, a zero byte ending the input, leftover bits
// of a final partial group refused. Every other failure is nullopt (0 from the byte-level routines).
template <Base64NoRoom kNoRoom>
class Base64Routines {
 public:
  // Standard alphabet; encoding always pads, decoding requires padding.
  static std::optional<Bytes> encodeData(const Bytes& data);
  static std::optional<Bytes> encodeBytes(const void* bytes, std::size_t length);
  static std::optional<std::string> stringByEncodingData(const Bytes& data);
  static std::optional<std::string> stringByEncodingBytes(const void* bytes, std::size_t length);
  static std::optional<Bytes> decodeData(const Bytes& data);
  static std::optional<Bytes> decodeBytes(const void* bytes, std::size_t length);
  // nullopt also for text that is not pure ASCII.
  static std::optional<Bytes> decodeString(std::string_view text);

  // Web-safe alphabet ("-" and "_"); padding on output as asked, optional on input.
  static std::optional<Bytes> webSafeEncodeData(const Bytes& data, bool padded);
  static std::optional<Bytes> webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded);
  static std::optional<std::string> stringByWebSafeEncodingData(const Bytes& data, bool padded);
  static std::optional<std::string> stringByWebSafeEncodingBytes(const void* bytes, std::size_t length, bool padded);
  static std::optional<Bytes> webSafeDecodeData(const Bytes& data);
  static std::optional<Bytes> webSafeDecodeBytes(const void* bytes, std::size_t length);
  static std::optional<Bytes> webSafeDecodeString(std::string_view text);

  // `charset` is the 64-character alphabet for encoding and the 256-entry decoding table
  // (99 = invalid) for decoding.
  static std::optional<Bytes> baseEncode(const void* bytes, std::size_t length, const char* charset, bool padded);
  static std::optional<Bytes> baseDecode(const void* bytes, std::size_t length, const std::uint8_t* charset,
                                         bool requirePadding);
  static std::size_t baseEncode(const std::uint8_t* srcBytes, std::size_t srcLen, char* destBytes, std::size_t destLen,
                                const char* charset, bool padded);
  static std::size_t baseDecode(const char* srcBytes, std::size_t srcLen, std::uint8_t* destBytes, std::size_t destLen,
                                const std::uint8_t* charset, bool requirePadding);

  // The alphabets and their decoding tables.
  static const char* standardAlphabet();
  static const char* webSafeAlphabet();
  static const std::uint8_t* standardDecodingTable();
  static const std::uint8_t* webSafeDecodingTable();
};

extern template class Base64Routines<Base64NoRoom::Raise>;
extern template class Base64Routines<Base64NoRoom::Fail>;

}  // namespace ns
