// Where the payment client finds the provider's gateway and which public key seals requests to
// it, read from the application's Info.plist so a build (or a test) can point the client at
// another gateway without touching code. Every value has a built-in default.
//
//   APayGatewayHost       host[:port] of the mobile gateway ("https://<host>/mgw.htm")
//   APayLogHost           host[:port] of the SDK log endpoint ("https://<host>/sdklog.do")
//   APayGatewayPublicKey  base64 DER SubjectPublicKeyInfo of the gateway's 1024-bit RSA key
#pragma once

#include <string>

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
  // The configured key, or the built-in one. (A key the gateway sends later takes precedence;
  // see APaySecurity::publicKey.)
  static std::string defaultPublicKey();
};
