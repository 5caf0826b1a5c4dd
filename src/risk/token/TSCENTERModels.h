// The risk server's RPC models and services: the device-data report, the app-list commands and
// the error-log collection. Property names are the wire keys.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

namespace risk {

class TSCENTERDeviceDataReportRequest : public objc::Object {
 public:
  OBJC_CLASS(TSCENTERDeviceDataReportRequest)
  std::optional<std::string> os, apdid, pubApdid, priApdid, token, umidToken, version, lastTime;
  ns::Dictionary dataMap;
};

class TSCENTERBaseResult : public objc::Object {
 public:
  OBJC_CLASS(TSCENTERBaseResult)
  bool success = false;
  std::optional<std::string> resultCode;
};

class TSCENTERDeviceDataReportResult : public TSCENTERBaseResult {
 public:
  OBJC_CLASS(TSCENTERDeviceDataReportResult)
  std::optional<std::string> apdid, token, currentTime, version, vkeySwitch, bugTrackSwitch, appListVer;
};

class TSCENTERAppListCmdRequest : public objc::Object {
 public:
  OBJC_CLASS(TSCENTERAppListCmdRequest)
  std::optional<std::string> os, userId, apdid, token, applist;
};

// What the app-list commands answer: the list and its version.
class TSCENTERAppListCmdResult : public TSCENTERBaseResult {
 public:
  OBJC_CLASS(TSCENTERAppListCmdResult)
  std::optional<std::string> appListData, appListVer;
};

class TSCENTERAppListResult : public TSCENTERBaseResult {
 public:
  OBJC_CLASS(TSCENTERAppListResult)
  std::optional<std::string> appListData, appListVer;
};

inline constexpr const char* kReportOperationType = "apay.security.vkeyDFP.staticData.report";
inline constexpr const char* kAppListOperationType = "apay.security.vkeyDFP.appList.get";
inline constexpr const char* kAppListCmdOperationType = "apay.security.vkeyDFP.appListCmd.get";
inline constexpr const char* kAppListCmdReGetOperationType = "apay.security.vkeyDFP.appListCmd.reGet";
inline constexpr const char* kLogCollectOperationType = "apay.security.errorLog.collect";

// Each call runs synchronously on the default RPC client and raises its exception on a failure.
class TSCENTERDeviceDataReportService {
 public:
  std::shared_ptr<TSCENTERDeviceDataReportResult> reportStaticData(
      const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request);
  std::shared_ptr<TSCENTERAppListResult> getAppList(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
};

class TSCENTERAppListCmdService {
 public:
  std::shared_ptr<TSCENTERAppListCmdResult> getAppListCmd(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
  std::shared_ptr<TSCENTERAppListCmdResult> reGetAppListCmd(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
};

class TSCENTERBugTrackMessageService {
 public:
  std::optional<std::string> logCollect(const std::optional<std::string>& payload);
};

}  // namespace risk
