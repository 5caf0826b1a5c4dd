/*
 * Answers an aid for an application name from the stored value when that value is non-empty and
 * less than a day old. Otherwise it hands the request to a new AidRequester: value waits for the
 * answer, and requestAid hands it to the delegate.
 */
#include "dvid/AidManager.h"

#include "dvid/AidStorage.h"
#include "platform/core/Clock.h"

namespace dvid {

const std::shared_ptr<AidManager>& AidManager::instance() {
  static const auto* shared = new std::shared_ptr<AidManager>(std::make_shared<AidManager>());
  return *shared;
}

bool AidManager::isUpToDate(double storedTime, long diffDay) {
  // Age in days from the platform wall clock. For example, an aid stored 90000 seconds ago gives
  // 90000 / 86400 = 1.04, which is not below a diffDay of 1, so it counts as stale.
  return (core::Clock::current().wallTime() - storedTime) / 86400.0 < static_cast<double>(diffDay);
}

std::optional<std::string> AidManager::value(const std::string& appName, const std::string& token,
                                             const std::string& dvid, ns::ErrorRef* error) {
  if (appName.empty() || token.empty() || dvid.empty()) return std::string();
  std::string aid = AidStorage::aidValue(appName);
  double time = AidStorage::aidGenTime(appName);
  if (isUpToDate(time, 1) && !aid.empty()) return aid;
  // A fresh requester is made for each call. The stored aid, even when stale or empty, goes along
  // as the old aid, which the requester falls back to.
  return std::make_shared<AidRequester>()->postRest(appName, token, dvid, aid, error);
}

void AidManager::requestAid(const std::string& appName, const std::string& token, const std::string& dvid,
                            std::shared_ptr<AidProtocolDelegate> delegate) {
  if (appName.empty() || token.empty() || dvid.empty() || !delegate) return;
  std::string aid = AidStorage::aidValue(appName);
  double time = AidStorage::aidGenTime(appName);
  if (isUpToDate(time, 1) && !aid.empty()) {
    delegate->onAidEventChanged(AidEventAvailable, aid);
    return;
  }
  std::make_shared<AidRequester>()->postRestAsync(appName, token, dvid, aid, std::move(delegate));
}

}  // namespace dvid
