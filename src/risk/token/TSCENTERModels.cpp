/*
 * Registers the RPC request and result types with the runtime by property name and wraps each
 * service operation in a typed call. Every call builds a DTRpcMethod with the operation type and
 * the expected result class. It sends the boxed request as its only parameter through the default
 * client and converts the reply to the wanted type. Result types share success and resultCode
 * through TSCENTERBaseResult; the two app-list result types register the same two extra
 * properties.
 */
#include "risk/token/TSCENTERModels.h"

#include "rpc/DTRpcClient.h"
#include "rpc/DTRpcMethod.h"

namespace risk {

OBJC_REGISTER(TSCENTERDeviceDataReportRequest, NSObject) {
  cls.property("os", &TSCENTERDeviceDataReportRequest::os);
  cls.property("apdid", &TSCENTERDeviceDataReportRequest::apdid);
  cls.property("pubApdid", &TSCENTERDeviceDataReportRequest::pubApdid);
  cls.property("priApdid", &TSCENTERDeviceDataReportRequest::priApdid);
  cls.property("token", &TSCENTERDeviceDataReportRequest::token);
  cls.property("umidToken", &TSCENTERDeviceDataReportRequest::umidToken);
  cls.property("version", &TSCENTERDeviceDataReportRequest::version);
  cls.property("lastTime", &TSCENTERDeviceDataReportRequest::lastTime);
  cls.property("dataMap", &TSCENTERDeviceDataReportRequest::dataMap);
  // Answers the class name "NSString" when the runtime asks for dataMap's element class.
  cls.classMethod("dataMapElementClass", [](const auto&) { return ns::Value("NSString"); });
}

OBJC_REGISTER(TSCENTERBaseResult, NSObject) {
  cls.property("success", &TSCENTERBaseResult::success);
  cls.property("resultCode", &TSCENTERBaseResult::resultCode);
}

OBJC_REGISTER(TSCENTERDeviceDataReportResult, TSCENTERBaseResult) {
  cls.property("apdid", &TSCENTERDeviceDataReportResult::apdid);
  cls.property("token", &TSCENTERDeviceDataReportResult::token);
  cls.property("currentTime", &TSCENTERDeviceDataReportResult::currentTime);
  cls.property("version", &TSCENTERDeviceDataReportResult::version);
  cls.property("vkeySwitch", &TSCENTERDeviceDataReportResult::vkeySwitch);
  cls.property("bugTrackSwitch", &TSCENTERDeviceDataReportResult::bugTrackSwitch);
  cls.property("appListVer", &TSCENTERDeviceDataReportResult::appListVer);
}

OBJC_REGISTER(TSCENTERAppListCmdRequest, NSObject) {
  cls.property("os", &TSCENTERAppListCmdRequest::os);
  cls.property("userId", &TSCENTERAppListCmdRequest::userId);
  cls.property("apdid", &TSCENTERAppListCmdRequest::apdid);
  cls.property("token", &TSCENTERAppListCmdRequest::token);
  cls.property("applist", &TSCENTERAppListCmdRequest::applist);
}

OBJC_REGISTER(TSCENTERAppListCmdResult, TSCENTERBaseResult) {
  cls.property("appListData", &TSCENTERAppListCmdResult::appListData);
  cls.property("appListVer", &TSCENTERAppListCmdResult::appListVer);
}

OBJC_REGISTER(TSCENTERAppListResult, TSCENTERBaseResult) {
  cls.property("appListData", &TSCENTERAppListResult::appListData);
  cls.property("appListVer", &TSCENTERAppListResult::appListVer);
}

namespace {

// The return type uses the @"Name" encoding, so "TSCENTERAppListCmdResult" becomes
// @"TSCENTERAppListCmdResult". A nil argument is sent as an explicit null, so the parameter array
// always has exactly one element.
ns::Value call(const char* operationType, const std::string& resultClass, ns::Value argument) {
  auto method = std::make_shared<DTRpcMethod>();
  method->operationType = operationType;
  method->returnType = "@\"" + resultClass + "\"";
  ns::Array params{argument.isNil() ? ns::Value::null() : argument};
  return DTRpcClient::defaultClient()->executeMethod(method, params);
}

template <class Result>
std::shared_ptr<Result> typed(const ns::Value& value) {
  // Converts the untyped reply to the result class the caller names.
  return value.as<Result>();
}

// A null request becomes a nil value, which call then sends as null.
ns::Value boxed(const objc::ObjectRef& object) { return object ? ns::Value(object) : ns::Value(); }

}  // namespace

std::shared_ptr<TSCENTERDeviceDataReportResult> TSCENTERDeviceDataReportService::reportStaticData(
    const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request) {
  return typed<TSCENTERDeviceDataReportResult>(
      call(kReportOperationType, "TSCENTERDeviceDataReportResult", boxed(request)));
}

std::shared_ptr<TSCENTERAppListResult> TSCENTERDeviceDataReportService::getAppList(
    const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
  // Uses TSCENTERAppListResult as the expected class, while both command operations below expect
  // TSCENTERAppListCmdResult.
  return typed<TSCENTERAppListResult>(call(kAppListOperationType, "TSCENTERAppListResult", boxed(request)));
}

std::shared_ptr<TSCENTERAppListCmdResult> TSCENTERAppListCmdService::getAppListCmd(
    const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
  return typed<TSCENTERAppListCmdResult>(call(kAppListCmdOperationType, "TSCENTERAppListCmdResult", boxed(request)));
}

std::shared_ptr<TSCENTERAppListCmdResult> TSCENTERAppListCmdService::reGetAppListCmd(
    const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
  return typed<TSCENTERAppListCmdResult>(
      call(kAppListCmdReGetOperationType, "TSCENTERAppListCmdResult", boxed(request)));
}

// An absent payload is sent as null; a reply that is not a string gives nullopt.
std::optional<std::string> TSCENTERBugTrackMessageService::logCollect(const std::optional<std::string>& payload) {
  ns::Value result = call(kLogCollectOperationType, "NSString", payload ? ns::Value(*payload) : ns::Value());
  if (!result.string()) return std::nullopt;
  return *result.string();
}

}  // namespace risk
