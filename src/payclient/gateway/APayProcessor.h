// The payment client's conversation with the provider's mobile gateway: builds the request of
// one of four kinds (cashier "main" for a payment or authorisation, terminal-id generation, SDK
// configuration, log upload), seals and posts it, opens the answer with the request's key, keeps
// what the gateway hands the device (terminal id and client key, end code, a new public key) and
// turns the onload command into the command dictionary the route follows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "payclient/transport/APayEnvelope.h"
#include "payclient/transport/APaySecurity.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class APayAuthInfo;

class APayProcessor : public objc::Object {
 public:
  OBJC_CLASS(APayProcessor)

  using RouteBlock = std::function<void(const ns::Dictionary& command)>;
  using LogCallback = std::function<void(const ns::Value& answer)>;

  // The domain of the error of an unusable answer (code 1000).
  static constexpr const char* kBusyDomain = "\xE7\xB3\xBB\xE7\xBB\x9F\xE7\xB9\x81\xE5\xBF\x99\xEF\xBC\x8C\xE8\xAF\xB7"
                                             "\xE7\xA8\x8D\xE5\x90\x8E\xE5\x86\x8D\xE8\xAF\x95";
  static ns::ErrorRef unusableAnswerError();
  static ns::Value errorValue(const ns::ErrorRef& error);

  void processOrder(const std::string& order, RouteBlock callback);
  void processAuthInfo(const APayAuthInfo& info, RouteBlock callback);
  void processGenTid(RouteBlock callback);
  void processGetConfigInfo(RouteBlock callback);
  // {"proto_data": head bytes, "param_data": body bytes} to the SDK log endpoint.
  void processLog(const ns::Dictionary& logInfo, LogCallback callback);

  // The blocks of the last request of each kind. Each request answers its own caller.
  const RouteBlock& routeBlock() const { return routeBlock_; }
  const RouteBlock& tidrouteBlock() const { return tidrouteBlock_; }
  const RouteBlock& inforouteBlock() const { return inforouteBlock_; }

  // Steps of a request that tests and fuzzing reach on their own.
  static APayZipType getZipTypeFromHeader(const ns::Dictionary& headers);
  // The opened answer, or nil.
  static ns::Value processRepData(const ns::Value& data, APayZipType zipType, APayRequestKey key, bool isLogReq);
  // processRepData in two halves: opening the answer (no side effects, on the decoding queue),
  // then keeping what it hands the device and tracking a failed opening (where it was asked).
  struct OpenedAnswer {
    ns::Value value;
    bool fromGateway = false;       // the gateway's own dictionary, which may carry a terminal id
    const char* failure = nullptr;  // the step that failed to open it, for tracking
  };
  static OpenedAnswer openRepData(const ns::Value& data, APayZipType zipType, APayRequestKey key);
  static ns::Value keepRepData(const OpenedAnswer& opened, bool isLogReq);
  static ns::Value processDataWithJson(const ns::Dictionary& json);
  static ns::Dictionary setDeviceInfo(const ns::Dictionary& params);
  // The device identifier, cached in the user default "mpdvid".
  static std::string dvid();

 private:
  struct Request;
  void procBizReqInfo(const std::string& business, const std::string& reqType, RouteBlock callback, int resends);
  void procLogReqInfo(const ns::Dictionary& logInfo, LogCallback callback, int resends);
  // Opens an answer off the main thread and hands the result to `then` on the queue that asked.
  static void openOffMain(const ns::Value& data, const ns::Dictionary& fields, APayRequestKey key, bool isLogReq,
                          std::function<void(const ns::Value& answer)> then);
  // Whether a key in an answer from this address may replace the gateway key.
  static bool mayTakePublicKeyFrom(const std::string& address);

  RouteBlock routeBlock_, tidrouteBlock_, inforouteBlock_;
};
