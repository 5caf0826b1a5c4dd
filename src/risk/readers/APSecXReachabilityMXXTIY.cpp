/*
 * Wraps a platform reachability reference for one host and turns its flags into the SDK's 0-to-5
 * status codes. reachabilityWithHostName builds the object. currentReachabilityStatus reads the
 * flags once and chooses the local Wi-Fi mapping or the general mapping according to localWiFiRef.
 * The destructor calls stopNotifier, so a scheduled reference leaves the run loop that is current
 * on the destroying thread.
 */
#include "risk/readers/APSecXReachabilityMXXTIY.h"

#include "platform/core/TextValues.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/Device.h"
#include "risk/readers/APSecXPhoneInfoHolderMXXTIY.h"

namespace risk {

std::unique_ptr<APSecXReachabilityMXXTIY> APSecXReachabilityMXXTIY::reachabilityWithHostName(const std::string& host) {
  auto ref = sc::Reachability::createWithName(host);
  // The result is nullptr when the platform cannot make a reference for the name.
  if (!ref) return nullptr;
  auto reachability = std::make_unique<APSecXReachabilityMXXTIY>();
  reachability->reachabilityRef = std::move(ref);
  return reachability;
}

APSecXReachabilityMXXTIY::~APSecXReachabilityMXXTIY() { stopNotifier(); }

bool APSecXReachabilityMXXTIY::startNotifier() {
  if (!reachabilityRef) return false;
  // The callback only proves the object is alive: nothing listens to its changes.
  if (!reachabilityRef->setCallback([](sc::ReachabilityFlags) {})) return false;
  // The reference is scheduled on this thread's current run loop. stopNotifier unschedules from
  // whatever run loop is current where it runs, so it must run on the same thread to undo this.
  return reachabilityRef->scheduleWithRunLoop(ns::RunLoop::current(), ns::NSDefaultRunLoopMode);
}

void APSecXReachabilityMXXTIY::stopNotifier() {
  if (reachabilityRef) reachabilityRef->unscheduleFromRunLoop(ns::RunLoop::current(), ns::NSDefaultRunLoopMode);
}

int APSecXReachabilityMXXTIY::localWiFiStatusForFlags(sc::ReachabilityFlags flags) {
  // The result is 1 only when the Reachable and IsDirect flags are both set.
  return (flags & sc::kSCNetworkReachabilityFlagsReachable) && (flags & sc::kSCNetworkReachabilityFlagsIsDirect) ? 1
                                                                                                               : 0;
}

int APSecXReachabilityMXXTIY::networkStatusForFlags(sc::ReachabilityFlags flags) {
  if (!(flags & sc::kSCNetworkReachabilityFlagsReachable)) return 0;
  // A reachable host that still needs a connection starts at 0. A connection made on traffic or on
  // demand, with no intervention required, then counts as usable (1).
  int status = (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) ? 0 : 1;
  if (!(flags & sc::kSCNetworkReachabilityFlagsInterventionRequired) &&
      (flags & (sc::kSCNetworkReachabilityFlagsConnectionOnTraffic | sc::kSCNetworkReachabilityFlagsConnectionOnDemand)))
    status = 1;
  // Paths that are not cellular stop here with 0 or 1.
  if (!(flags & sc::kSCNetworkReachabilityFlagsIsWWAN)) return status;
  double osVersion = ns::floatValue(sys::Device::currentDevice()->systemVersion());
  auto radio = APSecXPhoneInfoHolderMXXTIY::sharedInstance()->currentRadioAccessTechnology();
  // On OS 7 or later with a reported radio, the radio decides: LTE gives 3, Edge, GPRS or CDMA 1x
  // give 5, and any other radio, such as WCDMA, gives 4.
  if (osVersion >= 7.0 && radio) {
    if (*radio == "CTRadioAccessTechnologyLTE") return 3;
    if (*radio == "CTRadioAccessTechnologyEdge" || *radio == "CTRadioAccessTechnologyGPRS" ||
        *radio == "CTRadioAccessTechnologyCDMA1x")
      return 5;
    return 4;
  }
  // Without a radio the flags decide. With no transient connection the result is 2; otherwise it
  // is 5 if a connection is required, else 4.
  if (!(flags & sc::kSCNetworkReachabilityFlagsTransientConnection)) return 2;
  return (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) ? 5 : 4;
}

int APSecXReachabilityMXXTIY::currentReachabilityStatus() const {
  if (!reachabilityRef) return 0;
  sc::ReachabilityFlags flags = 0;
  // A failed flag read counts as not reachable.
  if (!reachabilityRef->getFlags(&flags)) return 0;
  return localWiFiRef ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

}  // namespace risk
