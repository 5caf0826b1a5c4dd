// Wallet-app orders: the signed order handed to the wallet through the payment client's slot,
// the wallet's return through the facade and the bridge, the result card, and the server's
// confirmation that alone makes a payment successful.
#include <gtest/gtest.h>

#include "PayCenterFixture.h"
#include "WalletDoubles.h"
#include "usercenter/pay/wallet/ZQPayPlug.h"

namespace uctest {
namespace {

constexpr const char* kPoll = "Pay/getUserSuccess";

class WalletPayTest : public PayCenterTest {
 protected:
  // Pays by the wallet app and waits until the wallet has returned to the host.
  bool payByWallet(const std::shared_ptr<ZQNewPayVC>& vc, const std::string& path) {
    if (!payBy(vc, vc->GFAPayIconBtn) || !exchanged(path, 1)) return false;
    until([&] { return !wallet->returnURLs.empty(); });
    app.advance(0.5);
    return !wallet->returnURLs.empty();
  }
  std::size_t polls() { return server.exchangesFor(kPoll).size(); }

  void SetUp() override {
    PayCenterTest::SetUp();
    // After the fresh application: the doubles install its delegate and the wallet app.
    wallet = std::make_unique<WalletDoubles>(world());
  }
  void TearDown() override {
    wallet.reset();
    PayCenterTest::TearDown();
  }

  std::unique_ptr<WalletDoubles> wallet;
};

TEST_F(WalletPayTest, ThePaidWalletWaitsForTheServersConfirmation) {
  world().setPayWays({"5"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payByWallet(vc, "APayapp/apppayios"));
  // The signed order went to the wallet with our return scheme.
  ASSERT_EQ(wallet->orders.size(), 1u);
  EXPECT_EQ(UserCenterPayWorld::orderIdOf(wallet->orders[0]), world().orders().back().id);
  EXPECT_EQ(wallet->schemes, std::vector<std::string>{"ZenqorAPayScheme1001"});
  ASSERT_EQ(wallet->app->openedURLs().size(), 1u);
  EXPECT_EQ(wallet->app->openedURLs()[0].rfind("apaymatrixbwf0cml3://apayclient/?", 0), 0u);
  EXPECT_EQ(server.lastExchange("APayapp/apppayios").form, RequestForm::Form);
  EXPECT_EQ(server.lastExchange("APayapp/apppayios").text("z"), "wlt");
  // "9000" from the wallet is not yet a payment: the card waits and asks the server.
  until([&] { return polls() == 1; });
  until(idle);
  app.pump();
  EXPECT_EQ(cardText(vc), "支付成功");
  auto back = testing::findViewWithText("返回游戏");
  ASSERT_TRUE(back && testing::tap(back));
  app.advance(1);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
}

TEST_F(WalletPayTest, AWalletSuccessTheServerNeverSawClosesAsAFailure) {
  world().setPayWays({"31"});
  wallet->notifiesServer = false;
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payByWallet(vc, "APayappother/apppayios"));
  until([&] { return polls() == 1; });
  until(idle);
  app.pump();
  EXPECT_EQ(cardText(vc), "支付中...");
  auto back = testing::findViewWithText("返回游戏");
  ASSERT_TRUE(back && testing::tap(back));
  app.advance(1);
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

TEST_F(WalletPayTest, ASecondReturnRestartsTheCountOfPolls) {
  world().setPayWays({"5"});
  wallet->notifiesServer = false;
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payByWallet(vc, "APayapp/apppayios"));
  until([&] { return polls() == 1; });
  for (std::size_t expected : {2u, 3u}) {
    app.advance(ZQNewPayVC::kPollInterval);
    until([&] { return polls() == expected; });
  }
  until(idle);
  // The wallet comes back once more (another return URL): a fresh poll at once, then 30 more.
  ui::EmulatedApps::shared().returnToHost(
      ns::URL::URLWithString("ZenqorAPayScheme1001://safepay/?resultStatus=%7B9000%7D;memo=%7B%7D;result=%7Bok%7D"));
  until([&] { return polls() == 4; });
  for (int i = 0; i < 36; ++i) {
    const std::size_t before = polls();
    app.advance(ZQNewPayVC::kPollInterval);
    if (before < 34) until([&] { return polls() > before; });
    until(idle);
  }
  EXPECT_EQ(polls(), 34u);
  EXPECT_EQ(cardText(vc), "支付中...");
}

TEST_F(WalletPayTest, WithoutAWalletTheClientsOwnResultShowsOnTheCardAndClosesOnce) {
  world().setPayWays({"5"});
  wallet->callbackResult = ns::Dictionary{{"memo", "网络连接失败"}, {"result", ""}, {"resultStatus", "6002"}};
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payBy(vc, vc->GFAPayIconBtn));
  ASSERT_TRUE(exchanged("APayapp/apppayios", 1));
  app.advance(1);
  ASSERT_EQ(wallet->callbacks.size(), 1u);
  EXPECT_TRUE(wallet->app->openedURLs().empty());
  EXPECT_EQ(cardText(vc), "充值失败");
  EXPECT_EQ(polls(), 0u);
  // The client answers an order once; a second answer to that callback is a stale one.
  wallet->callbacks[0](ns::Dictionary{{"resultStatus", "9000"}});
  app.advance(1);
  EXPECT_EQ(cardText(vc), "充值失败");
  auto back = testing::findViewWithText("返回游戏");
  ASSERT_TRUE(back && testing::tap(back));
  app.advance(1);
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"充值失败", "1", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

struct WalletReturnCase {
  const char* name;
  std::string status;
  std::string returnQuery;
  const char* card;
};

class WalletReturnTest : public WalletPayTest, public ::testing::WithParamInterface<WalletReturnCase> {};

TEST_P(WalletReturnTest, AnUnpaidWalletShowsItsResultAndClosesAsAFailure) {
  const WalletReturnCase& c = GetParam();
  wallet->status = c.status;
  wallet->memo = "用户中途取消";
  wallet->returnQuery = c.returnQuery;
  world().setPayWays({"5"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payByWallet(vc, "APayapp/apppayios"));
  app.advance(5);
  until(idle);
  EXPECT_EQ(cardText(vc), c.card);
  EXPECT_EQ(polls(), 0u);
  EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
  auto back = testing::findViewWithText("返回游戏");
  ASSERT_TRUE(back && testing::tap(back));
  app.advance(1);
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{c.card, "1", "6.00"}}));
}

INSTANTIATE_TEST_SUITE_P(Returns, WalletReturnTest,
                         ::testing::Values(WalletReturnCase{"cancelled", "6001", "", "取消充值"},
                                           WalletReturnCase{"networkFailure", "6002", "", "充值失败"},
                                           WalletReturnCase{"unreadable", "", "resultStatus=%7B9000", "充值失败"},
                                           WalletReturnCase{"noStatus", "", "memo=%7Bx%7D", "充值失败"}),
                         [](const ::testing::TestParamInfo<WalletReturnCase>& info) {
                           return std::string(info.param.name);
                         });

struct MappingCase {
  const char* name;
  ns::Value result;
  const char* message;
  bool error;
  const char* domain;
  long code;
};

class WalletBridgeTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(WalletBridgeTest, MapsTheWalletsResultToTheHandlersMessageAndError) {
  const MappingCase& c = GetParam();
  auto plug = std::make_shared<ZQPayPlug>();
  std::vector<std::tuple<unsigned long, std::string, ns::ErrorRef>> calls;
  plug->setPayWay(7);  // starts nothing: only the handler is kept
  plug->doPay([&calls](unsigned long way, const std::string& message, const ns::ErrorRef& error) {
    calls.emplace_back(way, message, error);
  });
  plug->setAPayResultDic(c.result);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<1>(calls[0]), c.message);
  const ns::ErrorRef& error = std::get<2>(calls[0]);
  ASSERT_EQ(error != nullptr, c.error);
  if (error) {
    EXPECT_EQ(error->domain(), c.domain);
    EXPECT_EQ(error->code(), c.code);
    if (c.result.isDictionary() && c.result["memo"].isString()) {
      EXPECT_EQ(payText(error->userInfo()["ErrorInfo"]), c.result["memo"].str()); }
  }
  // The handler stays: a later return calls it again.
  plug->setAPayResultDic(c.result);
  EXPECT_EQ(calls.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Results, WalletBridgeTest,
    ::testing::Values(
        MappingCase{"paid", ns::Dictionary{{"resultStatus", "9000"}, {"memo", ""}}, "充值成功", false, "", 0},
        MappingCase{"cancelled", ns::Dictionary{{"resultStatus", "6001"}, {"memo", "用户取消"}}, "取消充值", true,
                    "支付失败,用户取消支付", 6001},
        MappingCase{"failed", ns::Dictionary{{"resultStatus", "4000"}, {"memo", "订单错误"}}, "充值失败", true,
                    "支付失败", 4000},
        MappingCase{"noStatus", ns::Dictionary{{"memo", "?"}}, "充值失败", true, "支付失败", 0},
        MappingCase{"notADictionary", ns::Value("9000"), "充值失败", true, "支付失败", 0}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

TEST(WalletBridgeSlotTest, TheFacadesReturnReachesTheSharedBridge) {
  std::vector<std::string> messages;
  auto plug = ZQPayPlug::sharedInstance();
  plug->setPayWay(7);
  plug->doPay([&messages](unsigned long, const std::string& message, const ns::ErrorRef&) { messages.push_back(message); });
  UserCenterNeighbours::setAPayResultDic()(ns::Dictionary{{"resultStatus", "6001"}});
  EXPECT_EQ(messages, std::vector<std::string>{"取消充值"});
  plug->doPay(nullptr);
  plug->setPayWay(ZQPayPlug::kWalletApp);
}

}  // namespace
}  // namespace uctest
