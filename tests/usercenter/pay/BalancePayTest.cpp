// Paying from the platform-coin and voucher balances on the pay center itself: the bodies the
// server receives, success and refusal as the game hears them, and what an unreachable or
// unreadable server gives. Also the entry's own checks and leaving without paying.
#include <gtest/gtest.h>

#include "PayCenterFixture.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/system/Device.h"

namespace uctest {
namespace {

ns::Value body(const UserCenterExchange& x) { return x.parameters; }

// The whole body of a coin or voucher payment of the fixture's order, in the order it is sent.
ns::Value balancePayBody(const char* way, const char* money, const char* realMoney,
                         const std::optional<std::string>& discount, const std::string& orderNumber) {
  ns::Dictionary expected{{"z", way}, {"p", money}};
  if (discount) expected.setObject(*discount, "xx");
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"b", realMoney}, {"c", sys::AdvertisingIdentifier::advertisingIdentifier()}, {"d", "2002"},
           {"e", "agent-plist"}, {"f", PayCenterTest::kUser}, {"x", "role-7"}, {"y", "ext-42"}, {"j", "1001"},
           {"k", "60元宝"}, {"tr", "player01_1"}, {"h", "server-3"}, {"l", "六十元宝"}, {"on", orderNumber},
           {"os", "ios"}})
    expected.setObject(value, key);
  return expected;
}

TEST_F(PayCenterTest, CoinPaySendsItsBodyInCoinsAndClosesOnSuccess) {
  world().setDiscount(0.95);
  world().setPayWays({"3", "4"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  app.advance(1);
  const ns::Value expected = balancePayBody("ptb", "60", "57", "0.95", vc->orderNumber());
  EXPECT_EQ(ns::jsonString(body(server.lastExchange("Ttbpaynew/ttbnew"))), ns::jsonString(expected));
  EXPECT_EQ(world().coins(kUser), 43);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(ball.count("show"), 1u);
  // The order stays with its own entry, at the amounts it was paid at.
  EXPECT_EQ(vc->order().orderRealMoney, "5.7");
  EXPECT_EQ(vc->order().orderMoney, "6.00");
}

// The discount is used as the server gives it, to every decimal it prints with "%f": the price
// times it, rounded down to the cent, is what the coins charge (ten to the yuan, rounded up).
struct DiscountCharge {
  const char* money;
  double discount;
  const char* shown;     // the price label
  const char* coins;     // "b" of the coin pay
  long charged;          // coins taken
};

class DiscountChargeTest : public PayCenterTest, public ::testing::WithParamInterface<DiscountCharge> {};

TEST_P(DiscountChargeTest, ChargesThePriceTimesTheDiscountRoundedDown) {
  const DiscountCharge& c = GetParam();
  world().setCoins(kUser, 20000);
  world().setDiscount(c.discount);
  world().setPayWays({"3"});
  auto vc = open(c.money);
  ASSERT_TRUE(vc);
  EXPECT_EQ(text(vc->realMoneyL), c.shown);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  app.advance(1);
  EXPECT_EQ(server.lastExchange("Ttbpaynew/ttbnew").text("b"), c.coins);
  EXPECT_EQ(world().coins(kUser), 20000 - c.charged);
  EXPECT_EQ(outcome->successes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Discounts, DiscountChargeTest,
    ::testing::Values(DiscountCharge{"60.00", 0.875, "525平台币", "525", 525},
                      DiscountCharge{"1000.00", 0.955, "9550平台币", "9550", 9550},
                      DiscountCharge{"6.00", 0.004, "1平台币", "1", 1},
                      DiscountCharge{"100", 0.12345, "124平台币", "124", 124},
                      DiscountCharge{"99.99", 0.8888, "889平台币", "889", 889},
                      DiscountCharge{"6.00", 0.95, "57平台币", "57", 57}));

TEST_F(PayCenterTest, VoucherPaySendsTheVoucherBodyWithoutDiscount) {
  world().setDiscount(0.95);
  world().setPayWays({"4"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/djqpay", 1));
  app.advance(1);
  const ns::Value expected = balancePayBody("djq", "6.00", "6.00", std::nullopt, vc->orderNumber());
  EXPECT_EQ(ns::jsonString(body(server.lastExchange("Ttbpaynew/djqpay"))), ns::jsonString(expected));
  EXPECT_DOUBLE_EQ(world().vouchers(kUser), 6.5);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
}

TEST_F(PayCenterTest, ARefusedCoinPayIsReportedOnceWhenThePlayerLeaves) {
  world().setCoins(kUser, 10);
  world().setPayWays({"3", "4"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  app.pump();
  EXPECT_EQ(toasts(), std::vector<std::string>{"平台币余额不足"});
  // The pay center stays for another try; the game hears the refusal when the player leaves.
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
  EXPECT_TRUE(vc->payBtn.lock()->isEnabled());
  ASSERT_TRUE(tapBack(vc));
  app.advance(1);
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"平台币余额不足", "3", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

TEST_F(PayCenterTest, BackIsRefusedWhileABalancePayIsOutAndItsOutcomeArrivesOnce) {
  for (const char* way : {"3", "4"}) {
    SCOPED_TRACE(way);
    *outcome = PayOutcome();
    world().setPayWays({way});
    const std::string path = std::string(way) == "3" ? "Ttbpaynew/ttbnew" : "Ttbpaynew/djqpay";
    auto gate = holdAnswers(path);
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(until([&] { return gate->arrived(); }));
    // The server is taking the payment: back changes nothing and reports nothing.
    expectBackRefused(vc);
    gate->open();
    ASSERT_TRUE(exchanged(path, 1));
    app.advance(1);
    EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    server.setScript(path, nullptr);
    server.clearLog();
  }
}

// An order that comes while the last pay center is still sliding out cannot be shown: it is
// refused at once, and the pay center opens again once that one has gone.
TEST_F(PayCenterTest, AnOrderWhileThePayCenterSlidesOutIsRefusedAtOnce) {
  world().setPayWays({"3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  ASSERT_TRUE(vc->navigationController()->isBeingDismissed());
  auto next = std::make_shared<PayOutcome>();
  enterNextOrder(next);
  ASSERT_EQ(next->failures.size(), 1u);
  EXPECT_EQ(next->failures[0].money, "1");
  EXPECT_TRUE(next->successes.empty());
  app.advance(1);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_FALSE(window->rootViewController()->presentedViewController());
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->view()->window());
}

// The game may start its next order from the success report. Leaving the next pay center ends that
// order once, whether back is tapped after it slid in or while it is still sliding in, and the
// screen under it can show a pay center again.
TEST_F(PayCenterTest, AnOrderStartedFromTheSuccessHandlerOpensTheNextPayCenter) {
  struct Case {
    const char* way;
    bool backWhileSlidingIn;
  };
  for (const Case& row : {Case{"3", false}, Case{"4", false}, Case{"3", true}, Case{"4", true}}) {
    SCOPED_TRACE(std::string(row.way) + (row.backWhileSlidingIn ? ", back while sliding in" : ", back once in"));
    world().setPayWays({row.way});
    world().setCoins(kUser, 100);
    world().setVouchers(kUser, 12.5);
    auto vc = open();
    ASSERT_TRUE(vc);
    auto next = std::make_shared<PayOutcome>();
    outcome->afterSuccess = [next] { enterNextOrder(next); };
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(exchanged(std::string(row.way) == "3" ? "Ttbpaynew/ttbnew" : "Ttbpaynew/djqpay", 1));
    app.advance(1);  // the paid pay center leaves and the success report starts the next order
    EXPECT_TRUE(next->failures.empty()) << next->failures.front();
    auto second = ZQNewPayVC::openPayVC();
    ASSERT_TRUE(second);
    EXPECT_NE(second, vc);
    EXPECT_EQ(second->order().orderMoney, "1");
    until([&] { return !second->hud(); });
    until(idle);
    if (row.backWhileSlidingIn) ASSERT_TRUE(second->navigationController()->isBeingPresented());
    else app.advance(1);
    ASSERT_TRUE(tapBack(second));
    app.advance(1);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    EXPECT_TRUE(next->successes.empty());
    EXPECT_EQ(next->failures,
              (std::vector<PayOutcome::Failure>{{ZQNewPayVC::kCancelled, std::to_string(ZQNewPayVC::kUnconfirmedCode), "1"}}));
    // The game's screen is back in the window: the next order opens its pay center.
    auto third = open();
    ASSERT_TRUE(third);
    ASSERT_TRUE(tapBack(third));
    app.advance(1);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    server.clearLog();
  }
}

struct AmountCase {
  std::string money;
  bool accepted;
};

class EntryAmountTest : public PayCenterTest, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(EntryAmountTest, OnlyPlainPositiveAmountsOpenThePayCenter) {
  const AmountCase& c = GetParam();
  auto vc = open(c.money);
  if (c.accepted) {
    ASSERT_TRUE(vc);
    EXPECT_TRUE(outcome->failures.empty());
    vc->popAction();
    app.advance(1);
    return;
  }
  EXPECT_FALSE(vc);
  EXPECT_EQ(toasts(), std::vector<std::string>{"金额格式异常"});
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"金额格式异常", "-1", c.money}}));
  EXPECT_EQ(ball.count("hide"), 0u);
  EXPECT_TRUE(server.exchangesFor("pay/getPayWayios").empty());
}

INSTANTIATE_TEST_SUITE_P(Amounts, EntryAmountTest,
                         ::testing::Values(AmountCase{"6", true}, AmountCase{"6.00", true}, AmountCase{"0.01", true},
                                           AmountCase{"", false}, AmountCase{".", false}, AmountCase{"1.2.3", false},
                                           AmountCase{"6.001", false}, AmountCase{"0", false},
                                           AmountCase{"-1", false}, AmountCase{"0.00", false},
                                           AmountCase{"1000000.00", true}, AmountCase{"1000000.01", false},
                                           AmountCase{"99999999999999999999", false},
                                           AmountCase{std::string(100000, '9'), false}));

TEST_F(PayCenterTest, ASecondOrderWhileOneIsOpenIsRefusedAndTheOpenOneStays) {
  world().setPayWays({"3"});
  auto first = open("6.00");
  ASSERT_TRUE(first);
  ns::LogCapture log;
  for (int i = 0; i < 50; ++i) enterOrder(outcome, "role-8", "server-9", "30", "other", "300元宝", "三百元宝");
  app.advance(1);
  EXPECT_EQ(outcome->failures, std::vector<PayOutcome::Failure>(50, {"支付失败", "-1", "30"}));
  // Said once for the open entry, not once per refused order.
  std::size_t said = 0;
  for (const auto& line : log.lines()) said += line.find("A pay center is open already") != std::string::npos;
  EXPECT_EQ(said, 1u);
  outcome->failures.clear();
  EXPECT_EQ(ZQNewPayVC::openPayVC(), first);
  EXPECT_EQ(first->order().orderMoney, "6.00");
  EXPECT_EQ(first->order().orderRoleId, "role-7");
  // The open order still pays as it was.
  ASSERT_TRUE(tapButton(first->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  app.advance(1);
  EXPECT_EQ(server.lastExchange("Ttbpaynew/ttbnew").text("x"), "role-7");
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(log.contains("50 orders were refused while the pay center was open"));
}

TEST_F(PayCenterTest, LeavingBeforeAnyOutcomeReportsACancellation) {
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapBack(vc));
  app.advance(1);
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"取消充值", "1", "6.00"}}));
  EXPECT_EQ(ball.count("show"), 1u);
  // The next order opens again.
  auto next = open("30");
  ASSERT_TRUE(next);
  EXPECT_NE(next, vc);
}

}  // namespace
}  // namespace uctest
