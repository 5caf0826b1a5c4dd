// The payment client on one emulated device against the loopback gateway peer: a fresh
// application with a full-screen key window, the gateway and log hosts pointing at the peer,
// a facade of its own, and the results its caller receives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "payclient/APayGatewaySettings.h"
#include "payclient/device/RiskToken.h"
#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/road/APaySDK.h"
#include "payclient/track/MQPTrackManager.h"
#include "payclient/transport/APayNetwork.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/paygateway/PayGatewayPeer.h"
#include "support/platform/AppHarness.h"

namespace paytest {

// Every result a caller's block received.
struct Results {
  std::vector<ns::Dictionary> received;
  APayCompletionBlock block() {
    return [this](const ns::Dictionary& result) { received.push_back(result); };
  }
  ns::Dictionary last() const { return received.empty() ? ns::Dictionary() : received.back(); }
  std::string last(const char* key) const { return last()[key].str(); }
};

// An answer whose onload command is the text; other entries of the sealed JSON may be added.
inline GatewayAnswer commandAnswer(const std::string& onload, ns::Dictionary more = {}) {
  ns::Dictionary body = more.mutableCopy();
  body.setObject(ns::Dictionary{{"onload", ns::Dictionary{{"name", onload}}}}, "form");
  return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}}, body);
}

class PayRoadTest : public ::testing::Test {
 protected:
  static testing::AppHarness::Options optionsFor(const PayGatewayPeer& peer) {
    testing::AppHarness::Options o;
    o.bundleIdentifier = "com.gamehost.shop";
    o.info.setObject(peer.host(), APayGatewaySettings::kGatewayHostKey);
    o.info.setObject(peer.host(), APayGatewaySettings::kLogHostKey);
    o.info.setObject(peer.publicKey(), APayGatewaySettings::kPublicKeyKey);
    o.info.setObject("1.2.3", "CFBundleShortVersionString");
    o.info.setObject("123", "CFBundleVersion");
    return o;
  }

  void SetUp() override {
    ASSERT_TRUE(peerStarted);
    ui::Application::resetForTesting();
    ui::EmulatedApps::shared().reset();
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
    keptRisk = RiskToken::vkeyid().exchange([](const std::string&) { return std::string("vk;ey(1)"); });
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    app.pump();
  }

  void TearDown() override {
    settle();
    RiskToken::vkeyid().exchange(keptRisk);
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
    ui::EmulatedApps::shared().reset();
    window.reset();
    ui::Application::resetForTesting();
  }

  // Lets the finishing work of the transaction log and the configuration refresh run out; a
  // payment left with the wallet is finished here, so the next test starts a record of its own.
  void settle() {
    app.pump();
    if (MQPTrackManager::shared()->currentLog()) MQPTrackManager::shared()->transactionDidFinish();
    app.pumpUntil([] { return !MQPTrackManager::shared()->currentLog(); }, 5);
    app.advance(3);
    // Every result asks the gateway for the configuration again; its answer is let in before
    // the test ends, so no exchange is still running when the process exits.
    app.pumpUntil([] { return APayNetwork::defaultClient()->operationQueue()->operationCount() == 0; }, 20);
    app.pump();
  }

  bool waitForResult(const Results& results, std::size_t count = 1) {
    return app.pumpUntil([&] { return results.received.size() >= count; }, 20);
  }

  // A wallet for the schemes that records what it is asked and stays in front.
  ui::EmulatedAppRef installWallet(std::vector<std::string> schemes) {
    auto wallet = ui::EmulatedApps::shared().install("wallet", std::move(schemes));
    wallet->setSwitchesToFront(true);
    return wallet;
  }

  std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

  PayGatewayPeer peer;
  bool peerStarted = peer.start();
  testing::AppHarness app{optionsFor(peer)};
  std::shared_ptr<APaySDK> sdk = std::make_shared<APaySDK>();
  std::shared_ptr<ui::Window> window;
  std::function<std::string(const std::string&)> keptRisk;
};

}  // namespace paytest
