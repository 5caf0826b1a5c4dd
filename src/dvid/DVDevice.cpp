/*
 * Exposes the device identifier through DVDevice, which is registered with the runtime under that
 * name with a class method dvid. dvid reads the slot value and checks it once per process under a
 * mutex, resetting the slot when the value is malformed. aid and aidAsync pass that identifier to
 * AidManager. resetProcessState clears the caches and the check, so the next dvid call checks
 * again.
 */
#include "dvid/DVDevice.h"

#include <mutex>

#include "dvid/AidManager.h"
#include "dvid/DVIDBase64Codec.h"
#include "dvid/DVIDMain.h"
#include "dvid/DVIDSlotUDID.h"
#include "platform/core/Log.h"
#include "platform/security/SecItem.h"

OBJC_REGISTER_NAMED(dvid::DVDevice, "DVDevice", "NSObject") {
  cls.classMethod("dvid", [](const std::vector<ns::Value>&) { return ns::Value(dvid::DVDevice::dvid()); });
}

namespace dvid {

namespace {

// The once-per-process check of dvid; concurrent first callers wait for it.
std::mutex& checkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
// Read and written only while checkMutex is held.
bool& checked() {
  static bool done = false;
  return done;
}

bool isWellFormed(const std::optional<std::string>& v) {
  // 24 base64 characters decode to 18 bytes; the length test rejects decodable values of any other
  // size.
  return v && v->size() == 24 && DVIDBase64Codec::decodeString(*v).has_value();
}

}  // namespace

std::string DVDevice::dvid() {
  try {
    std::make_shared<DVIDMain>()->testInit();
    std::optional<std::string> v = DVIDSlotUDID::value();
    {
      std::lock_guard<std::mutex> lock(checkMutex());
      // Only the first caller checks; the lock makes concurrent first callers wait, and later
      // callers keep the value they read before taking the lock.
      if (!checked()) {
        checked() = true;
        if (!isWellFormed(v)) {
          DVIDSlotUDID::reset();
          v = DVIDSlotUDID::value();
        }
      }
    }
    return v ? *v : kUnavailable;
  } catch (const std::exception&) {
    return kFailed;
  }
}

void DVDevice::resetProcessState() {
  DVIDSlotUDID::clearCache();
  DVIDMain::clearCache();
  std::lock_guard<std::mutex> lock(checkMutex());
  checked() = false;
}

std::optional<std::string> DVDevice::bundleSeedID() {
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                       {sec::kSecAttrAccount, "bundleSeedID"},
                       {sec::kSecAttrService, ""},
                       {sec::kSecReturnAttributes, true}};
  ns::Value result;
  sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
  // A missing item is added with the same query, so the keychain still returns attributes that
  // include the access group.
  if (status == sec::errSecItemNotFound) status = sec::SecItemAdd(query, &result);
  if (status != sec::errSecSuccess) return std::nullopt;
  ns::Value group = result[sec::kSecAttrAccessGroup];
  const std::string* text = group.string();
  if (!text) return std::nullopt;
  // Keeps the text before the first dot; for example, ABCDE12345.com.example gives ABCDE12345, and
  // a group with no dot comes back whole.
  return text->substr(0, text->find('.'));
}

std::string DVDevice::aid(const std::string& appName, const std::string& token) {
  try {
    std::string id = dvid();
    ns::ErrorRef error;
    // The error is not passed on: a nullopt aid becomes empty text.
    auto aid = AidManager::instance()->value(appName, token, id, &error);
    return aid.value_or("");
  } catch (const std::exception&) {
    return "";
  }
}

void DVDevice::aidAsync(const std::string& appName, const std::string& token,
                        std::shared_ptr<AidProtocolDelegate> delegate) {
  try {
    std::string id = dvid();
    AidManager::instance()->requestAid(appName, token, id, std::move(delegate));
  } catch (const std::exception& e) {
    ns::Log("%@", std::string(e.what()));
  }
}

}  // namespace dvid
