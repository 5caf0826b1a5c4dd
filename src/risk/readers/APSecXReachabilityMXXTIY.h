// How a host is reachable, as the risk-control SDK counts it: 0 not reachable, 1 without the
// cellular network (Wi-Fi), 2 cellular without a reported radio, 3 LTE, 4 other (3G), 5 Edge,
// GPRS or CDMA 1x (2G).
#pragma once

#include <memory>
#include <string>

#include "platform/system/Reachability.h"

namespace risk {

class APSecXReachabilityMXXTIY {
 public:
  static std::unique_ptr<APSecXReachabilityMXXTIY> reachabilityWithHostName(const std::string& host);
  ~APSecXReachabilityMXXTIY();

  bool startNotifier();
  void stopNotifier();
  int currentReachabilityStatus() const;
  static int localWiFiStatusForFlags(sc::ReachabilityFlags flags);
  static int networkStatusForFlags(sc::ReachabilityFlags flags);

  std::shared_ptr<sc::Reachability> reachabilityRef;
  bool localWiFiRef = false;
};

}  // namespace risk
