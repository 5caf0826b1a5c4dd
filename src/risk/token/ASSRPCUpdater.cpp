/*
 * Runs each risk RPC on a global worker while the caller waits up to kASSRPCWaitSeconds. The same
 * file builds the device-report and app-list requests, and turns the answers into dictionaries or
 * saved settings. callOverWorker is the common path. It sets the default client's config for the
 * operation, runs the given call, and passes the result back through a shared holder. The
 * coordinator methods assemble requests from the stored model and the caller's arguments, then
 * read the typed results.
 */
#include "risk/token/ASSRPCUpdater.h"

#include <mutex>

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/URL.h"
#include "risk/collector/ASSStaticInfoCollector.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/token/ASSCommon.h"
#include "risk/token/ASSSettingModel.h"
#include "rpc/DTRpcClient.h"
#include "rpc/DTRpcConfig.h"

namespace risk {

namespace {
// What the worker and the waiting caller share; the caller may have gone when the worker ends.
struct Holder {
  // Guards value, which a late worker and the returning caller can both reach after a timeout.
  std::mutex lock;
  ns::Value value;
  dispatch::Semaphore done;
};
}  // namespace

ns::Value ASSRPCUpdater::callOverWorker(const std::string& operationType, bool requestGZip, bool activityIndicator,
                                        ns::Value startValue, std::function<ns::Value()> call) {
  auto holder = std::make_shared<Holder>();
  // A call that throws also leaves this start value, since the catch block never writes the
  // holder.
  holder->value = std::move(startValue);
  dispatch::async(dispatch::global(), [holder, operationType, requestGZip, activityIndicator, call] {
    auto config = std::make_shared<DTRpcConfig>();
    config->gatewayURL = ns::URL::URLWithString(ASSCommon::getRPCURL());
    config->networkActivityIndicatorVisible = activityIndicator;
    config->requestGZip = requestGZip;
    config->operationType = operationType;
    // The config is set just before the call, so the call uses this operation's type, gateway and
    // gzip choice.
    DTRpcClient::defaultClient()->setConfig(config, 0);
    try {
      ns::Value result = call();
      std::lock_guard<std::mutex> guard(holder->lock);
      holder->value = result;
    } catch (const std::exception& e) {
      // The server's refusal, a transport failure or an unmappable answer: no result, and the
      // caller is told at once rather than after the whole wait.
      ns::log(ns::format("ASSRPCUpdater: %@ failed: %@", operationType, std::string(e.what())));
    }
    holder->done.signal();
  });
  (void)holder->done.wait(kASSRPCWaitSeconds);  // unanswered in time: the start value stands
  // The lock keeps a late worker write from overlapping this copy; a result that arrives after the
  // timeout is lost.
  std::lock_guard<std::mutex> guard(holder->lock);
  return holder->value;
}

std::shared_ptr<TSCENTERDeviceDataReportResult> ASSRPCUpdater::sendStaticRequest(
    const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request) {
  // Starting from a default-constructed result means failure or timeout gives the caller that
  // object, not nullptr.
  ns::Value start(objc::ObjectRef(std::make_shared<TSCENTERDeviceDataReportResult>()));
  // true asks for a gzipped request; false keeps the network activity indicator hidden.
  ns::Value value = callOverWorker(kReportOperationType, true, false, start, [request]() -> ns::Value {
    auto result = TSCENTERDeviceDataReportService().reportStaticData(request);
    return result ? ns::Value(objc::ObjectRef(result)) : ns::Value();
  });
  return value.as<TSCENTERDeviceDataReportResult>();
}

std::shared_ptr<TSCENTERAppListCmdResult> ASSRPCUpdater::sendFirstApplistCmdRequest(
    const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
  return callOverWorker(kAppListCmdOperationType, true, true, ns::Value(), [request]() -> ns::Value {
           auto result = TSCENTERAppListCmdService().getAppListCmd(request);
           return result ? ns::Value(objc::ObjectRef(result)) : ns::Value();
         })
      .as<TSCENTERAppListCmdResult>();
}

std::shared_ptr<TSCENTERAppListCmdResult> ASSRPCUpdater::sendSecondApplistCmdRequest(
    const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
  // Only the operation type and the service method differ from the first app-list request.
  return callOverWorker(kAppListCmdReGetOperationType, true, true, ns::Value(), [request]() -> ns::Value {
           auto result = TSCENTERAppListCmdService().reGetAppListCmd(request);
           return result ? ns::Value(objc::ObjectRef(result)) : ns::Value();
         })
      .as<TSCENTERAppListCmdResult>();
}

std::shared_ptr<TSCENTERDeviceDataReportRequest> ASSNetworkCoordinator::generateStaticRequest(
    const ASSStaticInfoCollector& collector, const ns::Value& arguments, const ASSStorageModel& model) {
  auto request = std::make_shared<TSCENTERDeviceDataReportRequest>();
  request->os = "ios";
  // Missing model fields are sent as empty strings.
  request->apdid = model.apdid.value_or("");
  request->token = model.localToken.value_or("");
  request->umidToken = ASSCommonUtils::getValueFromDictionary(arguments, "umidtoken", "");
  request->version = "3";
  request->lastTime = model.timeStamp.value_or("");
  request->dataMap = collector.collectAllStaticData();
  return request;
}

ns::Dictionary ASSNetworkCoordinator::parseRPCResult(const std::shared_ptr<TSCENTERDeviceDataReportResult>& result) {
  // A null result counts the same as a refused one: the answer is just {"success": 0}.
  bool success = result && result->success;
  ns::Dictionary answer{{"success", success ? 1 : 0}};
  if (!success) return answer;
  // Absent fields are left out rather than set to empty, so callers test whether the key is
  // present.
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) answer.setObject(*value, key);
  };
  put("apdid", result->apdid);
  put("token", result->token);
  put("time", result->currentTime);
  put("vkeyon", result->vkeySwitch);
  put("logon", result->bugTrackSwitch);
  put("appver", result->appListVer);
  return answer;
}

ns::Dictionary ASSNetworkCoordinator::updateStaticInfo(const ASSStaticInfoCollector& collector,
                                                       const ns::Value& arguments, const ASSStorageModel& model) {
  auto request = generateStaticRequest(collector, arguments, model);
  return parseRPCResult(ASSRPCUpdater().sendStaticRequest(request));
}

namespace {
std::shared_ptr<TSCENTERAppListCmdRequest> appListRequest(const ns::Value& arguments, const ASSStorageModel& model,
                                                          const std::string& list) {
  auto request = std::make_shared<TSCENTERAppListCmdRequest>();
  request->os = "ios";
  // Unlike the static report, apdid and token stay optional here rather than becoming empty
  // strings.
  request->apdid = model.apdid;
  request->token = model.localToken;
  request->userId = ASSCommonUtils::getValueFromDictionary(arguments, "userid", "");
  request->applist = list;
  return request;
}
}  // namespace

std::shared_ptr<TSCENTERAppListCmdRequest> ASSNetworkCoordinator::generateFirstApplistCmdRequest(
    const ns::Value& arguments, const ASSStorageModel& model) {
  // The first request sends an empty list; the second sends the scan result.
  return appListRequest(arguments, model, "");
}

std::shared_ptr<TSCENTERAppListCmdRequest> ASSNetworkCoordinator::generateSecondApplistCmdRequest(
    const ns::Value& arguments, const ASSStorageModel& model, const std::string& scanResult) {
  return appListRequest(arguments, model, scanResult);
}

void ASSNetworkCoordinator::saveApplistCmd(const std::shared_ptr<TSCENTERAppListCmdResult>& result) {
  // A null result returns before setInRequest(false), so the in-request flag keeps its current
  // value.
  if (!result) return;
  // Missing list data and version are saved as empty strings.
  ASSApplistModel::setAppSchemeList(result->appListData.value_or(""));
  ASSApplistModel::setAppSchemeVersion(result->appListVer.value_or(""));
  ASSApplistModel::saveSetting();
  ASSApplistModel::setInRequest(false);
}

}  // namespace risk
