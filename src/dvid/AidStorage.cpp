/*
 * Reads and writes two user-defaults entries for each application name through the standard
 * defaults. The aid is kept under kAidKeyPrefix plus the name, and its store time under
 * kTimeKeyPrefix plus the name.
 */
#include "dvid/AidStorage.h"

#include "platform/core/Clock.h"
#include "platform/foundation/UserDefaults.h"

namespace dvid {

namespace {
std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }
}  // namespace

const std::shared_ptr<AidStorage>& AidStorage::instance() {
  static const auto* shared = new std::shared_ptr<AidStorage>(std::make_shared<AidStorage>());
  return *shared;
}

void AidStorage::setAid(const std::string& aid, const std::string& appName) {
  defaults()->setObjectIfStorable(aid, kAidKeyPrefix + appName);
  defaults()->setDouble(core::Clock::current().wallTime(), kTimeKeyPrefix + appName);
  defaults()->synchronize();
}

std::string AidStorage::aidValue(const std::string& appName) {
  ns::Value v = defaults()->objectForKey(kAidKeyPrefix + appName);
  const std::string* s = v.string();
  // A stored value that is not a string reads as empty, which AidManager treats as no aid.
  return s ? *s : std::string();
}

double AidStorage::aidGenTime(const std::string& appName) { return defaults()->doubleForKey(kTimeKeyPrefix + appName); }

void AidStorage::cleanAid(const std::string& appName) {
  defaults()->setObject(std::string(), kAidKeyPrefix + appName);
  // A time of 0 makes the entry stale in AidManager's one-day check.
  defaults()->setDouble(0, kTimeKeyPrefix + appName);
  defaults()->synchronize();
}

}  // namespace dvid
