/*
 * Watches one platform reachability target and turns its flags into a status. startMonitoring
 * installs a callback, schedules the target on the main run loop and starts a background read of
 * the current flags. Each report is converted to a status and sent to the main queue. There it is
 * stored through setStatus, which tells key-value observers of the status and of the three keys
 * derived from it, then passed to the change block and posted as a process-wide notification.
 * stopMonitoring unschedules the target, and the destructor also drops the callback.
 */
#include "net/http/SDPNetworkReachabilityManager.h"

#include <netinet/in.h>

#include <algorithm>

#include "net/http/SDPURLRequestSerialization.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"

// A connection the system can open without the user still counts as reachable. For example,
// Reachable + ConnectionRequired + ConnectionOnDemand gives reachable, and adding IsWWAN makes it
// WWAN. Reachable + ConnectionRequired + InterventionRequired gives NotReachable, and flags of
// zero give NotReachable.
SDPNetworkReachabilityStatus SDPReachabilityStatusForFlags(sc::ReachabilityFlags flags) {
  bool reachable = flags & sc::kSCNetworkReachabilityFlagsReachable;
  bool needsConnection = flags & sc::kSCNetworkReachabilityFlagsConnectionRequired;
  bool connectsAutomatically = (flags & (sc::kSCNetworkReachabilityFlagsConnectionOnTraffic |
                                         sc::kSCNetworkReachabilityFlagsConnectionOnDemand)) != 0;
  bool connectsWithoutUser = connectsAutomatically && !(flags & sc::kSCNetworkReachabilityFlagsInterventionRequired);
  bool networkReachable = reachable && (!needsConnection || connectsWithoutUser);
  if (!networkReachable) return SDPNetworkReachabilityStatusNotReachable;
  if (flags & sc::kSCNetworkReachabilityFlagsIsWWAN) return SDPNetworkReachabilityStatusReachableViaWWAN;
  return SDPNetworkReachabilityStatusReachableViaWiFi;
}

std::string SDPStringFromNetworkReachabilityStatus(SDPNetworkReachabilityStatus status) {
  switch (status) {
    case SDPNetworkReachabilityStatusNotReachable: return "Not Reachable";
    case SDPNetworkReachabilityStatusReachableViaWWAN: return "Reachable via WWAN";
    case SDPNetworkReachabilityStatusReachableViaWiFi: return "Reachable via WiFi";
    // Any value outside the enum, such as the initial -1, maps to "Unknown".
    default: return "Unknown";
  }
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::sharedManager() {
  // Created on first call, after the first creation runs only once, and never destroyed, so it
  // lives for the whole process. Monitoring is not started here.
  static auto* shared = new std::shared_ptr<SDPNetworkReachabilityManager>(manager());
  return *shared;
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::manager() {
  struct sockaddr_in address {};
  address.sin_family = AF_INET;  // 0.0.0.0, port 0
  return managerForAddress(reinterpret_cast<const struct sockaddr*>(&address));
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::managerForDomain(const std::string& domain) {
  return std::make_shared<SDPNetworkReachabilityManager>(sc::Reachability::createWithName(domain));
}

std::shared_ptr<SDPNetworkReachabilityManager> SDPNetworkReachabilityManager::managerForAddress(
    const struct sockaddr* address) {
  return std::make_shared<SDPNetworkReachabilityManager>(sc::Reachability::createWithAddress(address));
}

std::vector<std::string> SDPNetworkReachabilityManager::keyPathsForValuesAffectingValueForKey(const std::string& key) {
  // Lets observers of the three boolean keys learn that they change whenever the status does.
  if (key == "reachable" || key == "reachableViaWWAN" || key == "reachableViaWiFi") return {"networkReachabilityStatus"};
  return {};
}

SDPNetworkReachabilityManager::SDPNetworkReachabilityManager(std::shared_ptr<sc::Reachability> reachability)
    : reachability_(std::move(reachability)) {}

SDPNetworkReachabilityManager::~SDPNetworkReachabilityManager() {
  // The target is unscheduled before its callback is cleared, so no report arrives half torn down.
  stopMonitoring();
  if (reachability_) reachability_->setCallback(nullptr);
}

void SDPNetworkReachabilityManager::startMonitoring() {
  // Calling this a second time unschedules first, so the target is never scheduled twice.
  stopMonitoring();
  if (!reachability_) return;
  // shared_from_this requires that a shared_ptr owns the manager; every factory above makes one.
  std::weak_ptr<SDPNetworkReachabilityManager> weak =
      std::static_pointer_cast<SDPNetworkReachabilityManager>(shared_from_this());
  // The handler holds only a weak reference, so the callback stored on reachability_ does not keep
  // the manager alive. Once the manager is gone, reports are dropped.
  auto handler = [weak](SDPNetworkReachabilityStatus status) {
    if (auto self = weak.lock()) {
      self->setStatus(status);
      if (self->block_) self->block_(status);
    }
  };
  // Every report, from the platform or the first read, reaches the main queue the same way.
  auto report = [handler](sc::ReachabilityFlags flags) {
    SDPNetworkReachabilityStatus status = SDPReachabilityStatusForFlags(flags);
    // Status updates, the block and the notification all run on the main queue, which keeps
    // status_ main-queue only. The notification carries the status as a long, for example 2 for
    // WiFi.
    dispatch::async(dispatch::main(), [handler, status] {
      handler(status);
      ns::NotificationCenter::defaultCenter().postNotificationName(
          SDPNetworkingReachabilityDidChangeNotification, nullptr,
          ns::Dictionary{{SDPNetworkingReachabilityNotificationStatusItem, static_cast<long>(status)}});
    });
  };
  reachability_->setCallback(report);
  reachability_->scheduleWithRunLoop(ns::RunLoop::main(), ns::NSRunLoopCommonModes);
  scheduled_ = true;
  // The copy keeps the target alive through the background read even if the manager is released
  // meanwhile.
  auto target = reachability_;
  dispatch::async(dispatch::global(dispatch::Priority::Background), [target, report] {
    sc::ReachabilityFlags flags = 0;
    // If the read fails there is no first report, and the status stays -1 until the platform
    // reports a change.
    if (target->getFlags(&flags)) report(flags);
  });
}

void SDPNetworkReachabilityManager::stopMonitoring() {
  // Does nothing if monitoring never started or was already stopped.
  if (!reachability_ || !scheduled_) return;
  reachability_->unscheduleFromRunLoop(ns::RunLoop::main(), ns::NSRunLoopCommonModes);
  scheduled_ = false;
}

std::string SDPNetworkReachabilityManager::localizedNetworkReachabilityStatusString() const {
  // For example, WWAN looks up the key "Reachable via WWAN".
  return SDPNetworkingLocalizedString(SDPStringFromNetworkReachabilityStatus(status_));
}

void SDPNetworkReachabilityManager::setReachabilityStatusChangeBlock(StatusBlock block) { block_ = std::move(block); }

void SDPNetworkReachabilityManager::setStatus(SDPNetworkReachabilityStatus status) {
  // Every old value is read before status_ changes, so each observer receives a true old/new pair.
  ns::Value oldStatus = valueForKey("networkReachabilityStatus");
  ns::Value oldReachable = valueForKey("reachable");
  ns::Value oldWWAN = valueForKey("reachableViaWWAN");
  ns::Value oldWiFi = valueForKey("reachableViaWiFi");
  status_ = status;
  observers_.didChange("networkReachabilityStatus", oldStatus, valueForKey("networkReachabilityStatus"));
  // The keys that follow the status hear the change with it.
  observers_.didChange("reachable", oldReachable, valueForKey("reachable"));
  observers_.didChange("reachableViaWWAN", oldWWAN, valueForKey("reachableViaWWAN"));
  observers_.didChange("reachableViaWiFi", oldWiFi, valueForKey("reachableViaWiFi"));
}

int SDPNetworkReachabilityManager::addObserver(const std::string& keyPath, ns::KeyValueObservingOptions options,
                                               ns::KeyValueObservers::Handler handler) {
  // The key's current value is handed over with the registration.
  return observers_.add(keyPath, options, std::move(handler), valueForKey(keyPath));
}

void SDPNetworkReachabilityManager::removeObserver(int token) { observers_.remove(token); }

ns::Value SDPNetworkReachabilityManager::valueForKey(const std::string& key) const {
  // The status is given as a long from -1 to 2. A key not listed here yields an empty value.
  if (key == "networkReachabilityStatus") return static_cast<long>(status_);
  if (key == "reachable") return isReachable();
  if (key == "reachableViaWWAN") return isReachableViaWWAN();
  if (key == "reachableViaWiFi") return isReachableViaWiFi();
  return ns::Value();
}

OBJC_REGISTER(SDPNetworkReachabilityManager, NSObject) {}
