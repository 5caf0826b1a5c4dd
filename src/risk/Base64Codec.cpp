/*
 * Routines of Base64Codec<C>, built here for both values of C: encoders and decoders over caller
 * buffers and over owned byte vectors, with all the base64 work done by the platform's
 * base64Encoded and base64DecodeInto. A caller names its alphabet by passing a 64-character
 * charset or a 256-entry decoding table. Each is matched by content against the two built here,
 * and anything else fails with 0 or nullopt. The vector-level routines size a buffer, call the
 * pointer-level ones and trim the result, and C chooses whether running out of room raises or
 * returns 0.
 */
#include "risk/Base64Codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/core/Exception.h"
#include "platform/foundation/Base64.h"

namespace risk {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Marks the bytes outside the alphabet in a decoding table; it lies outside the 0..63 range of
// real positions.
constexpr std::uint8_t kInvalid = 99;

using Table = std::array<std::uint8_t, 256>;

// Every entry starts as kInvalid, then each alphabet character's byte gets its position: with
// kStandard, 'A' maps to 0 and '/' to 63.
Table makeTable(const char* alphabet) {
  Table t;
  t.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
// Built once on first use, so the address standardDecodingTable hands out stays the same for every
// call.
const Table& standardTable() {
  static const Table t = makeTable(kStandard);
  return t;
}
const Table& webSafeTable() {
  static const Table t = makeTable(kWebSafe);
  return t;
}

// The codec's alphabets and tables are the shared codec's two; any other gives nothing.
std::optional<ns::Base64Alphabet> alphabetOf(const char* charset) {
  // Only the first 64 characters are compared, so a caller's copy of an alphabet matches by
  // content wherever it lives; a shorter string differs at its terminating zero and matches
  // neither.
  if (std::strncmp(charset, kStandard, 64) == 0) return ns::Base64Alphabet::Standard;
  if (std::strncmp(charset, kWebSafe, 64) == 0) return ns::Base64Alphabet::UrlSafe;
  return std::nullopt;
}
std::optional<ns::Base64Alphabet> alphabetOf(const std::uint8_t* table) {
  // Reads all 256 entries of the caller's table, so a table must be that long, and it matches only
  // if every entry is the same, kInvalid ones included.
  if (std::equal(standardTable().begin(), standardTable().end(), table)) return ns::Base64Alphabet::Standard;
  if (std::equal(webSafeTable().begin(), webSafeTable().end(), table)) return ns::Base64Alphabet::UrlSafe;
  return std::nullopt;
}

// Whitespace is skipped anywhere (bytes 160 and 255 too), a zero byte ends the input, padding
// that is there must be right, and the last group's unused bits must be zero.
ns::Base64Reading readingFor(ns::Base64Alphabet alphabet, bool requirePadding) {
  // Both decoders use this reading; only requirePadding differs, true for the standard decoders
  // and false for the web-safe ones.
  return {.alphabet = alphabet,
          .moreBlanks = "\xA0\xFF",
          .requirePadding = requirePadding,
          .exactPadding = true,
          .canonicalEnd = true,
          .endAtZeroByte = true};
}

std::optional<std::size_t> encodedLength(std::size_t n, bool padded) {
  // Keeps n * 8 from overflowing. The length is the bit count divided by 6 and rounded up, then
  // rounded up to a multiple of 4 when padded: n = 5 gives 40 bits, (40 + 5) / 6 = 7 characters,
  // padded to 8.
  if (n > std::numeric_limits<std::size_t>::max() / 8 - 1) return std::nullopt;
  std::size_t len = (n * 8 + 5) / 6;
  if (padded) len = (len + 3) / 4 * 4;
  return len;
}

// A failure stays nullopt; otherwise each byte becomes one char of the string.
std::optional<std::string> asText(const std::optional<ns::Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The decoders refuse text with any byte of 128 or more before it reaches the base64 reading.
bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 128) return false;
  return true;
}

// Out of room: the checked codec raises; the other gives up.
template <bool kChecked>
std::size_t noRoom(const char* what) {
  if constexpr (kChecked) objc::Exception::raise(objc::kInternalInconsistencyException, what);
  return 0;
}

}  // namespace

template <bool C>
const char* Base64Codec<C>::standardAlphabet() {
  return kStandard;
}
template <bool C>
const char* Base64Codec<C>::webSafeAlphabet() {
  return kWebSafe;
}
template <bool C>
const std::uint8_t* Base64Codec<C>::standardDecodingTable() {
  return standardTable().data();
}
template <bool C>
const std::uint8_t* Base64Codec<C>::webSafeDecodingTable() {
  return webSafeTable().data();
}

template <bool C>
std::size_t Base64Codec<C>::baseEncode(const std::uint8_t* src, std::size_t srcLen, char* dest, std::size_t destLen,
                                       const char* charset, bool padded) {
  // Zero is also the failure value, so empty input or an empty destination gives 0, and the
  // vector-level encoders turn that into nullopt.
  if (!src || !dest || !charset || srcLen == 0 || destLen == 0) return 0;
  auto alphabet = alphabetOf(charset);
  if (!alphabet) return 0;
  std::string text = ns::base64Encoded(std::string_view(reinterpret_cast<const char*>(src), srcLen),
                                       {.alphabet = *alphabet, .pad = padded});
  // The text is made whole first and copied only if it fits, so a destination that is too small is
  // never partly written.
  if (text.size() > destLen) return noRoom<C>("our calc for encoded length was wrong");
  std::copy(text.begin(), text.end(), dest);
  return text.size();
}

template <bool C>
std::size_t Base64Codec<C>::baseDecode(const char* srcChars, std::size_t srcLen, std::uint8_t* dest,
                                       std::size_t destLen, const std::uint8_t* charset, bool requirePadding) {
  // As in encoding, empty input or an empty destination gives 0, the same value as a failure.
  if (!srcChars || !dest || !charset || srcLen == 0 || destLen == 0) return 0;
  auto alphabet = alphabetOf(charset);
  if (!alphabet) return 0;
  // The destination span bounds the write, and the result reports how many bytes went out and why
  // the reading stopped.
  ns::Base64Decoding decoding = ns::base64DecodeInto(std::string_view(srcChars, srcLen), std::span(dest, destLen),
                                                     readingFor(*alphabet, requirePadding));
  switch (decoding.failure) {
    case ns::Base64Failure::None:
      return decoding.written;
    case ns::Base64Failure::NoRoom:
      return noRoom<C>("our calc for decoded length was wrong");
    // Accepted only when the decoder filled the destination exactly; a shorter result with
    // leftover bits fails with 0.
    case ns::Base64Failure::LeftoverBits:
      // The leftover bits are looked at only where the destination has room for them.
      return decoding.written == destLen ? decoding.written : 0;
    // Characters outside the alphabet, bad padding and any other refusal fall through to the final
    // 0.
    case ns::Base64Failure::NotBase64:
      break;
  }
  return 0;
}

template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::baseEncode(const void* bytes, std::size_t length, const char* charset,
                                                    bool padded) {
  // The buffer is sized from the computed length. The checked codec raises if the routine wrote a
  // different count; the unchecked one returns the buffer as sized.
  auto len = encodedLength(length, padded);
  if (!len) return std::nullopt;
  ns::Bytes out(*len);
  std::size_t written = baseEncode(static_cast<const std::uint8_t*>(bytes), length, reinterpret_cast<char*>(out.data()),
                                   out.size(), charset, padded);
  if (written == 0) return std::nullopt;
  if constexpr (C) {
    if (written != *len) objc::Exception::raise(objc::kInternalInconsistencyException, "how did we calc the length wrong?");
  }
  return out;
}

template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::baseDecode(const void* bytes, std::size_t length, const std::uint8_t* charset,
                                                    bool requirePadding) {
  // The room is the number of 4-character groups, rounded up, times 3: 8 characters get 6 bytes,
  // and 6 unpadded characters also get 6. The guard keeps length + 3 from wrapping.
  if (length > std::numeric_limits<std::size_t>::max() - 3) return std::nullopt;
  ns::Bytes out((length + 3) / 4 * 3, 0);
  std::size_t n = baseDecode(static_cast<const char*>(bytes), length, out.data(), out.size(), charset, requirePadding);
  // A decoding that yields no bytes counts as a failure; otherwise the buffer is trimmed to the
  // bytes written.
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::encodeData(const ns::Bytes& data) {
  return encodeBytes(data.data(), data.size());
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::encodeBytes(const void* bytes, std::size_t length) {
  // Standard encoding is always padded.
  return baseEncode(bytes, length, kStandard, true);
}
template <bool C>
std::optional<std::string> Base64Codec<C>::stringByEncodingData(const ns::Bytes& data) {
  return asText(encodeData(data));
}
template <bool C>
std::optional<std::string> Base64Codec<C>::stringByEncodingBytes(const void* bytes, std::size_t length) {
  return asText(encodeBytes(bytes, length));
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::decodeData(const ns::Bytes& data) {
  return decodeBytes(data.data(), data.size());
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::decodeBytes(const void* bytes, std::size_t length) {
  // Standard decoding demands padding; the web-safe decoders pass false and accept input without
  // it.
  return baseDecode(bytes, length, standardTable().data(), true);
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::decodeString(std::string_view text) {
  if (!isASCII(text)) return std::nullopt;
  return decodeBytes(text.data(), text.size());
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::webSafeEncodeData(const ns::Bytes& data, bool padded) {
  return webSafeEncodeBytes(data.data(), data.size(), padded);
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded) {
  return baseEncode(bytes, length, kWebSafe, padded);
}
template <bool C>
std::optional<std::string> Base64Codec<C>::stringByWebSafeEncodingData(const ns::Bytes& data, bool padded) {
  return asText(webSafeEncodeData(data, padded));
}
template <bool C>
std::optional<std::string> Base64Codec<C>::stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                        bool padded) {
  return asText(webSafeEncodeBytes(bytes, length, padded));
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::webSafeDecodeData(const ns::Bytes& data) {
  return webSafeDecodeBytes(data.data(), data.size());
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::webSafeDecodeBytes(const void* bytes, std::size_t length) {
  return baseDecode(bytes, length, webSafeTable().data(), false);
}
template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::webSafeDecodeString(std::string_view text) {
  if (!isASCII(text)) return std::nullopt;
  return webSafeDecodeBytes(text.data(), text.size());
}

// The member definitions live only in this file, so both variants the SDK classes derive from are
// compiled here.
template class Base64Codec<true>;
template class Base64Codec<false>;

}  // namespace risk
