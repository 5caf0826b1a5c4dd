// Where the risk-control SDK keeps each piece of its state: encrypted items of its keychain
// service, and the older storage (another keychain item and a Documents file) it still reads.
#pragma once

#include <optional>
#include <string>

#include "risk/storage/ASSStorageModel.h"

namespace risk {

inline constexpr const char* kASSStorageKey = "com.apay.securesdk.storage";
inline constexpr const char* kASSLastLoginTimeKey = "com.apay.asssecuritySDK.lastlogintime";
inline constexpr const char* kASSRandomStringKey = "com.apay.securesdk.ranstr";
inline constexpr const char* kASSConfigKey = "com.apay.asssecuresdk.config";
inline constexpr const char* kASSListKey = "com.apay.asssecuresdk.list";
inline constexpr const char* kASSDfpKey = "com.apay.asssecuresdk.dfp";
inline constexpr const char* kASSGidKey = "com.apay.asssecuresdk.gid";
inline constexpr const char* kASSApdidcKey = "com.apay.asssecuresdk.apdidc";
inline constexpr const char* kASSTrustKey = "com.apay.asssecuresdk.trust";
// The older storage.
inline constexpr const char* kASSPreviousService = "sec_sdk_shared";
inline constexpr const char* kASSPreviousAccount = "password";
inline constexpr const char* kASSPreviousFile = "SecureSdkPrivateStore.store";

class ASSStorageAccesser {
 public:
  static void saveStorageModel(const ASSStorageModel& model);
  static ASSStorageModelRef loadStorageModelFromKeychain();
  static void clearStorage();
  static std::optional<std::string> loadPreviousApdid();
  // The SDK's random identifier: the "apdidc" item, else the older file's (copied into "apdidc"),
  // else the "ranstr" item, else a new upper-case UUID kept there.
  static std::string getRandomizedID();
  static std::string getNewRadomizedID();
  static std::optional<std::string> loadLastLoginTime();
  static void saveCurrentLoginTime(const std::string& time);
  static void saveApdidc(const std::string& apdidc);
  static std::optional<std::string> loadApdidc();
  static void saveTrustData(const std::optional<std::string>& data);
  static std::optional<std::string> loadTrustData();
  static void saveGID(const std::string& gid);
  static std::optional<std::string> loadGID();
  // The older file's text; nullopt without a Documents folder or file.
  static std::optional<std::string> getFromFile();
  static std::optional<std::string> getApdidcFromFile();

  // An item of the SDK's service, decrypted; nullopt when missing or unreadable.
  static std::optional<std::string> loadEncrypted(const std::string& key);
  // Encrypts and saves; false when nothing was saved.
  static bool saveEncrypted(const std::string& key, const std::string& text);
};

}  // namespace risk
