// Network reachability (the system-configuration framework's reachability references): whether a
// host name or an address can be reached and through which kind of link, as the platform's flag
// bits, plus change callbacks delivered on a run loop or a dispatch queue. With the kernel's
// routes (how the host runs) an address is reachable when the kernel has a route to it (an
// address of this machine is local and direct), the zero address stands for the default route of
// its family, and a name is resolved off the caller's thread and judged by its addresses (no
// answer: not reachable); a watcher of the routing socket re-judges on every change of links,
// addresses and routes. The emulated network state (offline, unreachable hosts, Wi-Fi or
// cellular) applies on top, and with emulated routes it alone decides, as the table says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/socket.h>

#include "platform/core/Object.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace sc {

using ReachabilityFlags = std::uint32_t;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;
inline constexpr ReachabilityFlags kSCNetworkReachabilityFlagsConnectionAutomatic =
    kSCNetworkReachabilityFlagsConnectionOnTraffic;

// Flags by situation with emulated routes:
//   offline, host marked unreachable, or a name that does not resolve   0
//   loopback (127.0.0.0/8, ::1, "localhost")                           Reachable | IsLocalAddress | IsDirect
//   anything else on Wi-Fi (the zero address included)                  Reachable
//   anything else on cellular                                           Reachable | TransientConnection | IsWWAN
class Reachability : public objc::Object {
 public:
  using Callback = std::function<void(ReachabilityFlags flags)>;

  // nullptr for an empty name. Name resolution starts at once, in the background.
  static std::shared_ptr<Reachability> createWithName(const std::string& nodename);
  // IPv4 or IPv6 addresses (the zero address stands for the default route); nullptr otherwise.
  static std::shared_ptr<Reachability> createWithAddress(const struct sockaddr* address);

  // The current flags; always true for a valid target. For a host name whose resolution is
  // still running, a call on the main thread answers at once as if the name resolved (a callback
  // follows if it does not); on other threads it waits for the resolution.
  bool getFlags(ReachabilityFlags* flags) const;

  // The callback runs on the scheduled run loop (in the scheduled modes) or queue, whenever the
  // flags change. A host-name target also reports once after it is first scheduled, when its
  // name resolution has finished. An empty callback removes it.
  bool setCallback(Callback callback);
  bool scheduleWithRunLoop(const std::shared_ptr<ns::RunLoop>& runLoop, const ns::RunLoopMode& mode);
  bool unscheduleFromRunLoop(const std::shared_ptr<ns::RunLoop>& runLoop, const ns::RunLoopMode& mode);
  // A queue instead of run loops (nullptr stops); false while scheduled on a run loop.
  bool setDispatchQueue(dispatch::QueueRef queue);

  // The host name or the address text of the target.
  const std::string& target() const;

  // Name resolution for host-name targets: true when the name resolves. The default asks the
  // system resolver; a test harness installs the emulated device's DNS (nullptr restores).
  using NameResolver = std::function<bool(const std::string& host)>;
  static void setNameResolver(NameResolver resolver);
  static NameResolver nameResolver();

  std::string className() const override { return "SCNetworkReachability"; }
  std::string description() const override;

  struct Impl;
  explicit Reachability(std::shared_ptr<Impl> impl);
  ~Reachability() override;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace sc
