// Wallet-app orders: the signed order handed to the wallet through the payment client's slot,
// the wallet's return through the facade and the bridge, the result card, and the server's
// confirmation that alone makes a payment successful.
#include <gtest/gtest.h>

#include "PayCenterFixture.h"
#include "WalletDoubles.h"
#include "platform/foundation/JSONValueBound.h"
#include "usercenter/pay/wallet/ZQPayPlug.h"

namespace uctest {
namespace {

class WalletPayTest : public WalletPayCenterTest {
 protected:
  // Pays by the wallet app and waits until the wallet has returned to the host.
  bool payByWallet(const std::shared_ptr<ZQNewPayVC>& vc, const std::string& path) {
    if (!payBy(vc, vc->GFAPayIconBtn) || !exchanged(path, 1)) return false;
    until([&] { return !wallet->returnURLs.empty(); });
    app.advance(0.5);
    return !wallet->returnURLs.empty();
  }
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
  ASSERT_TRUE(leaveByCard());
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
  ASSERT_TRUE(leaveByCard());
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
    until(idle);
    app.advance(ZQNewPayVC::kPollInterval);
    until([&] { return polls() == expected; });
  }
  until(idle);
  // The wallet comes back once more (another return URL): a fresh poll at once, then 30 more, then
  // the one last question of a poll that ran out.
  ui::EmulatedApps::shared().returnToHost(
      ns::URL::URLWithString("ZenqorAPayScheme1001://safepay/?resultStatus=%7B9000%7D;memo=%7B%7D;result=%7Bok%7D"));
  until([&] { return polls() == 4; });
  // One question at a time: the next tick asks once this one is answered.
  until(idle);
  for (int i = 0; i < 36; ++i) {
    const std::size_t before = polls();
    app.advance(ZQNewPayVC::kPollInterval);
    if (before < 35) until([&] { return polls() > before; });
    until(idle);
  }
  app.advance(1);
  EXPECT_EQ(polls(), 35u);
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付结果未知", "23", "6.00"}}));
}

TEST_F(WalletPayTest, WithoutAWalletTheClientsOwnResultIsAskedOfTheServerAndClosesOnce) {
  world().setPayWays({"5"});
  wallet->callbackResult = ns::Dictionary{{"memo", "网络连接失败"}, {"result", ""}, {"resultStatus", "6002"}};
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payBy(vc, vc->GFAPayIconBtn));
  ASSERT_TRUE(exchanged("APayapp/apppayios", 1));
  app.advance(1);
  ASSERT_EQ(wallet->callbacks.size(), 1u);
  EXPECT_TRUE(wallet->app->openedURLs().empty());
  // "6002" says nothing certain about the payment: the server is asked.
  until([&] { return polls() == 1; });
  until(idle);
  EXPECT_EQ(cardText(vc), "支付中...");
  // The client answers an order once; a second answer to that callback is a stale one.
  wallet->callbacks[0](ns::Dictionary{{"resultStatus", "6001"}});
  app.advance(0.5);
  EXPECT_EQ(cardText(vc), "支付中...");
  ASSERT_TRUE(leaveByCard());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

// The wallet's own refusals ("6001", "4000", "5000") end the try; every other status is only a
// claim: the card waits for the server, whose confirmation wins, and leaving without one reports
// the failure once.
struct WalletReturnCase {
  const char* name;
  std::string status;
  std::string returnQuery;
  bool pays;           // the wallet took the payment and told the server
  const char* card;    // the card's text once the wallet is back
  bool asksServer;     // the card polls
  const char* report;  // the outcome's message; "" for a success
};

class WalletReturnTest : public WalletPayTest, public ::testing::WithParamInterface<WalletReturnCase> {};

TEST_P(WalletReturnTest, TheWalletsStatusIsSettledByTheServer) {
  const WalletReturnCase& c = GetParam();
  wallet->status = c.status;
  wallet->memo = "用户中途取消";
  wallet->returnQuery = c.returnQuery;
  wallet->pays = c.pays;
  world().setPayWays({"5"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payByWallet(vc, "APayapp/apppayios"));
  if (c.asksServer) until([&] { return polls() >= 1; });
  app.advance(5);
  until(idle);
  app.pump();
  EXPECT_EQ(cardText(vc), c.card);
  EXPECT_EQ(polls() > 0, c.asksServer);
  EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
  ASSERT_TRUE(leaveByCard());
  if (std::string(c.report).empty()) {
    EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
    EXPECT_TRUE(outcome->failures.empty());
  } else {
    EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{c.report, "1", "6.00"}}));
    EXPECT_TRUE(outcome->successes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Returns, WalletReturnTest,
    ::testing::Values(WalletReturnCase{"cancelled", "6001", "", false, "取消充值", false, "取消充值"},
                      WalletReturnCase{"refused4000", "4000", "", false, "充值失败", false, "充值失败"},
                      WalletReturnCase{"refused5000", "5000", "", false, "充值失败", false, "充值失败"},
                      WalletReturnCase{"networkFailure", "6002", "", false, "支付中...", true, "支付失败"},
                      WalletReturnCase{"processing", "8000", "", false, "支付中...", true, "支付失败"},
                      WalletReturnCase{"processingPaid", "8000", "", true, "支付成功", true, ""},
                      WalletReturnCase{"unknownPaid", "6004", "", true, "支付成功", true, ""},
                      WalletReturnCase{"paidButUnseen", "9000", "", false, "支付中...", true, "支付失败"},
                      WalletReturnCase{"unreadable", "", "resultStatus=%7B9000", false, "支付中...", true, "支付失败"},
                      WalletReturnCase{"noStatus", "", "memo=%7Bx%7D", false, "支付中...", true, "支付失败"},
                      // A status is read wholly: one that only starts like a refusal is a claim.
                      WalletReturnCase{"cancelledAndLetters", "6001abc", "", false, "支付中...", true, "支付失败"},
                      WalletReturnCase{"refusedFraction", "4000.0", "", false, "支付中...", true, "支付失败"},
                      WalletReturnCase{"cancelledInBlanks", "%206001%20", "", false, "取消充值", false, "取消充值"}),
    [](const ::testing::TestParamInfo<WalletReturnCase>& info) { return std::string(info.param.name); });

// The wallet takes the order and stays in front: no return URL comes back.
class WalletKeepsTheOrderTest : public WalletPayTest {
 protected:
  void walletKeepsTheOrder(bool pays) {
    wallet->app->setHandler([this, pays](const ns::URLRef& url, const std::string&) {
      const std::string query = url && url->query() ? *url->query() : "";
      walletOrder = ns::stringByRemovingPercentEncoding(query).value_or("");
      if (pays) world().walletPaid(walletOrder);
    });
  }
  std::string walletOrder;  // what the wallet was last asked to pay
  // Pays by the wallet app; true once the wallet has the order.
  bool handToWallet(const std::shared_ptr<ZQNewPayVC>& vc) {
    const std::size_t before = wallet->app->openedURLs().size();
    const std::size_t sent = server.exchangesFor("APayapp/apppayios").size();
    if (!payBy(vc, vc->GFAPayIconBtn) || !exchanged("APayapp/apppayios", sent + 1)) return false;
    app.advance(0.5);
    return wallet->app->openedURLs().size() == before + 1;
  }
  static ns::URLRef returnURL(const std::string& status, const std::string& orderId) {
    return ns::URL::URLWithString("ZenqorAPayScheme1001://safepay/?resultStatus=%7B" + status +
                                  "%7D;memo=%7B%7D;result=%7Bout_trade_no=" + orderId + "%7D");
  }
};

TEST_F(WalletKeepsTheOrderTest, ComingBackOrLeavingWithoutAResultAsksTheServer) {
  struct Case {
    const char* name;
    bool pays;
    bool leaves;      // back on the pay center, rather than returning to the app first
    bool paysLater;   // the wallet's payment reaches the server only after that
  } cases[] = {{"front again, paid", true, false, false},
               {"front again, unpaid", false, false, false},
               {"back, paid", true, true, false},
               {"back, unpaid", false, true, false},
               {"back, paid while the card waits", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *outcome = PayOutcome();
    server.clearLog();
    world().setPayWays({"5"});
    walletKeepsTheOrder(c.pays && !c.paysLater);
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(handToWallet(vc));
    if (c.leaves) {
      // Back is no cancellation: the waiting card asks the server while the wallet may still pay.
      ASSERT_TRUE(tapBack(vc));
    } else {
      // The player switches back to the game without the wallet's result.
      ui::EmulatedApps::shared().returnToHost();
    }
    ASSERT_TRUE(until([&] { return polls() > 0; }));
    until(idle);
    app.pump();
    EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_TRUE(outcome->successes.empty());
    if (c.paysLater) {
      EXPECT_EQ(cardText(vc), "支付中...");
      ASSERT_TRUE(world().walletPaid(walletOrder));
      // The card's next question finds the payment.
      const std::size_t asked = polls();
      app.advance(ZQNewPayVC::kPollInterval);
      ASSERT_TRUE(until([&] { return polls() > asked; }));
      until(idle);
      app.pump();
    }
    EXPECT_EQ(cardText(vc), c.pays ? "支付成功" : "支付中...");
    ASSERT_TRUE(leaveByCard());
    EXPECT_EQ(server.lastExchange(kPoll).text("on"), vc->orderNumber());
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    if (c.pays) {
      EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
      EXPECT_TRUE(outcome->failures.empty());
    } else {
      // The wallet still holds the order and may yet take it: "unpaid" is no answer.
      EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付结果未知", "23", "6.00"}}));
      EXPECT_TRUE(outcome->successes.empty());
    }
  }
}

// Back while the wallet holds the order, then the entry ends (the card, an account switch, the
// cover): the wallet may still take the payment, so only the server's "paid" settles it; anything
// else is unknown. The wallet's word after that reaches nobody: the try went with its entry.
TEST_F(WalletKeepsTheOrderTest, EndingTheWaitWhileTheWalletHoldsTheOrderSettlesOnlyOnPaid) {
  enum class End { Card, Switch, Cover };
  for (End end : {End::Card, End::Switch, End::Cover}) {
    SCOPED_TRACE(static_cast<int>(end));
    *outcome = PayOutcome();
    server.clearLog();
    world().setPayWays({"5"});
    walletKeepsTheOrder(false);
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(handToWallet(vc));
    const std::string order = world().orders().back().id;
    ASSERT_TRUE(tapBack(vc));
    ASSERT_TRUE(until([&] { return polls() > 0; }));
    until(idle);
    app.pump();
    EXPECT_EQ(cardText(vc), "支付中...");
    switch (end) {
      case End::Card:
        ASSERT_TRUE(leaveByCard());
        break;
      case End::Switch:
        ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
        ZQLoginSession::begin("player02", "sid-2");
        settle();
        break;
      case End::Cover:
        UserCenterNeighbours::coverPayCenter()();
        settle();
        break;
    }
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    EXPECT_EQ(server.lastExchange(kPoll).text("on"), vc->orderNumber());
    EXPECT_EQ(server.lastExchange(kPoll).text("z"), kUser);
    EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付结果未知", "23", "6.00"}}));
    EXPECT_TRUE(outcome->successes.empty());
    EXPECT_FALSE(ZQPayPlug::sharedInstance()->hasTryOut());
    // Seconds later the wallet says it took the payment: the outcome is given already.
    ASSERT_TRUE(world().walletPaid(walletOrder));
    ui::EmulatedApps::shared().returnToHost(returnURL("9000", order));
    app.advance(1);
    until(idle);
    app.advance(1);
    EXPECT_EQ(outcome->failures.size() + outcome->successes.size(), 1u);
    if (end == End::Switch) {
      ZQLoginSession::begin(kUser, "sid-1");
      ZQLoginSession::chooseSubAccount("player01_1");
    }
  }
}

TEST_F(WalletKeepsTheOrderTest, ALateReturnOfAnEarlierOrderDecidesNothing) {
  world().setPayWays({"5"});
  walletKeepsTheOrder(false);
  auto first = open();
  ASSERT_TRUE(first);
  ASSERT_TRUE(handToWallet(first));
  const std::string firstOrder = world().orders().back().id;
  // The player leaves the first order unpaid: back, then the waiting card's own way out.
  ASSERT_TRUE(tapBack(first));
  ASSERT_TRUE(until([&] { return polls() > 0; }));
  until(idle);
  ASSERT_TRUE(leaveByCard());
  ASSERT_EQ(outcome->failures.size(), 1u);

  // The next order goes to the wallet; the first order's return comes in late.
  *outcome = PayOutcome();
  auto second = open();
  ASSERT_TRUE(second);
  ASSERT_TRUE(handToWallet(second));
  const std::string secondOrder = world().orders().back().id;
  ASSERT_NE(firstOrder, secondOrder);
  const std::size_t asked = polls();
  ui::EmulatedApps::shared().returnToHost(returnURL("6001", firstOrder));
  app.advance(1);
  until(idle);
  // Back in front without a result of its own: the second order waits for the server.
  EXPECT_EQ(cardText(second), "支付中...");
  EXPECT_EQ(ZQNewPayVC::openPayVC(), second);
  EXPECT_TRUE(outcome->failures.empty());
  // Its own return decides: the wallet claims, the server confirms.
  ASSERT_TRUE(world().walletPaid("out_trade_no=" + secondOrder));
  ui::EmulatedApps::shared().returnToHost(returnURL("9000", secondOrder));
  ASSERT_TRUE(until([&] { return polls() > asked; }));
  until(idle);
  app.pump();
  EXPECT_EQ(cardText(second), "支付成功");
  ASSERT_TRUE(leaveByCard());
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());
}

// The server's word on an order is about that order only, and it wins over the wallet's.
TEST_F(WalletPayTest, TheServerConfirmsOnlyTheOrderItIsAskedAbout) {
  world().setPayWays({"5"});
  // The wallet says cancelled, yet took the payment.
  wallet->status = "6001";
  wallet->pays = true;
  auto first = open();
  ASSERT_TRUE(first);
  ASSERT_TRUE(payByWallet(first, "APayapp/apppayios"));
  app.advance(1);
  EXPECT_EQ(cardText(first), "取消充值");
  ASSERT_TRUE(leaveByCard());
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());

  // The next order's wallet claims a payment the server never saw.
  *outcome = PayOutcome();
  wallet->status = "9000";
  wallet->pays = false;
  wallet->returnURLs.clear();
  auto second = open();
  ASSERT_TRUE(second);
  ASSERT_TRUE(payByWallet(second, "APayapp/apppayios"));
  until([&] { return polls() > 1; });
  app.advance(ZQNewPayVC::kPollInterval);
  until(idle);
  app.pump();
  EXPECT_EQ(cardText(second), "支付中...");
  ASSERT_TRUE(leaveByCard());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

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
  auto attempt = std::make_shared<ZQWalletTry>();
  attempt->payWay = 7;  // starts nothing: only the try is out
  attempt->block = [&calls](unsigned long way, const std::string& message, const ns::ErrorRef& error) {
    calls.emplace_back(way, message, error);
  };
  plug->doPay(attempt);
  plug->setAPayResultDic(c.result);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<1>(calls[0]), c.message);
  const ns::ErrorRef& error = std::get<2>(calls[0]);
  ASSERT_EQ(error != nullptr, c.error);
  if (error) {
    EXPECT_EQ(error->domain(), c.domain);
    EXPECT_EQ(error->code(), c.code);
    if (c.result.isDictionary() && c.result["memo"].isString()) {
      EXPECT_EQ(payText(error->userInfo()["ErrorInfo"]), c.result["memo"].str());
    }
  }
  // The handler stays while its try is held: a later return calls it again.
  plug->setAPayResultDic(c.result);
  EXPECT_EQ(calls.size(), 2u);
  // A try let go hears nothing more, and the bridge holds no order.
  attempt.reset();
  EXPECT_FALSE(plug->hasTryOut());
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

// A handler that lets its own try go while it runs (a pay center ending, or starting its next
// try from the result) keeps running on its own copy, whatever the result: what it holds lives
// until it returns.
TEST(WalletBridgeHandlerTest, AHandlerLettingItsTryGoRunsToItsEnd) {
  struct Probe {
    explicit Probe(bool* flag) : destroyed(flag) {}
    ~Probe() { *destroyed = true; }
    bool* destroyed;
  };
  for (const char* status : {"9000", "6001", "4000"}) {
    SCOPED_TRACE(status);
    auto plug = std::make_shared<ZQPayPlug>();
    bool destroyed = false;
    bool destroyedWhileRunning = true;
    auto probe = std::make_shared<Probe>(&destroyed);
    auto attempt = std::make_shared<ZQWalletTry>();
    attempt->payWay = 7;  // starts nothing: only the try is out
    attempt->block = [plug = plug.get(), &attempt, probe = std::move(probe), &destroyed, &destroyedWhileRunning](
                         unsigned long, const std::string&, const ns::ErrorRef&) {
      attempt = std::make_shared<ZQWalletTry>();
      attempt->payWay = 7;
      plug->doPay(attempt);
      destroyedWhileRunning = destroyed;
    };
    plug->doPay(attempt);
    plug->setAPayResultDic(ns::Dictionary{{"resultStatus", status}});
    EXPECT_FALSE(destroyedWhileRunning);
    EXPECT_TRUE(destroyed);
  }
}

TEST(WalletBridgeSlotTest, TheFacadesReturnReachesTheTryOut) {
  std::vector<std::string> messages;
  auto attempt = std::make_shared<ZQWalletTry>();
  attempt->payWay = 7;
  attempt->block = [&messages](unsigned long, const std::string& message, const ns::ErrorRef&) {
    messages.push_back(message);
  };
  ZQPayPlug::sharedInstance()->doPay(attempt);
  UserCenterNeighbours::setAPayResultDic()(ns::Dictionary{{"resultStatus", "6001"}});
  EXPECT_EQ(messages, std::vector<std::string>{"取消充值"});
  attempt.reset();
  UserCenterNeighbours::setAPayResultDic()(ns::Dictionary{{"resultStatus", "9000"}});
  EXPECT_EQ(messages, std::vector<std::string>{"取消充值"});
}

}  // namespace
}  // namespace uctest

namespace uctest {
namespace {

// The order number a signed order string or a result text names is its exact field, however
// other fields are named, escaped or nested.
TEST(WalletTradeNumberTest, ReadsTheExactFieldOfTheOrderStringOrTheResult) {
  std::string padded = R"({"out_trade_no":"PO0003","pad":[0)";
  for (std::size_t i = 1; i < ns::kRecordAnswerJSONValues; ++i) padded += ",0";
  const struct {
    std::string text;
    const char* number;
  } cases[] = {
      {"app_id=2021&out_trade_no=PO0001&total_amount=6.00", "PO0001"},
      {"biz_out_trade_no=9&out_trade_no=42", "42"},
      {"out_trade_no=42&biz_out_trade_no=9", "42"},
      {"out_trade_no=A%26B&x=1", "A&B"},
      {"app_id=1&biz_content=%7B%22out_trade_no%22%3A%2277%22%7D", "77"},
      {"app_id=1&sign=out_trade_no", ""},
      {R"({"wallet_trade_app_pay_response":{"biz_out_trade_no":"9","out_trade_no":"42"}})", "42"},
      {R"({"out_trade_no":"PO0002"})", "PO0002"},
      {R"({"trade":{"no":"1"}})", ""},
      // a result that makes more values than one reply may is not read
      {padded + "]}", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZQPayPlug::tradeNumberIn(c.text), c.number);
  }
}

}  // namespace
}  // namespace uctest
