// The host's payment roads end to end, one table of roads through the real pay centre and payment
// client to the loopback servers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GameHostEndToEndFixture.h"
#include "app/EmulatedWalletApp.h"
#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/APayGatewaySettings.h"
#include "payclient/transport/APayNetwork.h"
#include "payclient/PayClientTestSupport.h"
#include "payclient/PayRoadTestSupport.h"
#include "platform/ui/Button.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SRequest.h"
#include "platform/ui/NavigationController.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/HangGuard.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/pay/net/ZQPayClient.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"

using hosttest::GameHostEndToEndTest;
using testing::GameServiceServer;

namespace {

// The host's payment roads: the page's pay, the real pay centre, the real payment client behind
// it (its wallet switch, or without a wallet the loopback gateway, its H5 cashier and its
// results) and the user-center server's confirmation. Whatever the road, the page hears exactly
// one outcome of its order.
class PayRoadsEndToEndTest : public GameHostEndToEndTest {
 protected:
  static constexpr const char* kUser = "zq_20001";

  testing::AppHarness::Options harnessOptions() override {
    testing::AppHarness::Options options;
    options.info.setObject(gateway.publicKey(), APayGatewaySettings::kPublicKeyKey);
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(gatewayStarted);
    ASSERT_TRUE(cashierSite.start());
    GameHostEndToEndTest::SetUp();
    // The road the start-up file's "payGatewayBase" takes.
    APayGatewaySettings::setGatewayHostOverride(gateway.host());
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
    std::filesystem::copy(GAMEHOST_ZQSDK_BUNDLE, std::filesystem::path(app->bundleDirectory()) / "ZQSDK.bundle",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    keptHide = UserCenterNeighbours::hideHelperBtn().exchange([this] { ball.push_back("hide"); });
    keptShow = UserCenterNeighbours::showHelperBtn().exchange([this] { ball.push_back("show"); });
    launch();
    userCenter.payWorld().setPayWays({"5"});
    ASSERT_NO_FATAL_FAILURE(logInAndSendRole());
    ball.clear();
  }

  void TearDown() override {
    if (auto open = ZQNewPayVC::openPayVC()) open->pause();
    // The payment client's two-second guard runs out, and the configuration request that follows
    // every result ends, before the next test.
    app->advance(3);
    app->pumpUntil([] { return APayNetwork::defaultClient()->operationQueue()->operationCount() == 0; }, 20);
    APayGatewaySettings::setGatewayHostOverride(std::nullopt);
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
    UserCenterNeighbours::hideHelperBtn().exchange(keptHide);
    UserCenterNeighbours::showHelperBtn().exchange(keptShow);
    ui::EmulatedApps::shared().reset();
    GameHostEndToEndTest::TearDown();
    cashierSite.stop();
  }

  // The result card's text once it shows `text` (time passes on the manual clock meanwhile).
  bool cardShows(const std::string& text) {
    return app->pumpUntil([&] {
      // The manual clock moves only between the pay centre's requests, so none times out.
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.5);
      auto vc = ZQNewPayVC::openPayVC();
      auto card = vc ? vc->noticeView() : nullptr;
      auto label = card && card->superview() ? card->statusL() : nullptr;
      return label && label->text() == text;
    }, 30);
  }
  // Closes the card by its back-to-game button and returns the page's events for the order.
  std::vector<std::string> closeCard() {
    auto back = automation::findViewWithText("返回游戏");
    if (!back || !automation::tap(back)) return {"(no card)"};
    // The outcome is reported once the pay centre has slid away.
    app->pumpUntil([&] {
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
      return pageEvents().size() > seen;
    });
    // Anything more would arrive now.
    app->advance(3);
    for (int i = 0; i < 4; ++i) app->pump();
    return actions(newEvents(seen));
  }
  static std::vector<std::string> actions(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
      out.push_back(ns::JSONSerialization::JSONObjectWithData(std::string_view(event))["action"].str());
    return out;
  }
  std::vector<paytest::GatewayExchange> payRequests() const {
    std::vector<paytest::GatewayExchange> found;
    for (const auto& x : gateway.exchanges())
      if (x.parametersJSON["action"]["method"].str() == "main") found.push_back(x);
    return found;
  }
  // Answers the gateway's pay requests with `pay`; the other requests get the default answer.
  void gatewayAnswers(std::function<paytest::GatewayAnswer()> pay) {
    gateway.setScript([pay](const paytest::GatewayExchange& x) {
      if (x.parametersJSON["action"]["method"].str() == "main") return pay();
      return paytest::GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
                                               ns::Dictionary());
    });
  }

  paytest::PayGatewayPeer gateway;
  bool gatewayStarted = gateway.start();
  testing::LoopbackServer cashierSite{testing::LoopbackServer::Scheme::HTTPS};
  std::size_t seen = 0;
  std::function<UserCenterNeighbours::HideHelperBtn> keptHide;
  std::function<UserCenterNeighbours::ShowHelperBtn> keptShow;
  std::vector<std::string> ball;  // the floating ball hidden and shown, in order
};

}  // namespace

namespace {

// One pay road end to end: how it is set up, what the servers answer, what the player does, and
// what comes of it.
struct PayRoadCase {
  const char* name;
  std::vector<std::string> ways;  // the pay ways offered; the first is chosen
  long coins = 100;
  enum class Wallet { None, Notifies, Silent, Cancels } wallet = Wallet::None;
  // Without a wallet app: what the gateway answers to the pay request.
  enum class Gateway { Default, Refuses, ClosedCashier, EmptyCashier } gateway = Gateway::Default;
  // The coin payment: answered at once, or taken by the server and answered past the deadline.
  enum class CoinAnswer { AtOnce, Late } coinAnswer = CoinAnswer::AtOnce;
  std::vector<std::string> pays;  // the page's pays, sent in one turn
  // How the pay centre ends: it closes itself, the player taps back, the player leaves the web
  // page and the result card shows, or the card shows.
  enum class End { Itself, Back, PageThenCard, Card } end = End::Card;
  const char* card = "";                                   // the card's text before it is closed
  std::vector<std::string> events;                         // the page's pay outcomes
  std::vector<std::pair<std::string, std::size_t>> asked;  // requests per path ("gateway": its pay requests)
  std::size_t polls = 0;                                   // at least this many result polls
  long coinsLeft = -1;                                     // -1: not checked
};

void PrintTo(const PayRoadCase& road, std::ostream* out) { *out << road.name; }

const std::string kPaySix = R"({"productPrice":"6","productCount":"1","coinRate":"10","productName":"60元宝"})";
const std::string kPaySixHundred =
    R"({"productPrice":"600","productCount":"1","coinRate":"10","productName":"6000元宝"})";

// What the pay roads do: arrange the servers, pay from the page and tap, read the outcomes.
class PayRoadSteps : public PayRoadsEndToEndTest {
 protected:
  void arrange(const PayRoadCase& road) {
    userCenter.payWorld().setCoins(kUser, road.coins);
    userCenter.payWorld().setDiscount(0.95);
    userCenter.payWorld().setPayWays(road.ways);
    if (road.wallet != PayRoadCase::Wallet::None) {
      GameHostWalletApp wallet;
      if (road.wallet == PayRoadCase::Wallet::Cancels) wallet.status = "6001";
      if (road.wallet != PayRoadCase::Wallet::Silent)
        wallet.notify = userCenter.apiBase() + uctest::UserCenterPayWorld::kWalletNotifyPath;
      EmulatedWalletApp::install(wallet);
    }
    switch (road.gateway) {
      case PayRoadCase::Gateway::Default: break;
      case PayRoadCase::Gateway::Refuses:
        gatewayAnswers([] { return paytest::GatewayAnswer::raw(paytest::bytes("refused"), 403, "text/plain"); });
        break;
      case PayRoadCase::Gateway::ClosedCashier: {
        cashierSite.on("GET", "/cashier",
                       testing::LoopbackServer::text("<html><body><script>location.href='sdklite://h5quit?"
                                                     "resultStatus=6001&memo=left';</script></body></html>",
                                                     "text/html; charset=utf-8"));
        const std::string address = cashierSite.url("/cashier");
        gatewayAnswers([address] { return paytest::commandAnswer("loc:openweb('" + address + "')"); });
        break;
      }
      case PayRoadCase::Gateway::EmptyCashier:
        gatewayAnswers([] { return paytest::commandAnswer("loc:openweb('')"); });
        break;
    }
    if (road.coinAnswer == PayRoadCase::CoinAnswer::Late) {
      // The server takes the coins at once and holds its answer until the host has given up on it.
      userCenter.setScript("Ttbpaynew/ttbnew", [this](const uctest::UserCenterExchange& x) {
        uctest::UserCenterAnswer answer = *userCenter.payWorld().answer(x, userCenter.apiBase());
        lateAnswerHeld = true;
        for (int i = 0; i < 500 && !releaseLateAnswer.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return answer;
      });
    }
    // Every order of the game service has its own number.
    for (std::size_t i = 0; i < road.pays.size(); ++i) {
      ns::Dictionary data = GameServiceServer::defaultOrderData().mutableCopy();
      data.setObject("GS-" + std::to_string(i + 1), "orderno");
      gameService.queueAnswer("order", ns::Value(ns::Dictionary{{"errno", 0}, {"data", data}}));
    }
  }
  // The page's pays in one turn; the player taps the pay button of the pay centre that opens.
  bool payAndTap(const std::vector<std::string>& pays) {
    seen = pageEvents().size();
    std::string script;
    for (const auto& pay : pays) script += "SJsToClient.call('{\"action\":\"pay\",\"param\":" + pay + "}');";
    evaluate(script);
    if (!app->pumpUntil([&] { return !userCenter.exchangesFor("pay/getPayWayios").empty() && automation::findViewWithText("立即支付"); }))
      return false;
    app->advance(1);
    auto vc = ZQNewPayVC::openPayVC();
    if (!vc || !app->pumpUntil([&] { return !vc->hud(); })) return false;
    auto payButton = automation::findViewWithText("立即支付");
    return payButton && automation::tap(payButton);
  }
  std::size_t asked(const std::string& path) const {
    return path == "gateway" ? payRequests().size() : userCenter.exchangesFor(path).size();
  }
  // The page's outcomes once the pay centre has gone, `expected` have come and a while has passed.
  std::vector<std::string> outcomesAfterClosing(std::size_t expected) {
    app->pumpUntil([&] {
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
      return !ZQNewPayVC::openPayVC() && pageEvents().size() >= seen + expected;
    });
    app->advance(3);
    for (int i = 0; i < 4; ++i) app->pump();
    return actions(newEvents(seen));
  }

  // Once the pay centre has gone after the page's account switch: the page heard exactly one
  // outcome of its pay, and it says paid.
  void expectHeardPaidOnce() {
    app->pumpUntil([&] {
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
      const auto heard = actions(newEvents(seen));
      return std::count(heard.begin(), heard.end(), "7") + std::count(heard.begin(), heard.end(), "8") > 0;
    });
    const auto events = outcomesAfterClosing(2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "7"), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "8"), 0);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
  }

  // The server's log shows an exchange once it is answered.
  std::atomic<bool> lateAnswerHeld{false}, releaseLateAnswer{false};
};

class PayRoadTableTest : public PayRoadSteps, public ::testing::WithParamInterface<PayRoadCase> {};

}  // namespace

TEST_P(PayRoadTableTest, EachOrderEndsOnceAtItsOwnAmount) {
  const PayRoadCase& road = GetParam();
  arrange(road);
  ASSERT_TRUE(payAndTap(road.pays));
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  std::vector<std::string> outcomes;
  switch (road.end) {
    case PayRoadCase::End::Itself: outcomes = outcomesAfterClosing(road.events.size()); break;
    case PayRoadCase::End::Back:
      ASSERT_TRUE(app->pumpUntil([&] { return !vc->isOrderRequestOut() && asked("Ttbpaynew/ttbnew") > 0; }));
      for (int i = 0; i < 4; ++i) app->pump();
      app->advance(1);
      // A refused try keeps the pay centre open and tells the page nothing yet.
      EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
      EXPECT_TRUE(actions(newEvents(seen)) == std::vector<std::string>(road.events.begin(), road.events.end() - 1));
      vc->popAction();
      outcomes = outcomesAfterClosing(road.events.size());
      break;
    case PayRoadCase::End::PageThenCard: {
      ASSERT_TRUE(app->pumpUntil([&] { return asked(uctest::UserCenterPayWorld::kPagePath) > 0; }));
      app->advance(1);
      auto nav = vc->navigationController();
      ASSERT_TRUE(nav && nav->viewControllers().size() == 2);
      auto page = nav->viewControllers().back();
      auto item = page->navigationItem()->leftBarButtonItem();
      auto back = item && item->customView() ? automation::findView<ui::Button>(item->customView()) : nullptr;
      ASSERT_TRUE(back && automation::tap(back));
      ASSERT_TRUE(cardShows(road.card));
      outcomes = closeCard();
      break;
    }
    case PayRoadCase::End::Card:
      if (road.coinAnswer == PayRoadCase::CoinAnswer::Late) {
        ASSERT_TRUE(app->pumpUntil([&] { return lateAnswerHeld.load(); }));
        // Back waits for the answer, and says so.
        vc->popAction();
        for (int i = 0; i < 4; ++i) app->pump();
        EXPECT_TRUE(automation::findViewWithText("订单处理中，请稍候"));
        EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
        // Past the answer's deadline the result is unknown: the button stays off, nothing is
        // reported, and the server is asked once it is free.
        app->advance(ZQPayClient::kAnswerDeadline + 1);
        ASSERT_TRUE(app->pumpUntil([&] { return !vc->isOrderRequestOut(); }));
        EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
        EXPECT_TRUE(newEvents(seen).empty());
        releaseLateAnswer = true;
        // The server logs the exchange once its held answer is let go.
        ASSERT_TRUE(app->pumpUntil([&] { return asked("Ttbpaynew/ttbnew") == 1; }));
      }
      ASSERT_TRUE(cardShows(road.card));
      if (road.polls) {
        ASSERT_TRUE(app->pumpUntil([&] {
          if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.5);
          return asked("Pay/getUserSuccess") >= road.polls;
        }));
        EXPECT_TRUE(cardShows(road.card));
      }
      outcomes = closeCard();
      break;
  }
  EXPECT_EQ(outcomes, road.events);
  for (const auto& [path, count] : road.asked) EXPECT_EQ(asked(path), count) << path;
  if (road.coinsLeft >= 0) { EXPECT_EQ(userCenter.payWorld().coins(kUser), road.coinsLeft); }
  if (road.pays.size() > 1) {
    // The one paid order was charged its own discounted amount, once.
    ASSERT_EQ(asked("Ttbpaynew/ttbnew"), 1u);
    EXPECT_EQ(userCenter.payWorld().coins(kUser), road.coins - std::stol(userCenter.lastExchange("Ttbpaynew/ttbnew").text("b")));
  }
  EXPECT_EQ(ball, (std::vector<std::string>{"hide", "show"}));
  EXPECT_FALSE(ZQNewPayVC::openPayVC());

  // Every request of the pay centre names its game order and the amount of that order, and the
  // pay centre's own order number.
  // One game order: a pay made while another is under way is refused before it has one.
  const auto orders = gameService.requests("order");
  ASSERT_EQ(orders.size(), 1u);
  for (const auto& x : userCenter.exchanges()) {
    if (x.path != "Ttbpaynew/ttbnew" && x.path != "APayapp/apppayios" && x.path != "H5pay/pay") continue;
    SCOPED_TRACE(x.path);
    EXPECT_EQ(x.text("on"), vc->orderNumber());
    const std::string game = x.path == "Ttbpaynew/ttbnew" ? x.text("y") : x.text("n");
    ASSERT_EQ(game.rfind("GS-", 0), 0u) << game;
    const std::string amount = orders.at(std::stoul(game.substr(3)) - 1).param("amount");
    if (x.path == "Ttbpaynew/ttbnew") {
      EXPECT_EQ(x.text("p") + ".00", std::to_string(std::stol(amount.substr(0, amount.find('.'))) * 10) + ".00");
      EXPECT_EQ(x.text("k"), amount == "600.00" ? "6000元宝" : "60元宝");
      EXPECT_EQ(x.text("xx"), "0.95");
    } else {
      EXPECT_EQ(x.text("p"), amount);
    }
  }
  for (const auto& x : userCenter.exchangesFor("Pay/getUserSuccess")) EXPECT_EQ(x.text("on"), vc->orderNumber());
  // The wallet told the server of exactly the order it was asked to pay.
  for (const auto& x : userCenter.exchangesFor(uctest::UserCenterPayWorld::kWalletNotifyPath)) {
    EXPECT_EQ(x.request.method, "POST");
    EXPECT_EQ(x.text("o"), userCenter.payWorld().orders().back().id);
  }
  // A failure is the truth: nothing of the order was paid.
  if (road.events == std::vector<std::string>{"8"}) {
    for (const auto& order : userCenter.payWorld().orders()) EXPECT_FALSE(order.paid) << order.id;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PayRoadTableTest,
    ::testing::Values(
        PayRoadCase{"coinsPaid", {"3", "4"}, 100, {}, {}, {}, {kPaySix}, PayRoadCase::End::Itself, "", {"7"},
                    {{"Ttbpaynew/ttbnew", 1}, {"Pay/getUserSuccess", 0}}, 0, 43},
        PayRoadCase{"coinsRefusedThenLeft", {"3", "4"}, 10, {}, {}, {}, {kPaySix}, PayRoadCase::End::Back, "", {"8"},
                    {{"Ttbpaynew/ttbnew", 1}}, 0, 10},
        // The server took the coins but its answer came too late: it is asked, and says paid.
        PayRoadCase{"coinAnswerLate", {"3"}, 100, {}, {}, PayRoadCase::CoinAnswer::Late, {kPaySix},
                    PayRoadCase::End::Card, "支付成功", {"7"}, {{"Ttbpaynew/ttbnew", 1}}, 1, 43},
        PayRoadCase{"walletAppNotifies", {"5"}, 100, PayRoadCase::Wallet::Notifies, {}, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付成功", {"7"},
                    {{"APayapp/apppayios", 1}, {uctest::UserCenterPayWorld::kWalletNotifyPath, 1}, {"gateway", 0}}},
        PayRoadCase{"walletAppNobodyNotifies", {"5"}, 100, PayRoadCase::Wallet::Silent, {}, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付中...", {"8"},
                    {{"APayapp/apppayios", 1}, {uctest::UserCenterPayWorld::kWalletNotifyPath, 0}}, 3},
        PayRoadCase{"walletAppCancelled", {"5"}, 100, PayRoadCase::Wallet::Cancels, {}, {}, {kPaySix},
                    PayRoadCase::End::Card, "取消充值", {"8"},
                    {{"APayapp/apppayios", 1}, {uctest::UserCenterPayWorld::kWalletNotifyPath, 0}}},
        // Without a wallet app the payment client's gateway: a refusal it cannot read is asked of
        // the server; the cashier's own cancel shows; an empty cashier is only a claim.
        PayRoadCase{"gatewayRefuses", {"5"}, 100, {}, PayRoadCase::Gateway::Refuses, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付中...", {"8"}, {{"gateway", 1}}},
        PayRoadCase{"gatewayCashierClosed", {"5"}, 100, {}, PayRoadCase::Gateway::ClosedCashier, {}, {kPaySix},
                    PayRoadCase::End::Card, "取消充值", {"8"}, {{"gateway", 1}}},
        PayRoadCase{"gatewayCashierEmpty", {"5"}, 100, {}, PayRoadCase::Gateway::EmptyCashier, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付中...", {"8"}, {{"gateway", 1}}},
        PayRoadCase{"webWalletPage", {"2"}, 100, {}, {}, {}, {kPaySix}, PayRoadCase::End::PageThenCard, "支付成功",
                    {"7"}, {{"H5pay/pay", 1}, {uctest::UserCenterPayWorld::kPagePath, 1}}},
        // Two pays in one turn: the second finds the first under way and is refused at once,
        // before any order; the first is paid at its own amount, whichever it is.
        PayRoadCase{"twoPaysBigFirst", {"3"}, 10000, {}, {}, {}, {kPaySixHundred, kPaySix}, PayRoadCase::End::Itself, "",
                    {"8", "7"}, {{"Ttbpaynew/ttbnew", 1}}},
        PayRoadCase{"twoPaysSmallFirst", {"3"}, 10000, {}, {}, {}, {kPaySix, kPaySixHundred}, PayRoadCase::End::Itself, "",
                    {"8", "7"}, {{"Ttbpaynew/ttbnew", 1}}}),
    [](const ::testing::TestParamInfo<PayRoadCase>& info) { return std::string(info.param.name); });

namespace {

// An event the page heard, read back.
ns::Value parsedEvent(const std::string& event) {
  return ns::JSONSerialization::JSONObjectWithData(std::string_view(event));
}

const std::string kPayOrderOne =
    R"({"productPrice":"6","productCount":"1","coinRate":"10","productName":"60元宝","extendInfo":"ORDER-1"})";

}  // namespace

// The page pays ORDER-1 and, while its pay centre is open, sends the same pay again. The second is
// refused at once in words of its own (24), not as a failure of ORDER-1; ORDER-1 goes on, is paid
// once and is heard as paid.
TEST_F(PayRoadTableTest, ASecondPayWhileThePayCentreIsOpenIsHeardAsBusy) {
  PayRoadCase road;
  road.ways = {"3"};
  road.pays = {kPayOrderOne};
  arrange(road);
  seen = pageEvents().size();
  const std::string command = "{\"action\":\"pay\",\"param\":" + kPayOrderOne + "}";
  send(command);
  ASSERT_TRUE(app->pumpUntil([&] { return automation::findViewWithText("立即支付") != nullptr; }));
  send(command);
  ASSERT_TRUE(app->pumpUntil([&] { return !newEvents(seen).empty(); }));
  const ns::Value busy = parsedEvent(newEvents(seen).front());
  EXPECT_EQ(busy["action"].str(), "8");
  EXPECT_TRUE(busy["param"].isEqual(ns::Value(
      ns::Dictionary{{"code", "24"}, {"message", "已有支付进行中"}, {"extendInfo", "ORDER-1"}})))
      << busy.description();

  app->advance(1);
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(app->pumpUntil([&] { return !vc->hud(); }));
  auto payButton = automation::findViewWithText("立即支付");
  ASSERT_TRUE(payButton && automation::tap(payButton));
  EXPECT_EQ(outcomesAfterClosing(2), (std::vector<std::string>{"8", "7"}));
  const ns::Value paid = parsedEvent(newEvents(seen).back());
  EXPECT_EQ(paid["param"]["extendInfo"].str(), "ORDER-1");
  EXPECT_EQ(gameService.requestCount("order"), 1u);
  ASSERT_EQ(asked("Ttbpaynew/ttbnew"), 1u);
  EXPECT_EQ(userCenter.payWorld().coins(kUser),
            road.coins - std::stol(userCenter.lastExchange("Ttbpaynew/ttbnew").text("b")));
}

// The game service refuses the order with an errno that is also one of the host's pay codes (or
// any other): once the player has closed its alert the page hears the plain pay failure, the
// server's code and text under keys of their own. No pay centre opens.
TEST_F(PayRoadTableTest, ARefusedGameOrderIsHeardAsThePayFailureWithTheServersWordBeside) {
  for (long errnoValue : {23L, 21L, 7L, 24L, 30010L}) {
    SCOPED_TRACE(errnoValue);
    gameService.queueAnswer("order", testing::GameServiceAnswer::envelope(errnoValue, "订单被拒"));
    seen = pageEvents().size();
    send("{\"action\":\"pay\",\"param\":" + kPayOrderOne + "}");
    ASSERT_TRUE(app->pumpUntil([] { return automation::frontAlert() != nullptr; }));
    automation::pressAlertButtonAtIndex(0);
    ASSERT_TRUE(app->pumpUntil([&] { return !newEvents(seen).empty(); }));
    const ns::Value refused = parsedEvent(newEvents(seen).front());
    EXPECT_EQ(refused["action"].str(), "8");
    EXPECT_TRUE(refused["param"].isEqual(ns::Value(ns::Dictionary{{"code", "21"},
                                                                  {"message", "支付失败"},
                                                                  {"serverCode", std::to_string(errnoValue)},
                                                                  {"serverMessage", "订单被拒"},
                                                                  {"extendInfo", "ORDER-1"}})))
        << refused.description();
  }
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_TRUE(userCenter.exchangesFor("pay/getPayWayios").empty());
}

// The game order gets no answer: its request times out (on the manual clock) or the server hangs
// up. Once the player has closed the "hint" alert the page hears the plain pay failure (no pay
// centre opened, so nothing was paid), the platform's error under keys of its own.
TEST_F(PayRoadTableTest, AnOrderWithNoAnswerIsHeardAsThePayFailureWithTheTransportsWordBeside) {
  struct Case {
    const char* name;
    testing::GameServiceAnswer answer;
    double waited;  // manual-clock seconds until the request gives up
    const char* transportCode;
  };
  testing::GameServiceAnswer late = testing::GameServiceAnswer::envelope(0);
  late.delay = 30;  // real seconds, cut short when the server stops: the request times out first
  const Case cases[] = {
      {"hung up", testing::GameServiceAnswer::hangUp(), 0, "-1005"},
      {"timed out", late, SRequest::kDefaultTimeoutInterval + 1, "-1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every try of the order meets it (a dropped connection may be tried again once).
    gameService.setAnswer("order", c.answer);
    seen = pageEvents().size();
    const std::size_t orders = gameService.requestCount("order");
    send("{\"action\":\"pay\",\"param\":" + kPayOrderOne + "}");
    ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("order") > orders; }));
    if (c.waited > 0) {
      // The loading thread may note the order's upload only after the server has it, and then
      // counts its idle time from the clock as it stands: the time-out comes a wait later.
      const auto began = std::chrono::steady_clock::now();
      app->advance(c.waited);
      while (!app->pumpUntil([] { return automation::frontAlert() != nullptr; }, 1) &&
             std::chrono::steady_clock::now() - began < std::chrono::duration<double>(testing::kHangGuard))
        app->advance(c.waited);
    }
    ASSERT_TRUE(app->pumpUntil([] { return automation::frontAlert() != nullptr; }));
    EXPECT_TRUE(newEvents(seen).empty());
    automation::pressAlertButtonAtIndex(0);
    ASSERT_TRUE(app->pumpUntil([&] { return !newEvents(seen).empty(); }));
    const ns::Value failed = parsedEvent(newEvents(seen).front());
    EXPECT_EQ(failed["action"].str(), "8");
    // The platform's words are its own; only their presence is the host's business.
    const std::string transportMessage = failed["param"]["transportMessage"].str();
    EXPECT_FALSE(transportMessage.empty()) << failed.description();
    EXPECT_TRUE(failed["param"].isEqual(ns::Value(ns::Dictionary{{"code", "21"},
                                                                 {"message", "支付失败"},
                                                                 {"transportCode", c.transportCode},
                                                                 {"transportMessage", transportMessage},
                                                                 {"extendInfo", "ORDER-1"}})))
        << failed.description();
  }
  gameService.setAnswer("order", testing::GameServiceAnswer::envelope(0, "", GameServiceServer::defaultOrderData()));
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_TRUE(userCenter.exchangesFor("pay/getPayWayios").empty());
}

// An extendInfo that is no text (an object, an array) is written as compact JSON: the game
// service's "extinfo" and the page's outcome carry the same text.
TEST_F(PayRoadTableTest, AnExtendInfoThatIsNoTextTravelsAsCompactJson) {
  struct Case {
    const char* sent;
    const char* text;
  };
  for (const Case& c : {Case{R"({"order":"X2","n":[1,2.5,true],"who":{"id":"阿青"}})",
                             R"({"order":"X2","n":[1,2.5,true],"who":{"id":"阿青"}})"},
                        Case{R"([ "X2" , 7 ])", R"(["X2",7])"}}) {
    SCOPED_TRACE(c.sent);
    gameService.queueAnswer("order", testing::GameServiceAnswer::envelope(500, "库存不足"));
    seen = pageEvents().size();
    send(std::string(R"({"action":"pay","param":{"productPrice":"6","productCount":"1","coinRate":"10","extendInfo":)") +
         c.sent + "}}");
    ASSERT_TRUE(app->pumpUntil([] { return automation::frontAlert() != nullptr; }));
    EXPECT_EQ(gameService.requests("order").back().param("extinfo"), c.text);
    automation::pressAlertButtonAtIndex(0);
    ASSERT_TRUE(app->pumpUntil([&] { return !newEvents(seen).empty(); }));
    EXPECT_EQ(parsedEvent(newEvents(seen).front())["param"]["extendInfo"].str(), c.text);
  }
}

// The page switches accounts while its pay is on the pay page: the entry ends in the name of the
// account that opened it, asking the server once, and the page hears the order's one outcome.
TEST_F(PayRoadTableTest, AnAccountSwitchEndsTheOpenEntryInItsOwnAccountsName) {
  PayRoadCase road;
  road.ways = {"1"};
  road.pays = {kPaySix};
  arrange(road);
  ASSERT_TRUE(payAndTap(road.pays));
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  // The page is opened (the server takes the payment when it is fetched).
  ASSERT_TRUE(app->pumpUntil([&] { return asked(uctest::UserCenterPayWorld::kPagePath) > 0; }));
  app->advance(1);
  ASSERT_EQ(vc->phase(), ZQPayEntry::Phase::PageOut);
  // The switch's login window logs the next account in before anything of the entry goes out.
  accounts = {"zq_20002"};
  send(R"({"action":"accountSwitch"})");
  app->pumpUntil([&] { return !userCenter.exchangesFor("login/logout").empty(); });
  // The switch's own event and the order's outcome, once the whole pay centre has left (its
  // dismissal ends on the clock); the next account's login may be heard before or after it.
  app->pumpUntil([&] {
    if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
    const auto heard = actions(newEvents(seen));
    return std::count(heard.begin(), heard.end(), "7") + std::count(heard.begin(), heard.end(), "8") > 0;
  });
  const auto events = outcomesAfterClosing(2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "7"), 1) << ::testing::PrintToString(events);
  EXPECT_EQ(std::count(events.begin(), events.end(), "8"), 0);
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  const auto asks = userCenter.exchangesFor("Pay/getUserSuccess");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].text("z"), kUser);
  EXPECT_EQ(asks[0].text("on"), vc->orderNumber());
}

// The paid card is up (the server confirmed the web page's payment) when the page switches
// accounts: the page hears the order paid, once.
TEST_F(PayRoadTableTest, APaidCardUpWhenThePageSwitchesAccountsIsHeardAsPaid) {
  PayRoadCase road;
  road.ways = {"2"};
  road.pays = {kPaySix};
  arrange(road);
  ASSERT_TRUE(payAndTap(road.pays));
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(app->pumpUntil([&] { return asked(uctest::UserCenterPayWorld::kPagePath) > 0; }));
  app->advance(1);
  auto nav = vc->navigationController();
  ASSERT_TRUE(nav && nav->viewControllers().size() == 2);
  auto item = nav->viewControllers().back()->navigationItem()->leftBarButtonItem();
  auto back = item && item->customView() ? automation::findView<ui::Button>(item->customView()) : nullptr;
  ASSERT_TRUE(back && automation::tap(back));
  ASSERT_TRUE(cardShows("支付成功"));
  ASSERT_EQ(vc->phase(), ZQPayEntry::Phase::Confirmed);
  accounts = {"zq_20002"};
  send(R"({"action":"accountSwitch"})");
  expectHeardPaidOnce();
}

// The player taps pay for the web page; the page switches accounts while the order request is
// out, and the server then answers that the order is free: the page hears it paid, once.
TEST_F(PayRoadTableTest, AFreeOrderAnsweredAfterThePageSwitchedAccountsIsHeardAsPaid) {
  PayRoadCase road;
  road.ways = {"1"};
  road.pays = {kPaySix};
  arrange(road);
  userCenter.setScript("H5pay/pay", [this](const uctest::UserCenterExchange&) {
    lateAnswerHeld = true;
    for (int i = 0; i < 500 && !releaseLateAnswer.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return uctest::UserCenterAnswer::coded(ns::Dictionary{{"z", "11"}, {"b", "免支付"}});
  });
  ASSERT_TRUE(payAndTap(road.pays));
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(app->pumpUntil([&] { return lateAnswerHeld.load(); }));
  accounts = {"zq_20002"};
  send(R"({"action":"accountSwitch"})");
  app->pumpUntil([&] { return !userCenter.exchangesFor("login/logout").empty(); });
  EXPECT_EQ(vc->phase(), ZQPayEntry::Phase::LeavingOrderOut);
  releaseLateAnswer = true;
  expectHeardPaidOnce();
}

namespace {

// The account changes while the game-service order request is out (a slow game server): by the
// page's "accountSwitch", or by the user centre's "切换账号" and the next login, which sends no
// logout at all. The order's answer opens no pay centre for the next account, nobody's coins
// move, and the page hears the order's one outcome, a failure.
TEST_F(PayRoadTableTest, AnOrderAnsweredAfterTheAccountChangedOpensNothing) {
  struct Case {
    const char* name;
    bool byUserCentre;
  };
  for (const Case& c : {Case{"the page's account switch", false}, Case{"the user centre's switch", true}}) {
    SCOPED_TRACE(c.name);
    PayRoadCase road;
    road.ways = {"3"};
    arrange(road);
    // Whoever the last switch logged in is verified first: a role is taken only from a logged-in
    // game.
    ASSERT_TRUE(app->pumpUntil([] { return QNSDKPlatform::getInstance()->isLogined(); }));
    // The role of whoever is logged in now (a switch forgets the role), at a level the server has
    // not heard yet: a role it has is not sent again.
    const std::size_t roles = gameService.requestCount("role");
    send(R"({"action":"setRoleInfo","param":{"roleId":"r-7","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"13"}})");
    ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") > roles; }));
    const std::size_t logoutsBefore = userCenter.exchangesFor("login/logout").size();
    auto slow = testing::GameServiceAnswer::envelope(0, "", ns::Dictionary{{"orderno", "GS-SLOW"}});
    slow.delay = 0.5;
    gameService.queueAnswer("order", slow);
    const std::size_t ordersBefore = gameService.requestCount("order");
    seen = pageEvents().size();
    send("{\"action\":\"pay\",\"param\":" + kPaySix + "}");
    ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("order") > ordersBefore; }));
    if (c.byUserCentre) {
      ASSERT_TRUE(loginFailed);
      loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
      pageLogin();
    } else {
      send(R"({"action":"accountSwitch"})");
    }
    ASSERT_TRUE(app->pumpUntil([&] {
      const auto events = actions(newEvents(seen));
      return std::count(events.begin(), events.end(), "8") > 0;
    }));
    // The pay's outcome comes at the switch itself; the page's switch also sends a logout, which
    // may reach the server later.
    const std::size_t logoutsAfter = logoutsBefore + (c.byUserCentre ? 0 : 1);
    EXPECT_TRUE(app->pumpUntil([&] { return userCenter.exchangesFor("login/logout").size() >= logoutsAfter; }));
    app->advance(3);
    for (int i = 0; i < 4; ++i) app->pump();
    const auto events = actions(newEvents(seen));
    EXPECT_EQ(std::count(events.begin(), events.end(), "8"), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "7"), 0);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    EXPECT_TRUE(userCenter.exchangesFor("pay/getPayWayios").empty());
    EXPECT_TRUE(userCenter.exchangesFor("Ttbpaynew/ttbnew").empty());
    EXPECT_EQ(userCenter.payWorld().coins(kUser), 100);
    EXPECT_EQ(userCenter.exchangesFor("login/logout").size(), logoutsAfter);
  }
}

}  // namespace

// The page switches accounts while the pay page or the wallet app holds the order; the entry ends
// later, with the login window of the switch open: the floating ball stays hidden under it, so no
// one reaches the user centre of the account that left.
class BallAfterSwitchTest : public PayRoadTableTest {
 protected:
  void switchWhileHeld(const std::vector<std::string>& ways, PayRoadCase::Wallet wallet, ZQPayEntry::Phase holds) {
    PayRoadCase road;
    road.ways = ways;
    road.wallet = wallet;
    road.pays = {kPaySix};
    arrange(road);
    ASSERT_TRUE(payAndTap(road.pays));
    auto vc = ZQNewPayVC::openPayVC();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(app->pumpUntil([&] { return vc->phase() == holds; }));
    // The switch opens the real login window, which stays open while the entry ends.
    auto answersAtOnce = UserCenterNeighbours::loadAlterLoginVC().exchange(previousLoginWindow);
    ball.clear();
    send(R"({"action":"accountSwitch"})");
    ASSERT_TRUE(app->pumpUntil([&] { return ZQAlterLoginVC::openLoginVC() != nullptr; }));
    outcomesAfterClosing(1);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    auto window = ZQAlterLoginVC::openLoginVC();
    ASSERT_TRUE(window);
    EXPECT_EQ(std::count(ball.begin(), ball.end(), "show"), 0) << ::testing::PrintToString(ball);
    EXPECT_FALSE(ZQFloatingBallOwner::shared().ballShows());
    EXPECT_FALSE(ZQFloatingBallOwner::shared().state().loggedIn);
    window->goBackToPreviousWindow();
    UserCenterNeighbours::loadAlterLoginVC().exchange(answersAtOnce);
    app->advance(1);
  }
};

TEST_F(BallAfterSwitchTest, WhileThePayPageHoldsTheOrder) {
  switchWhileHeld({"1"}, PayRoadCase::Wallet::None, ZQPayEntry::Phase::PageOut);
}

TEST_F(BallAfterSwitchTest, WhileTheWalletAppHoldsTheOrder) {
  switchWhileHeld({"5"}, PayRoadCase::Wallet::Silent, ZQPayEntry::Phase::WalletOut);
}

namespace {

// The account changes while the first account (A, game user 10001) is logged in with its role,
// by each road that ends or replaces a session; B (game user 10002) logs in next. Until B's own
// login is verified by the game service, a pay from the page makes no game order and is refused
// (8); nobody's coins move. Once it is, B's order names B's game user and B's coins pay it.
struct AccountChangeCase {
  const char* name;
  enum class Road {
    UserCentreSwitchNobody,     // the user centre's "切换账号", nobody logs in yet
    UserCentreSwitchPickerUp,   // the user centre's "切换账号", the page's login, B's picker up
    PageLoginThenPickerLogout,  // the page's login while A is logged in, then the picker's "退出登录"
    FailedCheck,                // "切换账号", then B's game-service login check fails
  } road;
};

void PrintTo(const AccountChangeCase& c, std::ostream* out) { *out << c.name; }

class AccountChangeTest : public PayRoadSteps, public ::testing::WithParamInterface<AccountChangeCase> {
 protected:
  static constexpr const char* kNext = "zq_20002";

  std::size_t eventsOf(const std::string& action) {
    const auto heard = actions(newEvents(seen));
    return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), action));
  }
  // A pay from the page; the page's events from now on are counted.
  void pay() {
    seen = pageEvents().size();
    send("{\"action\":\"pay\",\"param\":" + kPaySix + "}");
  }
  void sendRole(const char* roleId) {
    send(std::string(R"({"action":"setRoleInfo","param":{"roleId":")") + roleId +
         R"(","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"12"}})");
  }
};

}  // namespace

TEST_P(AccountChangeTest, BsCoinsNeverPayAsOrder) {
  const AccountChangeCase& c = GetParam();
  PayRoadCase road;
  road.ways = {"3"};
  road.pays = {kPaySix};
  arrange(road);
  userCenter.payWorld().setCoins(kUser, 100);
  userCenter.payWorld().setCoins(kNext, 100);
  const std::size_t orders = gameService.requestCount("order");
  const std::size_t logins = gameService.requestCount("login");
  accounts = {kNext};
  holdLogins = c.road != AccountChangeCase::Road::FailedCheck;
  switch (c.road) {
    case AccountChangeCase::Road::UserCentreSwitchNobody:
      ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch in the user center");
      loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
      break;
    case AccountChangeCase::Road::UserCentreSwitchPickerUp:
    case AccountChangeCase::Road::FailedCheck:
      ASSERT_TRUE(loginFailed);
      // The user centre's "切换账号" (the ball's logout ends the session, then tells the game).
      ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch in the user center");
      loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
      if (c.road == AccountChangeCase::Road::FailedCheck)
        gameService.setAnswer("login", testing::GameServiceAnswer::envelope(40404, "服务繁忙"));
      send(R"({"action":"login"})");
      app->advance(1.0);
      if (c.road == AccountChangeCase::Road::FailedCheck) {
        ASSERT_TRUE(app->pumpUntil([&] { return automation::frontAlert() != nullptr; }));
      } else {
        ASSERT_TRUE(app->pumpUntil([&] { return static_cast<bool>(heldLogin); }));
      }
      break;
    case AccountChangeCase::Road::PageLoginThenPickerLogout:
      send(R"({"action":"login"})");
      app->advance(1.0);
      ASSERT_TRUE(app->pumpUntil([&] { return static_cast<bool>(heldLogin); }));
      // B's picker: "退出登录".
      heldLogin = nullptr;
      ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout from the sub-account picker");
      break;
  }
  pay();
  ASSERT_TRUE(app->pumpUntil([&] { return eventsOf("8") == 1; }));
  app->advance(1);
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_EQ(gameService.requestCount("order"), orders);
  EXPECT_EQ(eventsOf("7"), 0u);
  EXPECT_TRUE(userCenter.exchangesFor("Ttbpaynew/ttbnew").empty());
  EXPECT_EQ(userCenter.payWorld().coins(kUser), 100);
  EXPECT_EQ(userCenter.payWorld().coins(kNext), 100);
  while (automation::frontAlert()) automation::pressAlertButtonAtIndex(0);

  // B's own login is verified: B's order names B's game user, and B pays it.
  gameService.setAnswer("login", ns::Value(loginAnswerFor("10002", kNext)));
  holdLogins = false;
  if (c.road == AccountChangeCase::Road::UserCentreSwitchPickerUp) {
    handOff();
  } else {
    send(R"({"action":"login"})");
    app->advance(1.0);
  }
  ASSERT_TRUE(app->pumpUntil([&] {
    const auto heard = actions(pageEvents());
    return gameService.requestCount("login") > logins && heard.back() == "3";
  }));
  sendRole("r-8");
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requests("role").back().param("roleid") == "r-8"; }));
  ASSERT_TRUE(payAndTap({kPaySix}));
  const auto outcomes = outcomesAfterClosing(1);
  EXPECT_EQ(outcomes, std::vector<std::string>{"7"});
  ASSERT_EQ(gameService.requestCount("order"), orders + 1);
  EXPECT_EQ(gameService.requests("order").back().param("uid"), "10002");
  EXPECT_EQ(gameService.requests("order").back().param("roleid"), "r-8");
  EXPECT_EQ(userCenter.payWorld().coins(kUser), 100);
  EXPECT_LT(userCenter.payWorld().coins(kNext), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AccountChangeTest,
    ::testing::Values(AccountChangeCase{"userCentreSwitchNobody", AccountChangeCase::Road::UserCentreSwitchNobody},
                      AccountChangeCase{"userCentreSwitchPickerUp", AccountChangeCase::Road::UserCentreSwitchPickerUp},
                      AccountChangeCase{"pageLoginThenPickerLogout", AccountChangeCase::Road::PageLoginThenPickerLogout},
                      AccountChangeCase{"failedCheck", AccountChangeCase::Road::FailedCheck}),
    [](const ::testing::TestParamInfo<AccountChangeCase>& info) { return std::string(info.param.name); });

// A's order is out when A's session ends: A's pay ends then (8), before its order is answered. The
// order's late refusal shows no alert in front of B, and B's pay is taken at once, not refused as
// if A's were still under way.
TEST_F(AccountChangeTest, AnEndedSessionsOrderNeitherAlertsNorBlocksTheNextAccount) {
  PayRoadCase road;
  road.ways = {"3"};
  arrange(road);
  userCenter.payWorld().setCoins(kNext, 100);
  auto refusal = testing::GameServiceAnswer::envelope(40001, "A的订单被拒绝");
  refusal.delay = 0.5;
  gameService.queueAnswer("order", refusal);
  const std::size_t orders = gameService.requestCount("order");
  pay();
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("order") > orders; }));
  accounts = {kNext};
  gameService.setAnswer("login", ns::Value(loginAnswerFor("10002", kNext)));
  send(R"({"action":"accountSwitch"})");
  // A's pay has its one outcome now, with the plain failure.
  ASSERT_TRUE(app->pumpUntil([&] { return eventsOf("8") == 1; }));
  ns::Value failure;
  for (const auto& event : newEvents(seen)) {
    auto parsed = ns::JSONSerialization::JSONObjectWithData(std::string_view(event));
    if (parsed["action"].str() == "8") failure = parsed;
  }
  ASSERT_TRUE(app->pumpUntil([&] { return actions(pageEvents()).back() == "3"; }));
  sendRole("r-8");
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requests("role").back().param("roleid") == "r-8"; }));
  ASSERT_TRUE(payAndTap({kPaySix}));
  EXPECT_EQ(gameService.requests("order").back().param("uid"), "10002");
  // A's refusal has come by now; nothing of it shows.
  app->pumpUntil([] { return false; }, 1.0);
  EXPECT_FALSE(automation::frontAlert());
  const auto outcomes = outcomesAfterClosing(1);
  EXPECT_EQ(outcomes, std::vector<std::string>{"7"});
  EXPECT_EQ(failure["param"]["code"].description(), "21");
}

// A logs in again and its game-service login check is still out when the user centre's "切换账号"
// ends A's session; B logs in and B's check is answered first. A's late answer belongs to A's
// ended session: the page hears only B's login, and B's order names B's game user, paid by B.
TEST_F(AccountChangeTest, ALateCheckOfAnEndedSessionNeverBecomesTheNextAccountsUser) {
  PayRoadCase road;
  road.ways = {"3"};
  arrange(road);
  userCenter.payWorld().setCoins(kUser, 100);
  userCenter.payWorld().setCoins(kNext, 100);
  auto late = testing::GameServiceAnswer(ns::Value(loginAnswerFor("10001", kUser)));
  late.delay = 1.0;
  gameService.queueAnswer("login", late);
  gameService.setAnswer("login", ns::Value(loginAnswerFor("10002", kNext)));
  auto centreSwitch = [&] {
    ASSERT_TRUE(loginFailed);
    ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch in the user center");
    loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
    send(R"({"action":"login"})");
    app->advance(1.0);
  };
  // A again, its check out.
  accounts = {kUser, kNext};
  const std::size_t logins = gameService.requestCount("login");
  ASSERT_NO_FATAL_FAILURE(centreSwitch());
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("login") == logins + 1; }));
  seen = pageEvents().size();
  // B, checked at once.
  ASSERT_NO_FATAL_FAILURE(centreSwitch());
  ASSERT_TRUE(app->pumpUntil([&] { return eventsOf("3") == 1; }));
  // A's answer has come by now.
  app->pumpUntil([] { return false; }, 2.0);
  std::vector<std::string> users;
  for (const auto& event : newEvents(seen)) {
    auto parsed = ns::JSONSerialization::JSONObjectWithData(std::string_view(event));
    if (parsed["action"].str() == "3") users.push_back(parsed["param"]["userId"].str());
  }
  EXPECT_EQ(users, std::vector<std::string>{"10002"});
  sendRole("r-8");
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requests("role").back().param("roleid") == "r-8"; }));
  ASSERT_TRUE(payAndTap({kPaySix}));
  const auto outcomes = outcomesAfterClosing(1);
  EXPECT_EQ(outcomes, std::vector<std::string>{"7"});
  EXPECT_EQ(gameService.requests("order").back().param("uid"), "10002");
  EXPECT_EQ(userCenter.payWorld().coins(kUser), 100);
  EXPECT_LT(userCenter.payWorld().coins(kNext), 100);
}

// A's check is answered with a notice: its alert is up when "切换账号" ends A's session. The alert
// goes with the session rather than staying in front of the next account's login.
TEST_F(AccountChangeTest, AnEndedSessionsCheckAlertGoesWithIt) {
  PayRoadCase road;
  road.ways = {"3"};
  arrange(road);
  ASSERT_TRUE(loginFailed);
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch in the user center");
  loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
  gameService.setAnswer("login", testing::GameServiceAnswer::envelope(7, "A的提示"));
  accounts = {kUser};
  holdLogins = true;
  send(R"({"action":"login"})");
  app->advance(1.0);
  ASSERT_TRUE(app->pumpUntil([&] { return static_cast<bool>(heldLogin); }));
  handOff();
  ASSERT_TRUE(app->pumpUntil([&] { return automation::frontAlert() != nullptr; }));
  seen = pageEvents().size();
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch in the user center");
  loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
  // The switch's own login failure reaches the page; A's alert has gone by then.
  ASSERT_TRUE(app->pumpUntil([&] { return eventsOf("4") == 1; }));
  EXPECT_FALSE(automation::frontAlert());
}
