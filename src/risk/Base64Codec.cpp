#include "risk/Base64Codec.h"

#include <array>
#include <limits>

#include "platform/core/Exception.h"

namespace risk {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 99;

using Table = std::array<std::uint8_t, 256>;

Table makeTable(const char* alphabet) {
  Table t;
  t.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
const Table& standardTable() {
  static const Table t = makeTable(kStandard);
  return t;
}
const Table& webSafeTable() {
  static const Table t = makeTable(kWebSafe);
  return t;
}

bool isSpace(unsigned char c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 160 || c == 255; }

std::optional<std::size_t> encodedLength(std::size_t n, bool padded) {
  if (n > std::numeric_limits<std::size_t>::max() / 8 - 1) return std::nullopt;
  std::size_t len = (n * 8 + 5) / 6;
  if (padded) len = (len + 3) / 4 * 4;
  return len;
}

std::optional<std::string> asText(const std::optional<ns::Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 128) return false;
  return true;
}

// Out of room: the checked codec raises; the other gives up without writing.
struct OutOfRoom {};

template <bool kChecked>
void noRoom(const char* what) {
  if constexpr (kChecked) objc::Exception::raise(objc::kInternalInconsistencyException, what);
  throw OutOfRoom{};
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
  if (!src || !dest || srcLen == 0 || destLen == 0) return 0;
  std::size_t out = 0;
  auto put = [&](char c) {
    if (out >= destLen) noRoom<C>("our calc for encoded length was wrong");
    dest[out++] = c;
  };
  try {
    std::size_t i = 0;
    for (; i + 3 <= srcLen; i += 3) {
      std::uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2];
      put(charset[b0 >> 2]);
      put(charset[((b0 & 3) << 4) | (b1 >> 4)]);
      put(charset[((b1 & 15) << 2) | (b2 >> 6)]);
      put(charset[b2 & 63]);
    }
    std::size_t rest = srcLen - i;
    if (rest == 2) {
      std::uint8_t b0 = src[i], b1 = src[i + 1];
      put(charset[b0 >> 2]);
      put(charset[((b0 & 3) << 4) | (b1 >> 4)]);
      put(charset[(b1 & 15) << 2]);
      if (padded) put(kPad);
    } else if (rest == 1) {
      std::uint8_t b0 = src[i];
      put(charset[b0 >> 2]);
      put(charset[(b0 & 3) << 4]);
      if (padded) {
        put(kPad);
        put(kPad);
      }
    }
  } catch (const OutOfRoom&) {
    return 0;
  }
  return out;
}

template <bool C>
std::size_t Base64Codec<C>::baseDecode(const char* srcChars, std::size_t srcLen, std::uint8_t* dest,
                                       std::size_t destLen, const std::uint8_t* charset, bool requirePadding) {
  if (!srcChars || !dest || srcLen == 0 || destLen == 0) return 0;
  const auto* src = reinterpret_cast<const unsigned char*>(srcChars);
  std::size_t pos = 0, k = 0;
  int state = 0;
  bool sawPad = false;
  auto room = [&](std::size_t index) {
    if (index >= destLen) noRoom<C>("our calc for decoded length was wrong");
  };
  try {
    for (; pos < srcLen && src[pos] != 0; ++pos) {
      unsigned char c = src[pos];
      if (isSpace(c)) continue;
      if (c == kPad) {
        sawPad = true;
        break;
      }
      std::uint8_t v = charset[c];
      if (v == kInvalid) return 0;
      room(k);
      switch (state) {
        case 0:
          dest[k] = static_cast<std::uint8_t>(v << 2);
          state = 1;
          break;
        case 1:
          dest[k] |= v >> 4;
          // The next byte starts with the leftover bits; a final group's must come out zero.
          if (k + 1 < destLen) dest[k + 1] = static_cast<std::uint8_t>((v & 15) << 4);
          ++k;
          state = 2;
          break;
        case 2:
          dest[k] |= v >> 2;
          if (k + 1 < destLen) dest[k + 1] = static_cast<std::uint8_t>((v & 3) << 6);
          ++k;
          state = 3;
          break;
        default:
          dest[k] |= v;
          ++k;
          state = 0;
          break;
      }
    }
  } catch (const OutOfRoom&) {
    return 0;
  }

  auto atEnd = [&](std::size_t p) { return p >= srcLen || src[p] == 0; };
  if (sawPad) {
    if (state == 0 || state == 1) return 0;
    std::size_t p = pos + 1;
    if (atEnd(p)) {
      if (state == 2) return 0;  // the second "=" is missing
    } else {
      if (state == 2) {
        while (!atEnd(p) && isSpace(src[p])) ++p;
        if (atEnd(p) || src[p] != kPad) return 0;
        ++p;
      }
      for (; !atEnd(p); ++p)
        if (!isSpace(src[p])) return 0;
    }
  } else if (requirePadding ? state != 0 : state == 1) {
    return 0;
  }
  if (k < destLen && dest[k] != 0) return 0;
  return k;
}

template <bool C>
std::optional<ns::Bytes> Base64Codec<C>::baseEncode(const void* bytes, std::size_t length, const char* charset,
                                                    bool padded) {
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
  if (length > std::numeric_limits<std::size_t>::max() - 3) return std::nullopt;
  ns::Bytes out((length + 3) / 4 * 3, 0);
  std::size_t n = baseDecode(static_cast<const char*>(bytes), length, out.data(), out.size(), charset, requirePadding);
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

template class Base64Codec<true>;
template class Base64Codec<false>;

}  // namespace risk
