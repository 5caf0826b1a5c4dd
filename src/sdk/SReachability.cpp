/*
 * Wraps one platform reachability reference. The factories return null when the platform gives
 * none. startNotifier installs a change callback and schedules the reference on the caller's run
 * loop. scheduledLoop_ records that loop, and stopNotifier and the destructor unschedule from it.
 * Status queries read the flags each time they are asked and map them through
 * networkStatusForFlags.
 */
#include "sdk/SReachability.h"

#include <netinet/in.h>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"

OBJC_REGISTER(SReachability, NSObject) {}

SReachabilityRef SReachability::reachabilityWithHostName(const std::string& hostName) {
  auto reference = sc::Reachability::createWithName(hostName);
  return reference ? std::make_shared<SReachability>(reference) : nullptr;
}

SReachabilityRef SReachability::reachabilityWithAddress(const struct sockaddr* address) {
  auto reference = sc::Reachability::createWithAddress(address);
  return reference ? std::make_shared<SReachability>(reference) : nullptr;
}

SReachabilityRef SReachability::reachabilityForInternetConnection() {
  struct sockaddr_in zero {};
  zero.sin_family = AF_INET;
  return reachabilityWithAddress(reinterpret_cast<const struct sockaddr*>(&zero));
}

SReachability::~SReachability() {
  // Only a scheduled reference is unscheduled. The callback is cleared first, so no change can be
  // reported for an object being destroyed.
  if (scheduledLoop_) {
    reference_->setCallback(nullptr);
    reference_->unscheduleFromRunLoop(scheduledLoop_, ns::NSDefaultRunLoopMode);
  }
}

bool SReachability::startNotifier() {
  // The callback stores only a weak pointer. This object owns reference_, which holds the
  // callback, so a strong capture would keep the object alive forever.
  std::weak_ptr<SReachability> weak = sharedFromThis<SReachability>();
  bool ok = reference_->setCallback([weak](sc::ReachabilityFlags) {
    if (auto self = weak.lock())
      ns::NotificationCenter::defaultCenter().postNotificationName(kSNetworkReachabilityChangedNotification, self);
  });
  // On failure nothing is scheduled and isNotifying stays false.
  if (!ok) return false;
  auto loop = ns::RunLoop::current();
  if (!reference_->scheduleWithRunLoop(loop, ns::NSDefaultRunLoopMode)) return false;
  scheduledLoop_ = loop;
  return true;
}

void SReachability::stopNotifier() {
  // Calling this when not notifying, or calling it twice, is a no-op.
  if (!scheduledLoop_) return;
  reference_->unscheduleFromRunLoop(scheduledLoop_, ns::NSDefaultRunLoopMode);
  scheduledLoop_.reset();
}

SNetworkStatus SReachability::currentReachabilityStatus() const {
  sc::ReachabilityFlags flags = 0;
  // If the flags cannot be read, the link counts as not reachable; connectionRequired likewise
  // answers false.
  if (!reference_->getFlags(&flags)) return SNotReachable;
  return networkStatusForFlags(flags);
}

bool SReachability::connectionRequired() const {
  sc::ReachabilityFlags flags = 0;
  if (!reference_->getFlags(&flags)) return false;
  return (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) != 0;
}

SNetworkStatus SReachability::networkStatusForFlags(sc::ReachabilityFlags flags) {
  // Each flag prints as its letter when set, otherwise as '-'.
  auto mark = [flags](sc::ReachabilityFlags bit, char c) { return (flags & bit) ? c : '-'; };
  ns::log(ns::format("Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s\n",
                     mark(sc::kSCNetworkReachabilityFlagsIsWWAN, 'W'), mark(sc::kSCNetworkReachabilityFlagsReachable, 'R'),
                     mark(sc::kSCNetworkReachabilityFlagsTransientConnection, 't'),
                     mark(sc::kSCNetworkReachabilityFlagsConnectionRequired, 'c'),
                     mark(sc::kSCNetworkReachabilityFlagsConnectionOnTraffic, 'C'),
                     mark(sc::kSCNetworkReachabilityFlagsInterventionRequired, 'i'),
                     mark(sc::kSCNetworkReachabilityFlagsConnectionOnDemand, 'D'),
                     mark(sc::kSCNetworkReachabilityFlagsIsLocalAddress, 'l'),
                     mark(sc::kSCNetworkReachabilityFlagsIsDirect, 'd'), "networkStatusForFlags"));
  // Example: Reachable plus IsWWAN gives WWAN even with ConnectionRequired set, since WWAN is
  // tested first.
  if (!(flags & sc::kSCNetworkReachabilityFlagsReachable)) return SNotReachable;
  if (flags & sc::kSCNetworkReachabilityFlagsIsWWAN) return SReachableViaWWAN;
  // A reachable, non-WWAN link that needs no connection counts as WiFi.
  if (!(flags & sc::kSCNetworkReachabilityFlagsConnectionRequired)) return SReachableViaWiFi;
  // Example: Reachable, ConnectionRequired and ConnectionOnTraffic without InterventionRequired
  // gives WiFi. Adding InterventionRequired falls through to not reachable.
  if (((flags & sc::kSCNetworkReachabilityFlagsConnectionOnDemand) ||
       (flags & sc::kSCNetworkReachabilityFlagsConnectionOnTraffic)) &&
      !(flags & sc::kSCNetworkReachabilityFlagsInterventionRequired))
    return SReachableViaWiFi;
  return SNotReachable;
}
