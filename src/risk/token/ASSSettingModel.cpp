/*
 * Holds the server's switches as process-wide atomics and the app-list scheme version and list as
 * strings behind one mutex, with start values set here and by clearSetting. initializeSettings
 * overlays values read from encrypted JSON storage. saveSetting writes them back as 1/0 numbers or
 * strings. updateSettingModel applies a report answer's switch strings and saves only when
 * something changed.
 */
#include "risk/token/ASSSettingModel.h"

#include <atomic>
#include <mutex>

#include "platform/core/NoDestructor.h"
#include "risk/storage/ASSJsonWrapper.h"
#include "risk/storage/ASSStorageAccesser.h"

namespace risk {

namespace {

// Read on the token queue and by the error log; every switch is atomic.
std::atomic<bool> gTokenMode{true}, gDataMode{false}, gLogUpload{true}, gGid{false};

// Guards both scheme strings; NoDestructor keeps them usable while the process exits.
std::mutex gListLock;
core::NoDestructor<std::string> gSchemeVersion, gSchemeList;
std::atomic<bool> gInRequest{false};

// Nil when nothing is stored, which makes the callers' dictionary check return early.
ns::Value storedObject(const char* key) {
  auto text = ASSStorageAccesser::loadEncrypted(key);
  if (!text) return ns::Value();
  return ASSJsonWrapper::convertoDictionaryWithJsonString(*text);
}

// Nothing is written when the dictionary cannot be turned into JSON.
void store(const char* key, const ns::Dictionary& values) {
  if (auto json = ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value(values)))
    ASSStorageAccesser::saveEncrypted(key, *json);
}

}  // namespace

bool ASSSettingModel::getVkeySwitchInTokenMode() { return gTokenMode; }
void ASSSettingModel::setVkeySwitchInTokenMode(bool on) { gTokenMode = on; }
bool ASSSettingModel::getVkeySwitchInDataMode() { return gDataMode; }
void ASSSettingModel::setVkeySwitchInDataMode(bool on) { gDataMode = on; }
bool ASSSettingModel::getGidSwitch() { return gGid; }
void ASSSettingModel::setGidSwitch(bool on) { gGid = on; }
bool ASSSettingModel::getLogUploadSwitch() { return gLogUpload; }
void ASSSettingModel::setLogUploadSwitch(bool on) { gLogUpload = on; }

void ASSSettingModel::initializeSettings() {
  auto stored = storedObject(kASSConfigKey).dictionary();
  if (!stored) return;
  // An absent key keeps the current value. A present value sets true only for the integer 1, so 0,
  // the string "1" and 1.0 all set false.
  auto apply = [&](const char* key, std::atomic<bool>& into) {
    ns::Value value = stored->objectForKey(key);
    if (value.isNil()) return;
    into = value.number() && !value.number()->isFloatingPoint() && value.number()->longLongValue() == 1;
  };
  apply("vkeytokenon", gTokenMode);
  apply("vkeydataon", gDataMode);
  apply("loguploadon", gLogUpload);
  apply("gidon", gGid);
}

void ASSSettingModel::saveSetting() {
  store(kASSConfigKey, ns::Dictionary{{"vkeytokenon", gTokenMode ? 1 : 0},
                                      {"vkeydataon", gDataMode ? 1 : 0},
                                      {"loguploadon", gLogUpload ? 1 : 0},
                                      {"gidon", gGid ? 1 : 0}});
}

void ASSSettingModel::clearSetting() {
  // The start values: token mode and log upload on, data mode and gid off.
  gTokenMode = true;
  gDataMode = false;
  gLogUpload = true;
  gGid = false;
}

std::string ASSApplistModel::getAppSchemeVersion() {
  std::lock_guard<std::mutex> lock(gListLock);
  return *gSchemeVersion;
}
void ASSApplistModel::setAppSchemeVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(gListLock);
  *gSchemeVersion = version;
}
std::string ASSApplistModel::getAppSchemeList() {
  std::lock_guard<std::mutex> lock(gListLock);
  return *gSchemeList;
}
void ASSApplistModel::setAppSchemeList(const std::string& list) {
  std::lock_guard<std::mutex> lock(gListLock);
  *gSchemeList = list;
}
// The in-request flag lives only in memory and is never stored.
bool ASSApplistModel::isInRequest() { return gInRequest; }
void ASSApplistModel::setInRequest(bool inRequest) { gInRequest = inRequest; }

// Only string items overlay; a missing item or one of another type keeps the current value.
void ASSApplistModel::initializeSettings() {
  auto stored = storedObject(kASSListKey).dictionary();
  if (!stored) return;
  ns::Value version = stored->objectForKey("appschemeversion"), list = stored->objectForKey("appschemelist");
  if (version.string()) setAppSchemeVersion(*version.string());
  if (list.string()) setAppSchemeList(*list.string());
}

void ASSApplistModel::saveSetting() {
  store(kASSListKey, ns::Dictionary{{"appschemeversion", getAppSchemeVersion()}, {"appschemelist", getAppSchemeList()}});
}

void ASSApplistModel::clearSetting() {
  setAppSchemeVersion("");
  setAppSchemeList("");
  // Resets memory only; storage keeps its old values.
  gInRequest = false;
}

void ASSSettingAccesser::updateSettingModel(const ns::Dictionary& answer) {
  bool changed = false;
  // Marks a change only when the new value differs, so an identical answer triggers no save.
  auto set = [&](std::atomic<bool>& into, bool value) {
    if (into != value) {
      into = value;
      changed = true;
    }
  };
  ns::Value vkeyValue = answer.objectForKey("vkeyon"), logValue = answer.objectForKey("logon");
  // The first three characters map to token, data and gid, with '1' meaning on: "101" turns token
  // and gid on and data off. Shorter strings are ignored, and extra characters are not read.
  if (const std::string* vkey = vkeyValue.string(); vkey && vkey->size() >= 3) {
    set(gTokenMode, (*vkey)[0] == '1');
    set(gDataMode, (*vkey)[1] == '1');
    set(gGid, (*vkey)[2] == '1');
  }
  // logon applies only when it is exactly one character long.
  if (const std::string* log = logValue.string(); log && log->size() == 1)
    set(gLogUpload, (*log)[0] == '1');
  if (changed) ASSSettingModel::saveSetting();
}

// True when appver is a string, differs from the stored version, and no app-list request is in
// progress: stored "" and appver "3" gives true.
bool ASSSettingAccesser::verifyVersionUpdated(const ns::Dictionary& answer) {
  ns::Value versionValue = answer.objectForKey("appver");
  const std::string* version = versionValue.string();
  return version && *version != ASSApplistModel::getAppSchemeVersion() && !ASSApplistModel::isInRequest();
}

}  // namespace risk
