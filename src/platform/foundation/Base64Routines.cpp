/*
 * Gives the routine-style base64 interface on top of the shared codec. Each charset string or
 * decoding table a caller passes is compared with the two known alphabets and turned into a
 * Base64Alphabet. The work then goes to base64Encoded or base64DecodeInto with fixed reading
 * rules. The pointer-and-length routines do that conversion; the Bytes overloads size a buffer,
 * call them and take 0 as failure; the named routines fix alphabet and padding and turn the bytes
 * into text. The template parameter only decides what an undersized destination does, and both
 * variants are instantiated at the end.
 */
#include "platform/foundation/Base64Routines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/core/Exception.h"
#include "platform/foundation/Base64.h"

namespace ns {

namespace {

constexpr char kStandardCharset[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kNotInAlphabet = 99;

using RoutineTable = std::array<std::uint8_t, 256>;

// Every byte is 99 except the 64 alphabet characters, which get their positions; blanks and "="
// are not marked, unlike in the codec's own tables.
RoutineTable makeTable(const char* alphabet) {
  RoutineTable t;
  t.fill(kNotInAlphabet);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
// Built on the first call and then kept, so the data pointers handed out stay valid for the whole
// process.
const RoutineTable& standardTable() {
  static const RoutineTable t = makeTable(kStandardCharset);
  return t;
}
const RoutineTable& webSafeTable() {
  static const RoutineTable t = makeTable(kWebSafe);
  return t;
}

// The codec's alphabets and tables are the shared codec's two; any other gives nothing.
std::optional<Base64Alphabet> namedAlphabetOf(const char* charset) {
  // Only the first 64 bytes are compared, so a caller's own copy of an alphabet works as well as
  // these constants.
  if (std::strncmp(charset, kStandardCharset, 64) == 0) return Base64Alphabet::Standard;
  if (std::strncmp(charset, kWebSafe, 64) == 0) return Base64Alphabet::UrlSafe;
  return std::nullopt;
}
std::optional<Base64Alphabet> namedAlphabetOf(const std::uint8_t* table) {
  // Reads 256 bytes at the caller's pointer and needs every one of them to equal a known table.
  if (std::equal(standardTable().begin(), standardTable().end(), table)) return Base64Alphabet::Standard;
  if (std::equal(webSafeTable().begin(), webSafeTable().end(), table)) return Base64Alphabet::UrlSafe;
  return std::nullopt;
}

// Whitespace is skipped anywhere (bytes 160 and 255 too), a zero byte ends the input, padding
// that is there must be right, and the last group's unused bits must be zero.
Base64Reading readingFor(Base64Alphabet alphabet, bool requirePadding) {
  // Fields not named keep their defaults: blanks are skipped, bytes outside the alphabet are not,
  // and the separate lone-character rule is off.
  return {.alphabet = alphabet,
          .moreBlanks = "\xA0\xFF",
          .requirePadding = requirePadding,
          .exactPadding = true,
          .canonicalEnd = true,
          .endAtZeroByte = true};
}

std::optional<std::size_t> encodedLength(std::size_t n, bool padded) {
  // Keeps n * 8 + 5 from overflowing: n at most max / 8 - 1 makes n * 8 at most max - 8.
  if (n > std::numeric_limits<std::size_t>::max() / 8 - 1) return std::nullopt;
  // Bits are rounded up to 6-bit characters, then to whole groups when padded: 5 bytes are 40
  // bits, (40 + 5) / 6 = 7 characters, 8 with padding.
  std::size_t len = (n * 8 + 5) / 6;
  if (padded) len = (len + 3) / 4 * 4;
  return len;
}

std::optional<std::string> asText(const std::optional<Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 128) return false;
  return true;
}

// Out of room: the raising routines raise; the others give up.
template <Base64NoRoom N>
std::size_t noRoom(const char* what) {
  // Resolved at compile time; the Fail variant holds no raise and gives 0, the same as any other
  // failure.
  if constexpr (N == Base64NoRoom::Raise) objc::Exception::raise(objc::kInternalInconsistencyException, what);
  return 0;
}

}  // namespace

template <Base64NoRoom N>
const char* Base64Routines<N>::standardAlphabet() {
  return kStandardCharset;
}
template <Base64NoRoom N>
const char* Base64Routines<N>::webSafeAlphabet() {
  return kWebSafe;
}
template <Base64NoRoom N>
const std::uint8_t* Base64Routines<N>::standardDecodingTable() {
  return standardTable().data();
}
template <Base64NoRoom N>
const std::uint8_t* Base64Routines<N>::webSafeDecodingTable() {
  return webSafeTable().data();
}

template <Base64NoRoom N>
std::size_t Base64Routines<N>::baseEncode(const std::uint8_t* src, std::size_t srcLen, char* dest, std::size_t destLen,
                                       const char* charset, bool padded) {
  // Empty input counts as failure, so encoding zero bytes yields 0 here and nullopt from the Bytes
  // overloads.
  if (!src || !dest || !charset || srcLen == 0 || destLen == 0) return 0;
  // Any other character set gives 0, even a different set of 64 distinct characters.
  auto alphabet = namedAlphabetOf(charset);
  if (!alphabet) return 0;
  std::string text = base64Encoded(std::string_view(reinterpret_cast<const char*>(src), srcLen),
                                       {.alphabet = *alphabet, .pad = padded});
  // The whole text is built first and copied only when it fits, so dest is never written past
  // destLen.
  if (text.size() > destLen) return noRoom<N>("our calc for encoded length was wrong");
  std::copy(text.begin(), text.end(), dest);
  return text.size();
}

template <Base64NoRoom N>
std::size_t Base64Routines<N>::baseDecode(const char* srcChars, std::size_t srcLen, std::uint8_t* dest,
                                       std::size_t destLen, const std::uint8_t* charset, bool requirePadding) {
  if (!srcChars || !dest || !charset || srcLen == 0 || destLen == 0) return 0;
  auto alphabet = namedAlphabetOf(charset);
  if (!alphabet) return 0;
  Base64Decoding decoding = base64DecodeInto(std::string_view(srcChars, srcLen), std::span(dest, destLen),
                                                     readingFor(*alphabet, requirePadding));
  switch (decoding.failure) {
    case Base64Failure::None:
      return decoding.written;
    case Base64Failure::NoRoom:
      return noRoom<N>("our calc for decoded length was wrong");
    case Base64Failure::LeftoverBits:
      // The leftover bits are looked at only where the destination has room for them.
      return decoding.written == destLen ? decoding.written : 0;
    // A broken rule gives 0, while the bytes decoded before it stay in dest.
    case Base64Failure::NotBase64:
      break;
  }
  return 0;
}

template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::baseEncode(const void* bytes, std::size_t length, const char* charset,
                                                    bool padded) {
  // Computed before encoding, so the buffer has exactly the size a correct encoding fills.
  auto len = encodedLength(length, padded);
  if (!len) return std::nullopt;
  Bytes out(*len);
  std::size_t written = baseEncode(static_cast<const std::uint8_t*>(bytes), length, reinterpret_cast<char*>(out.data()),
                                   out.size(), charset, padded);
  if (written == 0) return std::nullopt;
  if constexpr (N == Base64NoRoom::Raise) {
    if (written != *len) objc::Exception::raise(objc::kInternalInconsistencyException, "how did we calc the length wrong?");
  }
  return out;
}

template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::baseDecode(const void* bytes, std::size_t length, const std::uint8_t* charset,
                                                    bool requirePadding) {
  // Keeps length + 3 from overflowing.
  if (length > std::numeric_limits<std::size_t>::max() - 3) return std::nullopt;
  // Three bytes per four input bytes, rounded up; blanks are counted too, so the buffer is always
  // large enough and is trimmed afterwards. This spare room means a leftover-bits failure never
  // fills the buffer, so such input gives nothing here: "QR==" has length 4, room 6, one byte
  // written.
  Bytes out((length + 3) / 4 * 3, 0);
  std::size_t n = baseDecode(static_cast<const char*>(bytes), length, out.data(), out.size(), charset, requirePadding);
  // Also 0 when the input holds only blanks, which decode to no bytes.
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::encodeData(const Bytes& data) {
  return encodeBytes(data.data(), data.size());
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::encodeBytes(const void* bytes, std::size_t length) {
  return baseEncode(bytes, length, kStandardCharset, true);
}
template <Base64NoRoom N>
std::optional<std::string> Base64Routines<N>::stringByEncodingData(const Bytes& data) {
  return asText(encodeData(data));
}
template <Base64NoRoom N>
std::optional<std::string> Base64Routines<N>::stringByEncodingBytes(const void* bytes, std::size_t length) {
  return asText(encodeBytes(bytes, length));
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::decodeData(const Bytes& data) {
  return decodeBytes(data.data(), data.size());
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::decodeBytes(const void* bytes, std::size_t length) {
  return baseDecode(bytes, length, standardTable().data(), true);
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::decodeString(std::string_view text) {
  // Refused before decoding, though decodeBytes itself would skip bytes 160 and 255 as blanks.
  if (!isASCII(text)) return std::nullopt;
  return decodeBytes(text.data(), text.size());
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::webSafeEncodeData(const Bytes& data, bool padded) {
  return webSafeEncodeBytes(data.data(), data.size(), padded);
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded) {
  return baseEncode(bytes, length, kWebSafe, padded);
}
template <Base64NoRoom N>
std::optional<std::string> Base64Routines<N>::stringByWebSafeEncodingData(const Bytes& data, bool padded) {
  return asText(webSafeEncodeData(data, padded));
}
template <Base64NoRoom N>
std::optional<std::string> Base64Routines<N>::stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                        bool padded) {
  return asText(webSafeEncodeBytes(bytes, length, padded));
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::webSafeDecodeData(const Bytes& data) {
  return webSafeDecodeBytes(data.data(), data.size());
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::webSafeDecodeBytes(const void* bytes, std::size_t length) {
  return baseDecode(bytes, length, webSafeTable().data(), false);
}
template <Base64NoRoom N>
std::optional<Bytes> Base64Routines<N>::webSafeDecodeString(std::string_view text) {
  if (!isASCII(text)) return std::nullopt;
  return webSafeDecodeBytes(text.data(), text.size());
}

// Both variants are compiled here; the header's extern declarations keep other files from
// instantiating them.
template class Base64Routines<Base64NoRoom::Raise>;
template class Base64Routines<Base64NoRoom::Fail>;

}  // namespace ns
