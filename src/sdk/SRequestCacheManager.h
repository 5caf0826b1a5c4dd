// Holds game-service requests that failed for want of a network and sends them again when the
// network comes back: a temporary queue in memory (failed statistics) and a persisted queue of
// retry records under the user default "SRequestCache". Two monitors (a probe host and the
// default route) tell when the network turns reachable; each unreachable-to-reachable change
// starts one replay pass (never two at once), and a replay that fails ends the pass, so nothing
// spins while the device is offline. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "sdk/SReachability.h"
#include "sdk/SRequest.h"
#include "sdk/SRequestCache.h"

class SRequestCacheManager;
using SRequestCacheManagerRef = std::shared_ptr<SRequestCacheManager>;

inline constexpr const char* kSRequestCacheDefaultsKey = "SRequestCache";

class SRequestCacheManager : public objc::Object {
 public:
  static SRequestCacheManagerRef getInstance();

  SRequestCacheManager();
  ~SRequestCacheManager() override;

  // Reloads the persisted queue, then creates and starts the monitors still missing.
  void setup();

  // Queues a failed request (the same object queued again loses its callbacks and goes last).
  // Beyond kMaxTempRequests the oldest is dropped, with one log line until the queue has emptied.
  void addTempRequest(const SRequestRef& request);
  static constexpr std::size_t kMaxTempRequests = 64;
  void removeTempRequest(const SRequestRef& request);
  // Queues a record in place of any with its identifier, last, and persists; it is not sent in
  // a running pass.
  void addRequestCache(const SRequestCacheRef& record);
  void removeRequestCache(const SRequestCacheRef& record);
  void removeRequestCacheByIdentifier(const std::optional<std::string>& identifier);
  void reloadRequestCaches();
  // Writes the persisted queue (an empty one removes the user default).
  void updateRequestCaches();
  // Removes the user default; the queue in memory stays.
  void clear();

  // Start a pass over both queues / the temporary one / the persisted one, when connected.
  void resendAllRequest();
  void resendAllTempRequest();
  void resendAllCacheRequest();

  void reachabilityChanged(const ns::Notification& notification);

  bool networkIsConnected() const { return networkIsConnected_; }
  void setNetworkIsConnected(bool connected) { networkIsConnected_ = connected; }
  std::uint64_t maxRetryTimes() const { return maxRetryTimes_; }
  void setMaxRetryTimes(std::uint64_t times) { maxRetryTimes_ = times; }
  const SReachabilityRef& hostReachability() const { return hostReachability_; }
  const SReachabilityRef& internetReachability() const { return internetReachability_; }
  const std::vector<SRequestCacheRef>& requestCaches() const { return requestCaches_; }
  const std::vector<SRequestRef>& tempRequestCaches() const { return tempRequestCaches_; }
  // Whether a replay pass is running.
  bool isReplaying() const { return passRunning_; }
  // The replay being sent in the running pass (null between replays).
  const SRequestRef& replayUnderWay() const { return replay_; }

  // Stops and forgets the process-wide manager (its monitors, observer and the replay under way
  // go with it: no answer to it reaches a callback after the reset).
  static void resetForTesting();

 private:
  enum PassPart : unsigned { kTemp = 1, kCache = 2, kAll = 3 };
  void startPass(unsigned parts);
  void endPass();
  void sendTempRequest();
  void sendCacheRequest();
  void sendRecord(const SRequestCacheRef& record);
  void observe();
  void stopMonitors();

  bool networkIsConnected_ = false;
  bool tempOverflowLogged_ = false;
  std::uint64_t maxRetryTimes_ = 5;
  SReachabilityRef hostReachability_;
  SReachabilityRef internetReachability_;
  std::vector<SRequestCacheRef> requestCaches_;
  std::vector<SRequestRef> tempRequestCaches_;

  bool observing_ = false;
  bool passRunning_ = false;
  unsigned passParts_ = 0;
  unsigned pendingParts_ = 0;  // asked for while a pass ran; started when it ends
  SRequestRef replay_;
};
