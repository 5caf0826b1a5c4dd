// A network-reachability monitor for the retry queue: wraps one platform reachability reference
// (a host name or an address), reports each change as the notification
// "kSNetworkReachabilityChangedNotification" with itself as the sender, and reads the link kind.
#pragma once

#include <memory>
#include <string>

#include <sys/socket.h>

#include "platform/core/Object.h"
#include "platform/runtime/Class.h"
#include "platform/system/Reachability.h"

inline constexpr const char* kSNetworkReachabilityChangedNotification = "kSNetworkReachabilityChangedNotification";

enum SNetworkStatus : long { SNotReachable = 0, SReachableViaWiFi = 1, SReachableViaWWAN = 2 };

class SReachability;
using SReachabilityRef = std::shared_ptr<SReachability>;

class SReachability : public objc::Object {
 public:
  OBJC_CLASS(SReachability)

  // Null when the platform cannot make the reference.
  static SReachabilityRef reachabilityWithHostName(const std::string& hostName);
  static SReachabilityRef reachabilityWithAddress(const struct sockaddr* address);
  // The all-zero IPv4 address, which stands for the default route.
  static SReachabilityRef reachabilityForInternetConnection();

  explicit SReachability(std::shared_ptr<sc::Reachability> reference) : reference_(std::move(reference)) {}
  ~SReachability() override;

  // Reports changes on the calling thread's run loop in the default mode; true on success.
  bool startNotifier();
  void stopNotifier();
  // Whether changes are being reported (between startNotifier and stopNotifier).
  bool isNotifying() const { return scheduledLoop_ != nullptr; }

  SNetworkStatus currentReachabilityStatus() const;
  bool connectionRequired() const;
  // Logs the flags and maps them to a status.
  static SNetworkStatus networkStatusForFlags(sc::ReachabilityFlags flags);

  const std::shared_ptr<sc::Reachability>& reference() const { return reference_; }

 private:
  std::shared_ptr<sc::Reachability> reference_;
  std::shared_ptr<ns::RunLoop> scheduledLoop_;
};
