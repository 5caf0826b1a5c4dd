// Where the identifier library's key material and aid server come from: the app's configuration,
// the dictionary "DVIDSettings" in the main bundle's Info.plist, so no secret has to live only in
// the code and a deployment can set its own:
//
//   <key>DVIDSettings</key>
//   <dict>
//     <key>HMACKey</key>        <string>...</string>  <!-- key of the identifier's check hash -->
//     <key>AESKeyMaterial</key> <string>...</string>  <!-- source of the packing key -->
//     <key>AidServerURL</key>   <string>https://aid.example.com/</string>
//   </dict>
//
// A missing or empty value gives the built-in one; every app of a device must use the same key
// values to share identifiers. The aid server has no built-in address, and only an https address
// (ending in "/") is used.
#pragma once

#include <optional>
#include <string>

namespace dvid {

class DVIDSettings {
 public:
  static constexpr const char* kInfoDictionaryKey = "DVIDSettings";
  static constexpr const char* kHMACKey = "HMACKey";
  static constexpr const char* kAESKeyMaterial = "AESKeyMaterial";
  static constexpr const char* kAidServerURL = "AidServerURL";

  static const char* builtInHMACKey();
  static const char* builtInAESKeyMaterial();

  static std::string hmacKey();
  static std::string aesKeyMaterial();
  // nullopt when unset or not an https address.
  static std::optional<std::string> aidServerURL();
};

}  // namespace dvid
