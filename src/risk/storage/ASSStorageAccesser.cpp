/*
 * Reads and writes the SDK's keychain items. Each item is encrypted and base64-encoded on save by
 * saveEncrypted, and opened on load by loadEncrypted. The storage model is one JSON item; the
 * identifiers, login time, trust data and gid are plain text items. The older storage, a shared
 * keychain item and a Documents file, is read through openOlderForm. getRandomizedID falls back
 * from the current item to the older file to a generated UUID, and writes back what it finds.
 */
#include "risk/storage/ASSStorageAccesser.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Uuid.h"
#include "platform/core/Utf16.h"
#include "risk/ASSSecurityBase64Codec.h"
#include "risk/storage/APSecXFileOp.h"
#include "risk/storage/APSecXLocalStorage.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/storage/ASSJsonWrapper.h"

namespace risk {

std::optional<std::string> ASSStorageAccesser::loadEncrypted(const std::string& key) {
  auto stored = APSecXLocalStorage::loadStringFromKeychain(key);
  if (!stored) return std::nullopt;
  return ASSCommonUtils::decryptStringWithBASE64andAES(*stored);
}

bool ASSStorageAccesser::saveEncrypted(const std::string& key, const std::string& text) {
  auto sealed = ASSCommonUtils::encryptWithAESandBASE64(text);
  if (!sealed) return false;
  return APSecXLocalStorage::saveStringToKeychain(key, *sealed, nullptr);
}

void ASSStorageAccesser::saveStorageModel(const ASSStorageModel& model) {
  // A model that fails to serialize is not saved, and the save result is dropped.
  if (auto json = model.jsonDescription()) saveEncrypted(kASSStorageKey, *json);
}

ASSStorageModelRef ASSStorageAccesser::loadStorageModelFromKeychain() {
  auto text = loadEncrypted(kASSStorageKey);
  if (!text) return nullptr;
  auto model = std::make_shared<ASSStorageModel>();
  // Decrypted text that is not a JSON object still gives an empty model. nullptr means only that
  // the item was missing or did not decrypt.
  auto object = ASSJsonWrapper::convertoDictionaryWithJsonString(*text).dictionary();
  if (!object) return model;
  // Only string values are copied; a number or an absent key leaves the field nullopt.
  auto field = [&](const char* key, std::optional<std::string>& into) {
    ns::Value v = object->objectForKey(key);
    if (v.string()) into = *v.string();
  };
  field("apdid", model->apdid);
  field("statichash", model->staticInfoHash);
  field("token", model->localToken);
  field("time", model->timeStamp);
  return model;
}

void ASSStorageAccesser::clearStorage() {
  // kASSTrustKey is not in this list, so trust data outlives clearStorage.
  for (const char* key : {kASSStorageKey, kASSLastLoginTimeKey, kASSRandomStringKey, kASSConfigKey, kASSListKey,
                          kASSDfpKey, kASSGidKey, kASSApdidcKey})
    APSecXLocalStorage::deleteItemFromKeychain(key);
  // The older item sits under its own account and service, so it needs the two-argument delete.
  APSecXLocalStorage::deleteItemFromKeychain(kASSPreviousAccount, kASSPreviousService);
}

namespace {

// Web-safe base64, the storage cipher, UTF-8 JSON: the older storage's form.
ns::Value openOlderForm(const std::string& text) {
  std::optional<ns::Bytes> decoded;
  try {
    // Any exception from decoding is handled like unreadable text: the caller gets nil.
    decoded = ASSSecurityBase64Codec::webSafeDecodeString(text);
  } catch (...) {
    return ns::Value();
  }
  if (!decoded || decoded->empty()) return ns::Value();
  auto opened = ASSCommonUtils::aesDecryptData(*decoded, ASSCommonUtils::storageKeyText());
  if (!opened || opened->empty()) return ns::Value();
  std::string json(opened->begin(), opened->end());
  // Decrypted bytes that are not valid UTF-8 stop here instead of reaching the parser.
  if (!ns::isValidUTF8(json)) return ns::Value();
  return ASSJsonWrapper::convertoDictionaryWithJsonString(json);
}

}  // namespace

std::optional<std::string> ASSStorageAccesser::loadPreviousApdid() {
  auto stored = APSecXLocalStorage::loadStringFromKeychain(kASSPreviousAccount, kASSPreviousService);
  if (!stored) return std::nullopt;
  auto object = openOlderForm(*stored).dictionary();
  if (!object) return std::nullopt;
  // The older form nests the id as {"apdid": {"value": "..."}}; any other shape gives nullopt.
  auto apdid = object->objectForKey("apdid").dictionary();
  if (!apdid) return std::nullopt;
  ns::Value value = apdid->objectForKey("value");
  if (!value.string()) return std::nullopt;
  return *value.string();
}

std::string ASSStorageAccesser::getRandomizedID() {
  if (auto apdidc = loadApdidc()) return *apdidc;
  if (auto fromFile = getApdidcFromFile()) {
    // An empty id from the file is returned but not copied into the apdidc item, so the next call
    // reads the file again.
    if (!fromFile->empty()) saveApdidc(*fromFile);
    return *fromFile;
  }
  return getNewRadomizedID();
}

std::string ASSStorageAccesser::getNewRadomizedID() {
  // Once stored, the same UUID is returned on every later call. If the save fails, the fresh value
  // is still returned, and the next call makes a different one.
  if (auto stored = loadEncrypted(kASSRandomStringKey)) return *stored;
  std::string fresh = ns::makeUUIDString();
  std::transform(fresh.begin(), fresh.end(), fresh.begin(), [](unsigned char c) { return std::toupper(c); });
  saveEncrypted(kASSRandomStringKey, fresh);
  return fresh;
}

std::optional<std::string> ASSStorageAccesser::loadLastLoginTime() { return loadEncrypted(kASSLastLoginTimeKey); }
void ASSStorageAccesser::saveCurrentLoginTime(const std::string& time) { saveEncrypted(kASSLastLoginTimeKey, time); }
void ASSStorageAccesser::saveApdidc(const std::string& apdidc) { saveEncrypted(kASSApdidcKey, apdidc); }
std::optional<std::string> ASSStorageAccesser::loadApdidc() { return loadEncrypted(kASSApdidcKey); }
void ASSStorageAccesser::saveTrustData(const std::optional<std::string>& data) {
  if (data) saveEncrypted(kASSTrustKey, *data);
}
std::optional<std::string> ASSStorageAccesser::loadTrustData() { return loadEncrypted(kASSTrustKey); }
void ASSStorageAccesser::saveGID(const std::string& gid) { saveEncrypted(kASSGidKey, gid); }
std::optional<std::string> ASSStorageAccesser::loadGID() { return loadEncrypted(kASSGidKey); }

std::optional<std::string> ASSStorageAccesser::getFromFile() {
  // Read by full path: the process's working directory is left alone.
  auto documents = APSecXFileOp::getDocumentsPath();
  if (!documents) return std::nullopt;
  auto data = APSecXFileOp::readFileAtPath(APSecXFileOp::getFullPathWithFolderPath(*documents, "", kASSPreviousFile));
  if (!data) return std::nullopt;
  std::string text(data->begin(), data->end());
  // openOlderForm expects text, so invalid UTF-8 is refused at this point.
  if (!ns::isValidUTF8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> ASSStorageAccesser::getApdidcFromFile() {
  auto text = getFromFile();
  if (!text) return std::nullopt;
  auto object = openOlderForm(*text).dictionary();
  if (!object) return std::nullopt;
  // Unlike the older keychain form, the file keeps "apdidc" as a plain string at the top level.
  ns::Value value = object->objectForKey("apdidc");
  if (!value.string()) return std::nullopt;
  return *value.string();
}

}  // namespace risk
