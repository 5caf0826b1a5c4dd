// The risk-control SDK's token manager: one per process. It queues token tasks on its own serial
// queue (each decides whether the device data must be reported to the risk server or the stored
// answer still holds, stores what an accepted report brings, and answers its callback on the
// queue's thread) and answers getTokenResult at once from what is cached.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/Operation.h"
#include "risk/storage/ASSStorageModel.h"

namespace risk {

// What a token request hands its caller.
class ASSTokenResult {
 public:
  std::optional<std::string> umidToken;  // the outside device-token provider's, when there is one
  std::string vkeyidToken;
  std::string vkeyid;
  std::string clientKey;
};

using ASSTokenCallback = std::function<void(const std::shared_ptr<ASSTokenResult>&)>;

// One queued request.
class ASSInputArgument {
 public:
  int envMode = 0;
  std::optional<std::string> dvid, tid, userid;
  ASSTokenCallback callback;
};

// The outside device-token provider, found by the class name "DP" when the app carries one.
class ASSUmidTokenCollector {
 public:
  static constexpr double kProviderWaitSeconds = 3;
  static std::optional<std::string> initAsyncUmidToken(int envMode);
  static std::optional<std::string> getSecurityTokenResult();
  static std::optional<std::string> getSyncUmid() { return getSecurityTokenResult(); }
};

class ASSDemoHelper {
 public:
  static void presentStringOnDemo(const std::string&) {}
  static void presentStringOnDemo(const std::string&, const std::string&) {}
  static void presentErrorOnDemo(const std::string& message);
};

class ASSSecurityManager : public std::enable_shared_from_this<ASSSecurityManager> {
 public:
  static std::shared_ptr<ASSSecurityManager> sharedInstance();
  // Loads the stored state; sharedInstance also loads the server's switches.
  ASSSecurityManager();

  void init(int envMode, const ns::Value& parameters, ASSTokenCallback callback);
  void init(int envMode, const std::optional<std::string>& dvid, const std::optional<std::string>& tid,
            ASSTokenCallback callback);
  std::shared_ptr<ASSTokenResult> getTokenResult() const;
  std::string getApdidResult(const ns::Value& parameters);
  static std::optional<std::string> getTid();
  static std::string getDvid();
  void saveTrustData(const std::optional<std::string>& data);
  std::optional<std::string> loadTrustData();

  void initializeSecuritySDKTask(const ASSInputArgument& argument);
  static bool checkDate();
  ASSStorageModelRef getApdidToken(const ns::Value& arguments);
  static bool verifyNetworkResult(const ns::Dictionary& answer);
  bool checkIfTodayFirst() const;
  void updateApdidAndToken(ASSTokenResult& result) const;
  void resetCache();

  ASSStorageModelRef modelCache() const;
  const std::shared_ptr<ns::OperationQueue>& asyncTaskQueue() const { return asyncTaskQueue_; }

 private:
  void enqueue(ASSInputArgument argument);
  std::string fallbackId() const;

  std::shared_ptr<ns::OperationQueue> asyncTaskQueue_;
  mutable std::mutex lock_;  // the cached fields below
  ASSStorageModelRef modelCache_;
  std::optional<std::string> prevApdid_;
  std::string randomIC4_;
  std::optional<std::string> lastLoginTime_;
};

// The public face: class operations only, each forwarding to the shared manager.
class ASSSecureSdk {
 public:
  static void initToken(int envMode, const std::optional<std::string>& dvid, const std::optional<std::string>& tid,
                        ASSTokenCallback callback);
  static void initToken(int envMode, const ns::Value& parameters, ASSTokenCallback callback);
  static std::shared_ptr<ASSTokenResult> getTokenResult();
  static std::string getDvid();
  static void saveTrustData(const std::optional<std::string>& data);
  static std::optional<std::string> loadTrustData();
};

}  // namespace risk
