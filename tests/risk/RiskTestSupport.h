// The risk-control SDK's tests: one app on a pinned device on the manual clock, its three gateway
// hosts pointing at a loopback gateway (HTTPS as production, HTTP as test and stable), a manager
// of its own per test, and an independent AES for what the SDK stores.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "risk/token/ASSSecurityManager.h"
#include "support/gateway/GatewayRpcPeer.h"
#include "support/platform/AppHarness.h"

namespace risktest {

// AES-128-CBC with a zero IV and PKCS#7 under the key bytes, by OpenSSL directly.
std::optional<ns::Bytes> independentAES(bool encrypt, const std::string& key16, const ns::Bytes& input);
// The SDK's stored form: standard base64 of the cipher text of the UTF-8 text.
std::string sealLikeTheSDK(const std::string& text);
std::optional<std::string> openLikeTheSDK(const std::string& stored);

class RiskTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh app whose Info.plist names the gateways (pinned profile unless given).
  void makeApp(const sys::DeviceProfile& profile = sys::DeviceProfile::pinned());
  // A new manager that reads the stored state, as after a launch.
  std::shared_ptr<risk::ASSSecurityManager> freshManager();
  // Queues a token task and waits (advancing the manual clock for the waits) for its result.
  std::shared_ptr<risk::ASSTokenResult> runTask(const std::shared_ptr<risk::ASSSecurityManager>& manager,
                                                int envMode = 0, const std::string& tid = "tid-1",
                                                double advanceEach = 0);
  // An accepted report answer.
  static ns::Dictionary accepted(const std::string& apdid, const std::string& token,
                                 const std::string& vkeyon = "", const std::string& logon = "");
  std::size_t reports(gatewaytest::GatewayRpcPeer& peer) const;

  std::unique_ptr<testing::AppHarness> app;
  gatewaytest::GatewayRpcPeer production{testing::LoopbackServer::Scheme::HTTPS};
  gatewaytest::GatewayRpcPeer stable{testing::LoopbackServer::Scheme::HTTP};
};

}  // namespace risktest
