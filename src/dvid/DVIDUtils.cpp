/*
 * Implements the small helpers the identifier library builds on: AES through one shared cipher
 * routine, reading the hardware model through sysctl, random values from a replaceable source,
 * HMAC and base64 texts, and a text hash. The random source is a lock-guarded global that uniqueID
 * draws from. hmacBase64Value and uniqueID both end in NSData2Base64, which wraps the malloc-based
 * encoder.
 */
#include "dvid/DVIDUtils.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/Uuid.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/Base64.h"
#include "platform/security/Cryptor.h"
#include "platform/security/Hmac.h"
#include "platform/system/Sysctl.h"

namespace dvid {

namespace {

std::mutex& randomMutex() {
  // Never freed, so a late call during process teardown still finds the mutex and the source.
  static auto* m = new std::mutex();
  return *m;
}
std::function<std::uint32_t()>& randomSource() {
  static auto* f = new std::function<std::uint32_t()>();
  return *f;
}

std::optional<ns::Bytes> crypt(cc::CCOperation op, const ns::Bytes& data, const std::string& key) {
  ns::Bytes keyBytes = DVIDAES::keyBytes(key);
  // One extra block of room is allocated because PKCS#7 padding adds 1 to 16 bytes: 20 input bytes
  // encrypt to 32.
  ns::Bytes out(data.size() + cc::kCCBlockSizeAES128);
  std::size_t moved = 0;
  cc::CCCryptorStatus status =
      cc::CCCrypt(op, cc::kCCAlgorithmAES128, cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode, keyBytes.data(),
                  cc::kCCKeySizeAES128, nullptr, data.data(), data.size(), out.data(), out.size(), &moved);
  if (status != cc::kCCSuccess) return std::nullopt;
  // Trimmed to the bytes actually written, so decrypting those 32 bytes gives back 20.
  out.resize(moved);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ns::Bytes DVIDAES::keyBytes(const std::string& key) {
  // A bounded C-string copy into 33 zeroed bytes: at most 32 bytes, stopping at a zero byte.
  char buffer[33] = {};
  // For the key "abc" the key bytes are 61 62 63 followed by 13 zeros; key text past the 16th byte
  // has no effect.
  std::size_t n = std::min<std::size_t>(std::strlen(key.c_str()), sizeof buffer - 1);
  std::memcpy(buffer, key.c_str(), n);
  return ns::Bytes(buffer, buffer + cc::kCCKeySizeAES128);
}

std::optional<ns::Bytes> DVIDAES::AES256EncryptWithKey(const ns::Bytes& data, const std::string& key) {
  return crypt(cc::kCCEncrypt, data, key);
}

std::optional<ns::Bytes> DVIDAES::AES256DecryptWithKey(const ns::Bytes& data, const std::string& key) {
  return crypt(cc::kCCDecrypt, data, key);
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string> DVIDBaseUtils::platform() {
  std::size_t size = 0;
  // The first call asks only for the size, which includes the terminating zero.
  if (sys::sysctlbyname("hw.machine", nullptr, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
  std::string buffer(size, '\0');
  if (sys::sysctlbyname("hw.machine", buffer.data(), &size, nullptr, 0) != 0) return std::nullopt;
  // Drops the terminating zero and anything after it.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::uint32_t DVIDBaseUtils::random() {
  std::function<std::uint32_t()> source;
  {
    std::lock_guard<std::mutex> lock(randomMutex());
    // The source is copied under the lock and called outside it, so a slow source blocks no one
    // and may itself call setRandomSource.
    source = randomSource();
  }
  return source ? source() : ns::random32();
}

void DVIDBaseUtils::setRandomSource(std::function<std::uint32_t()> source) {
  std::lock_guard<std::mutex> lock(randomMutex());
  randomSource() = std::move(source);
}

std::string DVIDBaseUtils::uniqueID() {
  ns::Bytes bytes;
  for (int i = 0; i < 4; ++i) {
    // The modulo changes only the largest value, 4294967295, which becomes 0.
    std::uint32_t v = random() % 4294967295u;
    // Little-endian: 0x01020304 gives the bytes 04 03 02 01.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  // 16 bytes give 24 characters ending in "=="; there is no line break, since breaks come only
  // after 48 bytes.
  return DVIDTypeConvert::NSData2Base64(bytes).value_or(std::string());
}

std::optional<std::string> DVIDBaseUtils::hmacBase64Value(const ns::Bytes& data, const char* key) {
  if (!key) return std::nullopt;
  ns::Bytes keyBytes(key, key + std::strlen(key));
  // The 20-byte SHA-1 result gives 28 base64 characters.
  return DVIDTypeConvert::NSData2Base64(cc::hmac(cc::kCCHmacAlgSHA1, keyBytes, data));
}

// ---------------------------------------------------------------------------------------------

ns::Bytes DVIDIntUtils::bytes(std::uint32_t value) {
  // 0x01020304 gives the bytes 01 02 03 04.
  return ns::Bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::int32_t DVIDIntUtils::positive(std::int32_t value) {
  if (value >= 0) return value;
  // Negated in unsigned arithmetic so that no signed overflow occurs: -5 gives 5, and -2147483648
  // wraps back to itself.
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

// ---------------------------------------------------------------------------------------------

bool DVIDStringUtils::isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

std::int32_t DVIDStringUtils::hashCode(const std::optional<std::string>& text) {
  if (isEmpty(text)) return 0;
  std::uint32_t h = 0;
  std::size_t units = ns::utf16Length(*text);
  for (std::size_t i = 0; i < units && i < text->size(); ++i) {
    // Each byte is taken as signed, so 0xC3 adds -61.
    auto b = static_cast<std::int8_t>(static_cast<unsigned char>((*text)[i]));
    // For "ab" the hash is 31 * 97 + 98 = 3105.
    h = 31u * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(b));
  }
  return static_cast<std::int32_t>(h);
}

// ---------------------------------------------------------------------------------------------

void FreeDeleter::operator()(char* p) const { std::free(p); }

MallocedText DVIDTypeConvert::newBase64Encode(const void* bytes, std::size_t length, bool separateLines,
                                              std::size_t* outLength) {
  // 48 input bytes make one 64-character line.
  std::string text = ns::base64Encoded(std::string_view(static_cast<const char*>(bytes), length),
                                       {.lineLength = separateLines ? 64u : 0u});
  // 100 input bytes make 136 characters; with line breaks, 136 / 64 = 2 line ends of 2 bytes each
  // are allowed for, plus the terminator, so 141 bytes are allocated.
  std::size_t chars = (length + 2) / 3 * 4;
  std::size_t size = chars + (separateLines ? chars / 64 * 2 : 0) + 1;
  auto* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  if (outLength) *outLength = text.size();
  return MallocedText(out);
}

std::optional<std::string> DVIDTypeConvert::NSData2Base64(const ns::Bytes& data) {
  std::size_t length = 0;
  MallocedText text = newBase64Encode(data.data(), data.size(), true, &length);
  // Empty input gives length 0 and so nullopt, as does a failed allocation.
  if (!text || length == 0) return std::nullopt;
  return std::string(text.get(), length);
}

}  // namespace dvid
