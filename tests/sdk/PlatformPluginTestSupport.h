// Shared fixture of the platform-plugin tests: a binding whose hooks answer at once, registered
// as the platform plugin, the platform module's events recorded, and a loopback game-service
// server as the API base.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SdkTestSupport.h"
#include "TestAccountLogin.h"
#include "platform/system/NetworkState.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SStatisticsQueue.h"
#include "support/gameservice/GameServiceServer.h"

namespace sdktest {

// A binding that answers its hooks at once, as the user-center binding does, and records them.
class TestBinding : public SBasePluginPlatform {
 public:
  OBJC_CLASS(TestBinding)
  std::optional<std::string> getPlatformKey() override { return std::string("dadodev"); }
  void initSDK() override {
    calls.push_back("initSDK");
    doInitSDKSuccess();
  }
  void doLogin() override { calls.push_back("doLogin"); }
  void doPlatformAntiAddiction() override {
    calls.push_back("doPlatformAntiAddiction");
    doAntiAddictionQuerySuccess(2);
  }
  // Keeps the order: the pay stays under way until the test ends it (endTakenPay).
  void doPayByOrder(const SPayOrderRef& payOrder) override {
    calls.push_back("doPayByOrder");
    orders.push_back(payOrder);
  }
  // The account platform's login, as a binding hands it over; a switch ends it and begins the
  // next (switchLogin).
  SAccountLoginRef accountLogin() const override { return account; }
  void switchLogin() {
    account->end();
    account = std::make_shared<TestAccountLogin>();
  }
  std::vector<std::string> calls;
  std::vector<SPayOrderRef> orders;
  std::shared_ptr<TestAccountLogin> account = std::make_shared<TestAccountLogin>();
};

struct Event {
  std::int64_t action;
  ns::Value result;
};

inline ns::Dictionary validRole() {
  return ns::Dictionary{{"roleId", "r-7"},       {"roleName", "阿青"}, {"roleLevel", "12"},
                        {"roleVipLevel", "1"},   {"zoneId", "s1"},     {"zoneName", "一区"},
                        {"balance", "10.5"},     {"isNewRole", "1"},   {"fightValue", "999"}};
}

class PlatformPluginTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    ASSERT_TRUE(server.start());
    SDataCenter::getInstance()->setApiURLOverride(server.apiBase());
    SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}}));
    SPluginManager::getInstance()->loadPlugins({"TestBinding"});
    plugin = std::dynamic_pointer_cast<TestBinding>(SPluginManager::getInstance()->getPlugin(0));
    ASSERT_TRUE(plugin);
    QNSDKPlatform::getInstance()->setCallback(
        [this](std::int64_t action, const std::optional<ns::Dictionary>& result) {
          events.push_back({action, result ? ns::Value(*result) : ns::Value()});
        });
  }
  void TearDown() override {
    // The binding's login ends with its test: its statistics queue, which the login keeps, goes
    // with it, so no waiting event is sent to the next test's server when a request still out ends.
    if (plugin) plugin->account->end();
    sys::NetworkState::shared().setOffline(false);
    server.stop();
    SdkTest::TearDown();
  }

  // Waits until the server took `count` requests for the path and their answers were read. The
  // clock moves on a statistics slot's second first, so events waiting for a slot go.
  std::vector<testing::GameServiceRequest> requestsFor(const std::string& path, std::size_t count) {
    app->advance(SStatisticsQueue::kSlotSeconds);
    EXPECT_TRUE(app->pumpUntil([&] { return server.requestCount(path) >= count; })) << path;
    settle();
    return server.requests(path);
  }
  // A login check of the login now, answered by the server with its default login data and that
  // anti-addiction status; waits until it is verified.
  void logIn(int antiAddiction = 0) {
    auto data = testing::GameServiceServer::defaultLoginData().mutableCopy();
    data.setObject(antiAddiction, "anti_addiction");
    server.queueAnswer("login", testing::GameServiceAnswer::envelope(0, "ok", data));
    check();
    EXPECT_TRUE(app->pumpUntil([&] { return plugin->user() != nullptr; }));
    settle();
  }
  // Starts a login check of the login now (the server answers as it is told).
  void check() {
    plugin->doLoginVerify(ns::Dictionary{{"username", "zq_20001"}, {"sign", "s"}, {"logintime", "1767225600"}});
  }

  // What the HUD shows once the main thread has run what is queued.
  HudState shownHud() {
    settle();
    return hud();
  }

  testing::GameServiceServer server;
  std::shared_ptr<TestBinding> plugin;
  std::vector<Event> events;
};

}  // namespace sdktest
