// Watches whether the device can reach the network (or one host or address) and through which
// kind of link: the current status, a status callback and a process-wide notification on every
// report, and a localised text for each status. Monitoring starts only when asked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "platform/core/Object.h"
#include "platform/foundation/Progress.h"
#include "platform/runtime/Class.h"
#include "platform/system/Reachability.h"

enum SDPNetworkReachabilityStatus : long {
  SDPNetworkReachabilityStatusUnknown = -1,
  SDPNetworkReachabilityStatusNotReachable = 0,
  SDPNetworkReachabilityStatusReachableViaWWAN = 1,
  SDPNetworkReachabilityStatusReachableViaWiFi = 2,
};

inline constexpr const char* SDPNetworkingReachabilityDidChangeNotification = "com.velmora.networking.reachability.change";
inline constexpr const char* SDPNetworkingReachabilityNotificationStatusItem = "SDPNetworkingReachabilityNotificationStatusItem";

// The status the platform's flags stand for.
SDPNetworkReachabilityStatus SDPReachabilityStatusForFlags(sc::ReachabilityFlags flags);
// The key of the status in the "SDPNetworking" strings table ("Unknown", "Not Reachable", ...).
std::string SDPStringFromNetworkReachabilityStatus(SDPNetworkReachabilityStatus status);

class SDPNetworkReachabilityManager : public objc::Object {
 public:
  OBJC_CLASS(SDPNetworkReachabilityManager)
  using StatusBlock = std::function<void(SDPNetworkReachabilityStatus status)>;

  // The process's manager for the zero address, made on first use.
  static std::shared_ptr<SDPNetworkReachabilityManager> sharedManager();
  // A manager for the zero IPv4 address: the device's connectivity in general.
  static std::shared_ptr<SDPNetworkReachabilityManager> manager();
  static std::shared_ptr<SDPNetworkReachabilityManager> managerForDomain(const std::string& domain);
  static std::shared_ptr<SDPNetworkReachabilityManager> managerForAddress(const struct sockaddr* address);
  // The keys whose values follow `key` ("reachable" and its kinds follow the status).
  static std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string& key);

  // Status -1 until the first report.
  explicit SDPNetworkReachabilityManager(std::shared_ptr<sc::Reachability> reachability);
  ~SDPNetworkReachabilityManager() override;

  SDPNetworkReachabilityStatus networkReachabilityStatus() const { return status_; }
  bool isReachable() const { return isReachableViaWWAN() || isReachableViaWiFi(); }
  bool isReachableViaWWAN() const { return status_ == SDPNetworkReachabilityStatusReachableViaWWAN; }
  bool isReachableViaWiFi() const { return status_ == SDPNetworkReachabilityStatusReachableViaWiFi; }
  const std::shared_ptr<sc::Reachability>& networkReachability() const { return reachability_; }

  // Reports the current status soon (from a background read of the flags), then every change,
  // on the main queue.
  void startMonitoring();
  void stopMonitoring();
  // The status text from the application's "SDPNetworking" table (the key when it has none).
  std::string localizedNetworkReachabilityStatusString() const;
  void setReachabilityStatusChangeBlock(StatusBlock block);

  // Observers of "networkReachabilityStatus" and of the keys that follow it.
  int addObserver(const std::string& keyPath, ns::KeyValueObservingOptions options, ns::KeyValueObservers::Handler handler);
  void removeObserver(int token);
  ns::Value valueForKey(const std::string& key) const;

 private:
  void setStatus(SDPNetworkReachabilityStatus status);

  std::shared_ptr<sc::Reachability> reachability_;
  SDPNetworkReachabilityStatus status_ = SDPNetworkReachabilityStatusUnknown;  // main queue only
  StatusBlock block_;
  bool scheduled_ = false;
  ns::KeyValueObservers observers_;
};
