/*
 * Shared helpers for the risk SDK: dictionary and blank-string checks, a sorted key=value string,
 * SHA-1 and MD5 hex digests, AES-128 with Base64 for stored text, and gzip with Base64 for upload.
 * encryptWithAESandBASE64 encrypts with the key text from storageKeyText, then Base64-encodes.
 * decryptStringWithBASE64andAES reverses those steps, so both depend on the same Info.plist
 * setting. gzipAndBase64String chains gzipData, formatDataForServer and encodeBase64Data, each
 * passing nullopt on. Exceptions from the Base64 codec are caught and become nullopt.
 */
#include "risk/storage/ASSCommonUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/Cryptor.h"
#include "platform/security/Digest.h"
#include "risk/ASSSecurityBase64Codec.h"
#include "risk/Sha1.h"

namespace risk {

std::string ASSCommonUtils::getValueFromDictionary(const ns::Value& dictionary, const std::string& key,
                                                   const std::string& defaultValue) {
  // A value that is not a dictionary, or a key whose value is not a string, gives defaultValue.
  auto map = dictionary.dictionary();
  if (!map) return defaultValue;
  ns::Value value = map->objectForKey(key);
  return value.string() ? *value.string() : defaultValue;
}

ns::Value ASSCommonUtils::getValueFromProperty(const ns::Value& value) {
  return value.isNil() ? ns::Value(std::string()) : value;
}

bool ASSCommonUtils::isBlankString(const std::optional<std::string>& value) {
  if (!value) return true;
  // Only spaces count as blank; tabs and newlines do not. An empty string is blank because all_of
  // on an empty range is true.
  return std::all_of(value->begin(), value->end(), [](char c) { return c == ' '; });
}

bool ASSCommonUtils::isBlankString(const ns::Value& value) {
  if (value.isNil()) return true;
  // Non-nil values that are not strings are never blank.
  if (!value.string()) return false;
  return isBlankString(std::optional<std::string>(*value.string()));
}

std::string ASSCommonUtils::stringFromSortedDictionary(const ns::Dictionary& dictionary) {
  std::vector<std::pair<std::string, ns::Value>> entries;
  for (const auto& [key, value] : dictionary.entries()) entries.emplace_back(key.description(), value);
  auto folded = [](const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Keys sort case-insensitively, and the stable sort keeps the dictionary's order for keys that
  // differ only in case. Keys "b" and "A" give "A=..&b=..&", with a trailing '&'.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const auto& a, const auto& b) { return folded(a.first) < folded(b.first); });
  std::string out;
  for (const auto& [key, value] : entries) out += ns::format("%@=%@&", key, value);
  return out;
}

std::string ASSCommonUtils::sha1FromString(const std::string& text) {
  std::uint8_t digest[kSha1DigestLength];
  Sha1Digest(text.data(), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Two lowercase hex characters per byte: 40 characters for the 20-byte SHA-1.
  for (std::uint8_t b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::optional<std::string> ASSCommonUtils::md5FromString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  ns::Bytes digest = cc::md5(std::string_view(*text));
  std::string out;
  // MD5's 16 bytes become 32 lowercase hex characters.
  for (std::uint8_t b : digest) out += ns::format("%02x", static_cast<unsigned>(b));
  return out;
}

std::string ASSCommonUtils::storageKeyText() {
  if (auto bundle = ns::Bundle::mainBundle()) {
    ns::Value setting = bundle->objectForInfoDictionaryKey(kASSStorageKeyTextSetting);
    // An empty or non-string setting falls back to kASSDefaultStorageKeyText.
    if (setting.string() && !setting.string()->empty()) return *setting.string();
  }
  return kASSDefaultStorageKeyText;
}

namespace {

// The key buffer holds at most 32 characters of the key text; the AES-128 key is its first 16 bytes.
std::optional<ns::Bytes> crypt(cc::CCOperation op, const ns::Bytes& data, const std::string& keyText) {
  // Empty data is returned as-is, unencrypted, even when the key text is empty.
  if (data.empty()) return data;
  if (keyText.empty()) return std::nullopt;
  // The zeroed buffer pads short key text: "abc" gives the key 'a','b','c' followed by 13 zero
  // bytes.
  char buffer[33] = {};
  std::memcpy(buffer, keyText.data(), std::min<std::size_t>(keyText.size(), 32));
  ns::Bytes key(buffer, buffer + cc::kCCKeySizeAES128);
  ns::Bytes out;
  if (cc::Crypt(op, cc::kCCAlgorithmAES128, cc::kCCOptionPKCS7Padding, key, nullptr, data, &out) != cc::kCCSuccess)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<ns::Bytes> ASSCommonUtils::aesEncryptData(const ns::Bytes& data, const std::string& keyText) {
  return crypt(cc::kCCEncrypt, data, keyText);
}

std::optional<ns::Bytes> ASSCommonUtils::aesDecryptData(const ns::Bytes& data, const std::string& keyText) {
  return crypt(cc::kCCDecrypt, data, keyText);
}

std::optional<std::string> ASSCommonUtils::encryptWithAESandBASE64(const std::string& text) {
  auto sealed = aesEncryptData(ns::Bytes(text.begin(), text.end()), storageKeyText());
  if (!sealed) return std::nullopt;
  try {
    auto encoded = ASSSecurityBase64Codec::encodeData(*sealed);
    if (!encoded) return std::nullopt;
    return std::string(encoded->begin(), encoded->end());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> ASSCommonUtils::decryptStringWithBASE64andAES(const std::string& text) {
  std::optional<ns::Bytes> decoded;
  try {
    decoded = ASSSecurityBase64Codec::decodeString(text);
  } catch (...) {
    return std::nullopt;
  }
  // Empty decoded data is refused before decryption.
  if (!decoded || decoded->empty()) return std::nullopt;
  auto opened = aesDecryptData(*decoded, storageKeyText());
  if (!opened || opened->empty()) return std::nullopt;
  std::string plain(opened->begin(), opened->end());
  // Decrypted bytes that are not valid UTF-8 give nullopt.
  if (!ns::isValidUTF8(plain)) return std::nullopt;
  return plain;
}

std::optional<ns::Bytes> ASSCommonUtils::gzipData(const ns::Bytes& data) {
  if (data.empty()) return std::nullopt;
  z_stream stream{};
  // A windowBits of 31 (15 plus 16) makes zlib write a gzip header and trailer rather than a zlib
  // wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  constexpr std::size_t kStep = 16384;
  ns::Bytes out(kStep);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  do {
    // The output grows by 16 KB whenever it is full. next_out is then re-derived from total_out
    // because the resize may move the buffer.
    if (stream.total_out >= out.size()) out.resize(out.size() + kStep);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = deflate(&stream, Z_FINISH);
  } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
  out.resize(stream.total_out);
  // The stream is freed before the status check, so the failure path does not leak zlib state.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<ns::Bytes> ASSCommonUtils::formatDataForServer(const std::optional<ns::Bytes>& data) {
  if (!data) return std::nullopt;
  // The four ASCII bytes "gzip" are prepended to the compressed data.
  ns::Bytes out = {'g', 'z', 'i', 'p'};
  out.insert(out.end(), data->begin(), data->end());
  return out;
}

std::optional<std::string> ASSCommonUtils::encodeBase64Data(const std::optional<ns::Bytes>& data) {
  // Missing or empty data gives nullopt instead of an empty string.
  if (!data || data->empty()) return std::nullopt;
  try {
    return ASSSecurityBase64Codec::stringByWebSafeEncodingData(*data, true);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> ASSCommonUtils::gzipAndBase64String(const std::string& text) {
  // Empty text fails at gzipData, and any failing step makes the whole result nullopt.
  return encodeBase64Data(formatDataForServer(gzipData(ns::Bytes(text.begin(), text.end()))));
}

std::optional<std::string> ASSCommonUtils::encodeBase64(const ns::Bytes& data) {
  try {
    // Unlike encodeBase64Data, empty data is not refused here.
    return ASSSecurityBase64Codec::stringByEncodingData(data);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace risk
