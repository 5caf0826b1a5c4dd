// Where a payment goes after the gateway answered: a second wallet switch under the scheme the
// gateway names, or the H5 cashier, whose closing parameters become the caller's result.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "payclient/cashier/MQPWebService.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class APayAuthInfo;

class APayRoute : public objc::Object, public MQPWebServiceDelegate {
 public:
  using ResultBlock = std::function<void(const ns::Dictionary& result)>;
  enum Type : unsigned { Wallet = 1, Safepay = 2, Cashier = 4 };

  APayRoute();
  // Makes the web service and becomes its delegate.
  static std::shared_ptr<APayRoute> make();

  void callWithInfo(const std::string& info, const std::string& scheme, unsigned type, const ns::Dictionary& extern_,
                    ResultBlock result);
  void callAPay() { callWithNativeScheme("apminipayauth"); }
  void callSafepay() { callWithNativeScheme("safepay"); }
  void callAuth_v2() { callWithNativeScheme("apminipayauth"); }
  void callWithNativeScheme(const std::string& scheme);
  void callWithWapUrl(const std::string& url, const ns::Value& params);
  void downloadAppWithScheme(const std::string& scheme);
  void authWithInfo(const APayAuthInfo& info, unsigned type, const ns::Dictionary& extern_, ResultBlock result);
  void authByPortalWithInfo(const APayAuthInfo& info);
  void authByWapWithInfo(const APayAuthInfo& info, const std::string& url);

  void webServiceCloseWithParams(const std::shared_ptr<MQPWebService>& service,
                                 const std::optional<ns::Dictionary>& params) override;
  void webServiceAction() {}

  // The payload the wallet gets: "dataString", "fromAppUrlScheme", "requestType" "SafePay",
  // pretty-printed JSON, fully percent-encoded.
  static std::string walletLaunchPayload(const std::string& order, const std::string& scheme);
  static std::string walletStorePage();
  static std::string fastPayStorePage();

  const std::string& infoStr() const { return infoStr_; }
  const std::string& schemeStr() const { return schemeStr_; }
  const std::shared_ptr<MQPWebService>& webService() const { return webService_; }

  std::string className() const override { return "APayRoute"; }

 private:
  void deliver(const ns::Dictionary& result);
  std::string infoStr_, schemeStr_;
  ResultBlock resultBlock_;
  std::shared_ptr<MQPWebService> webService_;
};
