// The risk-control SDK's synchronous calls to its server: each call runs on a global-queue worker
// while the caller waits at most 30 s (platform clock). A result that comes later is dropped; an
// RPC failure wakes the caller at once with no result.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "risk/storage/ASSStorageModel.h"
#include "risk/token/TSCENTERModels.h"

namespace risk {

class ASSStaticInfoCollector;

inline constexpr double kASSRPCWaitSeconds = 30;

class ASSRPCUpdater {
 public:
  std::shared_ptr<TSCENTERDeviceDataReportResult> sendStaticRequest(
      const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request);
  std::shared_ptr<TSCENTERAppListCmdResult> sendFirstApplistCmdRequest(
      const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
  std::shared_ptr<TSCENTERAppListCmdResult> sendSecondApplistCmdRequest(
      const std::shared_ptr<TSCENTERAppListCmdRequest>& request);

  // Files the configuration for the operation type on the default client, runs `call` on a
  // worker, and returns what it produced within the wait (the start value otherwise).
  static ns::Value callOverWorker(const std::string& operationType, bool requestGZip, bool activityIndicator,
                                  ns::Value startValue, std::function<ns::Value()> call);
};

class ASSNetworkCoordinator {
 public:
  // Report, send, flatten: the answer dictionary of the token flow.
  static ns::Dictionary updateStaticInfo(const ASSStaticInfoCollector& collector, const ns::Value& arguments,
                                         const ASSStorageModel& model);
  static std::shared_ptr<TSCENTERDeviceDataReportRequest> generateStaticRequest(const ASSStaticInfoCollector& collector,
                                                                               const ns::Value& arguments,
                                                                               const ASSStorageModel& model);
  // {"success": 1|0} and, on success, the result's present fields.
  static ns::Dictionary parseRPCResult(const std::shared_ptr<TSCENTERDeviceDataReportResult>& result);
  static std::shared_ptr<TSCENTERAppListCmdRequest> generateFirstApplistCmdRequest(const ns::Value& arguments,
                                                                                 const ASSStorageModel& model);
  static std::shared_ptr<TSCENTERAppListCmdRequest> generateSecondApplistCmdRequest(const ns::Value& arguments,
                                                                                  const ASSStorageModel& model,
                                                                                  const std::string& scanResult);
  static void saveApplistCmd(const std::shared_ptr<TSCENTERAppListCmdResult>& result);
};

}  // namespace risk
