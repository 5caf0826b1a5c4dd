// Where the payment client finds the provider's gateway and which public key seals requests to
// it, read from the application's Info.plist so a build (or a test) can point the client at
// another gateway without touching code. Every value has a built-in default.
//
//   APayGatewayHost       host[:port] of the mobile gateway ("https://<host>/mgw.htm")
//   APayLogHost           host[:port] of the SDK log endpoint ("https://<host>/sdklog.do")
//   APayGatewayPublicKey  base64 DER SubjectPublicKeyInfo of the gateway's 1024-bit RSA key
//   APayAppStoreHost      host of the store pages of the provider's apps
//   APayCashierHost       host of the provider's H5 cashier (first of the trade-pay hosts)
//   APayWapGatewayHost    host of the provider's wap pay gateway
//   APayTradePayHosts     two more cashier hosts for trade-pay pages, separated by ","
//   APayShopHost          host of the partner shop whose success page ends H5 trade payments
//   APayMobileSiteHost    host of the provider's mobile site (its "h5quit" address)
#pragma once

#include <optional>
#include <string>
#include <vector>

class APayGatewaySettings {
 public:
  static constexpr const char* kGatewayHostKey = "APayGatewayHost";
  static constexpr const char* kLogHostKey = "APayLogHost";
  static constexpr const char* kPublicKeyKey = "APayGatewayPublicKey";

  static const char* const kDefaultGatewayHost;
  static const char* const kDefaultLogHost;
  // The key shipped with the client (216 base64 characters).
  static const char* const kBuiltInPublicKey;

  static std::string gatewayURL();
  static std::string logURL();
  // A host[:port] that takes the place of the configured gateway and log hosts (the host's
  // start-up file can name one); nullopt goes back to the configured ones.
  static void setGatewayHostOverride(std::optional<std::string> host);
  // The configured key, or the built-in one. (A key the gateway sends later takes precedence;
  // see APaySecurity::publicKey.)
  static std::string defaultPublicKey();

  static std::string appStoreHost();
  static std::string cashierHost();
  static std::string wapPayGatewayHost();
  // The cashier host, then the configured others.
  static std::vector<std::string> tradePayHosts();
  // "https://<shop>/trade/paySuccess.html?bizOrderId=$OrderId$&"
  static std::string defaultPaySuccessPage();
  // "http://<mobile site>/?action=h5quit"
  static std::string quitAddress();
};
