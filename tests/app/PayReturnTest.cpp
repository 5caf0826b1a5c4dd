// The wallet's return URL end to end: the game host launched with its SDKs, a payment that
// switches to an emulated wallet, and the wallet coming back through the application's open-URL
// handling, the user-center slot and the payment client to the wallet bridge's result.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/road/APaySDK.h"
#include "payclient/transport/APayNetwork.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/web/Page.h"
#include "sdk/QNSDK.h"
#include "sdk/SWindowManager.h"
#include "sdk/wrapper/SUserCenterFacade.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

namespace {

// A launched game host whose web view has loaded the local page, with the wallet bridge's result
// slot replaced by a recorder; TearDown puts the slot back and resets each shared singleton the
// set-up touched.
class PayReturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNSDK::resetForTesting();
    app = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    ui::EmulatedApps::shared().reset();
    pages = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    pages->on("GET", "/index/game", testing::LoopbackServer::text("<html><body></body></html>", "text/html"));
    ASSERT_TRUE(pages->start());
    ASSERT_TRUE(gameService.start());
    AppDelegate::configure({pages->url("/index/game"), gameService.apiBase(), std::nullopt});
    // exchange hands back the setter in place before, kept so TearDown can restore it; meanwhile
    // every result dictionary the bridge gets is appended to bridgeResults.
    keptResultDic = UserCenterNeighbours::setAPayResultDic().exchange(
        [this](const ns::Value& resultDic) { bridgeResults.push_back(resultDic); });
    auto application = ui::Application::sharedApplication();
    ASSERT_TRUE(application->launch("AppDelegate"));
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(application->delegate());
    ASSERT_TRUE(delegate);
    auto web = delegate->viewController()->webView();
    // Waits for a loaded page and an idle web view, so each case starts from a settled host.
    ASSERT_TRUE(app->pumpUntil([&] { return web->page() && web->page()->isLoaded() && !web->isLoading(); }));
    // The same game id ends the scheme that the test passes to payOrder.
    ShareVale::sharedInstance()->setGameID("1001");
  }
  void TearDown() override {
    UserCenterNeighbours::setAPayResultDic().exchange(keptResultDic);
    app->advance(3);
    // The configuration request that follows every result ends before the process may exit.
    app->pumpUntil([] { return APayNetwork::defaultClient()->operationQueue()->operationCount() == 0; }, 20);
    // A few more turns of the loop let anything those operations posted run before the singletons
    // below are reset.
    for (int i = 0; i < 4; ++i) app->pump();
    ui::EmulatedApps::shared().reset();
    SUserCenterFacade::setCurrent(nullptr);
    QNSDK::resetForTesting();
    SWindowManager::resetForTesting();
    ui::Application::resetForTesting();
    pages->stop();
    gameService.stop();
    app.reset();
    // Cleared only after the harness is destroyed.
    AppDelegate::configure({});
  }

  // A wallet that reads the payload and comes back to the scheme it names with its answer.
  void installWallet(const std::string& host, const std::string& answer) {
    // Registers an emulated app under the one scheme listed; switching to it brings it to the
    // front.
    auto wallet = ui::EmulatedApps::shared().install("wallet", {"apaymatrixbwf0cml3"});
    wallet->setSwitchesToFront(true);
    wallet->setHandler([host, answer](const ns::URLRef& url, const std::string&) {
      // The query is decoded with NSStringAPEX and parsed as JSON; its fromAppUrlScheme names the
      // host's scheme, so the return address is that scheme, the given host and the answer as the
      // query.
      std::string query = url->query().value_or("");
      auto payload = ns::JSONSerialization::JSONObjectWithData(std::string_view(NSStringAPEX::decode(query).value_or("")));
      std::string back = payload["fromAppUrlScheme"].str() + "://" + host + "/?" + NSStringAPEX::urlStrWithUnencode(answer);
      // Posted to the main queue, so the host gets the return URL only after this handler has
      // finished.
      dispatch::async(dispatch::main(), [back] { ui::EmulatedApps::shared().returnToHost(ns::URL::URLWithString(back)); });
    });
  }

  // Held by pointer so TearDown can destroy the harness at a chosen point in its order.
  std::unique_ptr<testing::AppHarness> app;
  std::unique_ptr<testing::LoopbackServer> pages;
  testing::GameServiceServer gameService;
  std::function<UserCenterNeighbours::SetAPayResultDic> keptResultDic;
  std::vector<ns::Value> bridgeResults;
};

}  // namespace

// Only the "safepay" host while the client is paying reaches the bridge; another host, or the
// "auth" type, must not.
TEST_F(PayReturnTest, TheWalletsAnswerReachesTheWalletBridge) {
  struct Case {
    std::string host;
    std::string type;  // what the payment client is doing when the wallet returns
    bool delivered;
  } cases[] = {
      {"safepay", "pay", true},
      {"platformapi", "pay", false},
      {"safepay", "auth", false},
  };
  // Gives each order its own out_trade_no: PR0, PR1, PR2.
  int n = 0;
  for (const auto& c : cases) {
    bridgeResults.clear();
    installWallet(c.host, "resultStatus={9000};memo={ok};result={x}");
    std::vector<ns::Dictionary> own;
    app->advance(2.1);
    APaySDK::defaultService()->payOrder("partner=2088&out_trade_no=PR" + std::to_string(n++), "ZenqorAPayScheme1001",
                                         [&own](const ns::Dictionary& r) { own.push_back(r); });
    // Written once the order has started, so this type is the one in place when the wallet comes
    // back.
    ns::UserDefaults::standardUserDefaults()->setObject(c.type, "ap_type");
    // Undelivered cases wait only half a second, still long enough for the posted return to arrive
    // if it were delivered.
    app->pumpUntil([&] { return !bridgeResults.empty(); }, c.delivered ? 10 : 0.5);
    if (c.delivered) {
      ASSERT_EQ(bridgeResults.size(), 1u);
      // Each key={value} pair of the answer becomes one string entry, e.g. resultStatus={9000}
      // gives "9000".
      EXPECT_TRUE(bridgeResults[0].isEqual(ns::Dictionary{{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "x"}}))
          << bridgeResults[0].description();
    } else {
      EXPECT_TRUE(bridgeResults.empty()) << c.host << " " << c.type;
    }
    EXPECT_TRUE(own.empty()) << "the standby block of the open-URL handler takes the answer";
    // Clears the client's data so the next case starts a fresh order.
    APaySDK::defaultService()->cleanData();
  }
}
