// The risk-control SDK's utility operations: reading arguments, the blank test, the sorted query
// text it hashes, SHA-1 and MD5 text, the encryption of stored values, and the gzip framing of
// uploads.
//
// Stored values are encrypted with AES-128 (CBC, zero IV, PKCS#7) under a key taken from a key
// text. That hides the values from a casual look; it does not protect them, since the key text is
// the same on every device. The key text is the Info.plist setting "ASSStorageKeyText" (default:
// the SDK's own text); its first 32 characters are kept and the first 16 bytes are the key.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

inline constexpr const char* kASSStorageKeyTextSetting = "ASSStorageKeyText";
inline constexpr const char* kASSDefaultStorageKeyText =
    "Kp7]wQ2(rt&Zb8>vN_e4;hL%c1{XmO9|gU3=aJ6?dS0~fY5#iT+kR-nW!yB^zE*o";

class ASSCommonUtils {
 public:
  // The value when the dictionary has a string there, else the default.
  static std::string getValueFromDictionary(const ns::Value& dictionary, const std::string& key,
                                            const std::string& defaultValue);
  static ns::Value getValueFromProperty(const ns::Value& value);
  // Nil, empty, or only space characters (code 32).
  static bool isBlankString(const ns::Value& value);
  static bool isBlankString(const std::optional<std::string>& value);
  // "k1=v1&k2=v2&" with the keys in case-insensitive order.
  static std::string stringFromSortedDictionary(const ns::Dictionary& dictionary);
  static std::string sha1FromString(const std::string& text);
  static std::optional<std::string> md5FromString(const std::optional<std::string>& text);

  static std::optional<std::string> encryptWithAESandBASE64(const std::string& text);
  static std::optional<std::string> decryptStringWithBASE64andAES(const std::string& text);
  // The cipher under a key text: empty data comes back unchanged; no key text, nullopt.
  static std::optional<ns::Bytes> aesEncryptData(const ns::Bytes& data, const std::string& keyText);
  static std::optional<ns::Bytes> aesDecryptData(const ns::Bytes& data, const std::string& keyText);
  // The key text in force (the setting, else the default).
  static std::string storageKeyText();

  static std::optional<ns::Bytes> gzipData(const ns::Bytes& data);
  static std::optional<ns::Bytes> formatDataForServer(const std::optional<ns::Bytes>& data);
  static std::optional<std::string> encodeBase64Data(const std::optional<ns::Bytes>& data);
  static std::optional<std::string> gzipAndBase64String(const std::string& text);
  static std::optional<std::string> encodeBase64(const ns::Bytes& data);
};

}  // namespace risk
