// The risk-control SDK's stored state, read back as its manager reads it at start: the first
// byte picks the store (an item of the SDK's keychain service, the older storage's keychain item
// or its Documents file), the rest is what it holds. With the top bit set the rest is sealed the
// way the SDK's writers seal it (AES under the storage key, then base64; web-safe base64 for the
// older storage), so the readers' JSON and value steps are reached too. Any content is read or
// refused, never thrown out of the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "FuzzEnvironment.h"
#include "risk/ASSSecurityBase64Codec.h"
#include "risk/storage/APSecXFileOp.h"
#include "risk/storage/APSecXLocalStorage.h"
#include "risk/storage/APSecXRLKeychain.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/storage/ASSStorageAccesser.h"
#include "risk/token/ASSSettingModel.h"

namespace {

using namespace risk;

// What the SDK's service keeps, by the store picked.
const char* const kServiceKeys[] = {kASSStorageKey, kASSConfigKey,       kASSListKey,
                                    kASSApdidcKey,  kASSRandomStringKey, kASSLastLoginTimeKey};
constexpr std::size_t kServiceStores = sizeof kServiceKeys / sizeof kServiceKeys[0];
constexpr std::size_t kStores = kServiceStores + 2;  // and the older item and file

std::optional<std::string> sealOlder(const std::string& text) {
  auto sealed = ASSCommonUtils::aesEncryptData(ns::Bytes(text.begin(), text.end()), ASSCommonUtils::storageKeyText());
  if (!sealed) return std::nullopt;
  try {
    return ASSSecurityBase64Codec::stringByWebSafeEncodingData(*sealed, true);
  } catch (...) {
    return std::nullopt;
  }
}

void clearAll() {
  ASSStorageAccesser::clearStorage();
  if (auto documents = APSecXFileOp::getDocumentsPath())
    APSecXFileOp::removeFileAtPath(APSecXFileOp::getFullPathWithFolderPath(*documents, "", kASSPreviousFile));
}

// Everything the manager and its settings read at start.
void readAtStart() {
  ASSSettingModel::initializeSettings();
  ASSApplistModel::initializeSettings();
  ASSStorageAccesser::loadStorageModelFromKeychain();
  ASSStorageAccesser::loadPreviousApdid();
  ASSStorageAccesser::getRandomizedID();
  ASSStorageAccesser::loadLastLoginTime();
  ASSStorageAccesser::loadTrustData();
  ASSStorageAccesser::loadGID();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t store = (data[0] & 0x7f) % kStores;
  const bool seal = data[0] & 0x80;
  std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  clearAll();
  if (store < kServiceStores) {
    if (seal) {
      auto sealed = ASSCommonUtils::encryptWithAESandBASE64(content);
      if (!sealed) return 0;
      content = *sealed;
    }
    APSecXLocalStorage::saveStringToKeychain(kServiceKeys[store], content, nullptr);
  } else {
    if (seal) {
      auto sealed = sealOlder(content);
      if (!sealed) return 0;
      content = *sealed;
    }
    if (store == kServiceStores) {
      // The older item lives under a service of its own.
      APSecXRLKeychain::setPassword(content, kASSPreviousService, kASSPreviousAccount);
    } else {
      auto documents = APSecXFileOp::getDocumentsPath();
      if (!documents) std::abort();
      APSecXFileOp::createFileAtPath(*documents, kASSPreviousFile);
      std::ofstream out(APSecXFileOp::getFullPathWithFolderPath(*documents, "", kASSPreviousFile),
                        std::ios::binary | std::ios::trunc);
      out << content;
    }
  }
  readAtStart();
  ASSSettingModel::clearSetting();
  ASSApplistModel::clearSetting();
  return 0;
}
