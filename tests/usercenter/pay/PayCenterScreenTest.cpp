// The pay center's screen: the order at its discounted price in yuan and coins, the balances,
// the pay ways the server offers (preselection, collapsed rows) and the answers it cannot use.
#include <gtest/gtest.h>

#include "PayCenterFixture.h"
#include "platform/automation/UiQuery.h"
#include "support/text/AnswerCodeTexts.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"
#include "usercenter/account/ui/ZQBaseNav.h"

namespace uctest {
namespace {

struct PriceCase {
  const char* money;
  double discount;
  std::vector<std::string> ways;
  const char* realMoney;
  const char* discountText;
};

class PayCenterPriceTest : public PayCenterTest, public ::testing::WithParamInterface<PriceCase> {};

TEST_P(PayCenterPriceTest, ShowsTheOrderAtItsDiscountedPrice) {
  const PriceCase& c = GetParam();
  world().setDiscount(c.discount);
  world().setPayWays(c.ways);
  auto vc = open(c.money);
  ASSERT_TRUE(vc);
  EXPECT_EQ(text(vc->realMoneyL), c.realMoney);
  EXPECT_EQ(text(vc->discountL), c.discountText);
  auto struck = vc->moneyL.lock();
  ASSERT_TRUE(struck);
  EXPECT_EQ(struck->text(), std::string(c.money) + "元");
  EXPECT_EQ(payText(struck->attributedText()["NSStrikethroughStyle"]), "1");
  EXPECT_EQ(text(vc->productNameL), "60元宝");
}

INSTANTIATE_TEST_SUITE_P(
    Prices, PayCenterPriceTest,
    ::testing::Values(PriceCase{"6.00", 0.95, {"2", "3"}, "5.7元", "（9.5折）"},
                      PriceCase{"6.00", 0.95, {"3", "2"}, "57平台币", "（9.5折）"},
                      PriceCase{"6.00", 0, {"2"}, "6元", "（10.0折）"},
                      PriceCase{"0.01", 0.95, {"2"}, "0元", "（9.5折）"},
                      PriceCase{"0.01", 0.95, {"3"}, "0平台币", "（9.5折）"},
                      PriceCase{"0.1", 0, {"3"}, "1平台币", "（10.0折）"},
                      // Discounts of three and more decimals count to the last one printed.
                      PriceCase{"60.00", 0.875, {"2"}, "52.5元", "（8.8折）"},
                      PriceCase{"1000.00", 0.955, {"2"}, "955元", "（9.6折）"},
                      PriceCase{"6.00", 0.004, {"2"}, "0.02元", "（0.0折）"},
                      PriceCase{"100", 0.12345, {"2"}, "12.34元", "（1.2折）"},
                      PriceCase{"99.99", 0.8888, {"2"}, "88.87元", "（8.9折）"}));

struct DiscountTextCase {
  const char* discount;  // as the server writes it
  const char* realMoney;
  const char* discountText;
};

class DiscountTextTest : public PayCenterTest, public ::testing::WithParamInterface<DiscountTextCase> {};

// A discount text is read whole or not at all: a text that is not wholly one decimal number counts
// as no discount, as does a number that is not above 0 and at most 1. The order is 6.00.
TEST_P(DiscountTextTest, CountsOnlyWhenTheWholeTextIsADiscount) {
  const DiscountTextCase& c = GetParam();
  SCOPED_TRACE(std::string("discount \"") + c.discount + "\"");
  world().setDiscountText(c.discount);
  world().setPayWays({"2"});
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_EQ(text(vc->realMoneyL), c.realMoney);
  EXPECT_EQ(text(vc->discountL), c.discountText);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DiscountTextTest,
    ::testing::Values(
        // Wholly a number above 0 and at most 1, blanks around it aside.
        DiscountTextCase{"0.9", "5.4元", "（9.0折）"}, DiscountTextCase{" 0.9", "5.4元", "（9.0折）"},
        DiscountTextCase{"0.9 \n", "5.4元", "（9.0折）"}, DiscountTextCase{"1e-1", "0.6元", "（1.0折）"},
        DiscountTextCase{".5", "3元", "（5.0折）"}, DiscountTextCase{"+0.75", "4.5元", "（7.5折）"},
        // A number with anything after it, or no number at all: none.
        DiscountTextCase{"0.9abc", "6元", "（10.0折）"}, DiscountTextCase{"0.9.5", "6元", "（10.0折）"},
        DiscountTextCase{"0.95e", "6元", "（10.0折）"}, DiscountTextCase{"0.9 折", "6元", "（10.0折）"},
        DiscountTextCase{"0,9", "6元", "（10.0折）"}, DiscountTextCase{"", "6元", "（10.0折）"},
        DiscountTextCase{"abc", "6元", "（10.0折）"}, DiscountTextCase{"0x1", "6元", "（10.0折）"},
        DiscountTextCase{"0x0.8", "6元", "（10.0折）"}, DiscountTextCase{"nan", "6元", "（10.0折）"},
        DiscountTextCase{"inf", "6元", "（10.0折）"},
        // A number, but not above 0 and at most 1: none.
        DiscountTextCase{"-0.1", "6元", "（10.0折）"}, DiscountTextCase{"0", "6元", "（10.0折）"},
        DiscountTextCase{"1.5", "6元", "（10.0折）"}, DiscountTextCase{"1", "6元", "（10.0折）"},
        DiscountTextCase{"1e-200", "6元", "（10.0折）"}));

TEST_F(PayCenterTest, TitlesItselfAndShowsTheBalances) {
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_TRUE(automation::findViewWithText("充值中心"));
  EXPECT_EQ(text(vc->remainPtbL), "（余额:100平台币）");
  EXPECT_EQ(text(vc->remainDjqL), "（余额:12.50元）");
  EXPECT_EQ(payText(ShareVale::sharedInstance()->ptbValue()), "100");
  // The pay-way request carries the session.
  auto asked = server.lastExchange("pay/getPayWayios");
  EXPECT_EQ(asked.text("zz"), kUser);
  EXPECT_EQ(asked.text("z"), "2002");
  EXPECT_EQ(asked.text("b"), "1001");
  EXPECT_EQ(asked.text("os"), "ios");
  // The ball is hidden while the pay center is open.
  EXPECT_EQ(ball.count("hide"), 1u);
  EXPECT_EQ(ball.count("show"), 0u);
}

// The voucher balance is an amount, read exactly and wholly: what is not one shows as none.
TEST_F(PayCenterTest, TheVoucherBalanceIsReadAsAnAmount) {
  const struct {
    ns::Value djq;
    const char* shown;
  } cases[] = {{ns::Value("12.5"), "（余额:12.50元）"}, {ns::Value(12.5), "（余额:12.50元）"},
               {ns::Value("0.125"), "（余额:0.12元）"}, {ns::Value(" 30 "), "（余额:30.00元）"},
               {ns::Value("6abc"), "（余额:0.00元）"}, {ns::Value("-1"), "（余额:0.00元）"},
               {ns::Value(true), "（余额:0.00元）"},  {ns::Value(""), "（余额:0.00元）"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.djq.description());
    const ns::Value djq = c.djq;
    server.setScript("pay/getPayWayios", [djq](const UserCenterExchange&) {
      return UserCenterAnswer::coded(ns::Dictionary{
          {"code", "1"}, {"msg", "ok"}, {"data", ns::Array{ns::Dictionary{{"z", "2"}}}}, {"ttb", "100"}, {"djq", djq}});
    });
    auto vc = open();
    ASSERT_TRUE(vc);
    EXPECT_EQ(text(vc->remainDjqL), c.shown);
    ASSERT_TRUE(tapBack(vc));
    app.advance(1);
    until(idle);
    ASSERT_FALSE(ZQNewPayVC::openPayVC());
  }
}

struct WaysCase {
  std::vector<std::string> ways;
  unsigned long style;
  std::vector<std::string> collapsed;  // height outlets set to 0
};

class PayWaysTest : public PayCenterTest, public ::testing::WithParamInterface<WaysCase> {};

TEST_P(PayWaysTest, PreselectsTheFirstWayAndCollapsesTheAbsentOnes) {
  const WaysCase& c = GetParam();
  world().setDiscount(0.95);
  world().setPayWays(c.ways);
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_EQ(vc->payStyle(), c.style);
  std::vector<std::string> collapsed;
  for (const char* name : {"apayViewH", "GFAPayViewH", "wxViewH", "GFWxViewH", "ptbViewH", "djqViewH"}) {
    auto constraint = automation::outlet<ui::LayoutConstraint>(vc, name);
    ASSERT_TRUE(constraint) << name;
    if (constraint->constant() == 0) collapsed.push_back(name);
  }
  EXPECT_EQ(collapsed, c.collapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PayWaysTest,
    ::testing::Values(WaysCase{{"31", "3"}, ZQNewPayVC::WalletApp, {"apayViewH", "GFWxViewH", "ptbViewH", "djqViewH"}},
                      WaysCase{{"32", "1"}, ZQNewPayVC::OfficialWx, {"apayViewH", "GFAPayViewH", "wxViewH", "djqViewH"}},
                      WaysCase{{"4"}, ZQNewPayVC::Voucher,
                               {"apayViewH", "GFAPayViewH", "wxViewH", "GFWxViewH", "ptbViewH"}},
                      WaysCase{{"7", "2"}, 7, {"GFAPayViewH", "wxViewH", "GFWxViewH", "ptbViewH", "djqViewH"}},
                      WaysCase{{"3", "4", "1", "2", "5", "6"}, ZQNewPayVC::Coins, {}}));

// The first way is preselected as the list of ways reads it, as a code: a first way that is not
// wholly one ("3abc") preselects nothing, so the coins the list did not offer are neither shown
// nor paid with.
TEST_F(PayCenterTest, AFirstWayWithLettersPreselectsNoWayTheListDidNotOffer) {
  world().setPayWays({"3abc", "2"});
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_EQ(vc->payStyle(), ZQNewPayVC::None);
  EXPECT_FALSE(vc->selectedIconBtn());
  EXPECT_EQ(text(vc->realMoneyL).find("平台币"), std::string::npos) << text(vc->realMoneyL);
  EXPECT_EQ(automation::outlet<ui::LayoutConstraint>(vc, "wxViewH")->constant(), 0);
  ASSERT_TRUE(tapButton(vc->payBtn));
  app.advance(1);
  until(idle);
  EXPECT_TRUE(server.exchangesFor("Ttbpaynew/ttbnew").empty());
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_TRUE(outcome->successes.empty());
}

class FirstWayCodeTest : public PayCenterTest, public ::testing::WithParamInterface<answertexts::CodeText> {};

TEST_P(FirstWayCodeTest, IsPreselectedOnlyWhenWhollyAWay) {
  const answertexts::CodeText& c = GetParam();
  world().setPayWayValues({c.value, ns::Value("2")});
  auto vc = open();
  ASSERT_TRUE(vc);
  const unsigned long expected = c.code && *c.code > 0 ? static_cast<unsigned long>(*c.code) : ZQNewPayVC::None;
  EXPECT_EQ(vc->payStyle(), expected);
}

INSTANTIATE_TEST_SUITE_P(CodeTexts, FirstWayCodeTest, ::testing::ValuesIn(answertexts::codeTexts()),
                         [](const ::testing::TestParamInfo<answertexts::CodeText>& info) { return info.param.id; });

TEST_F(PayCenterTest, SecondVariantsOfTheAppAndWeChatWaysAreRemembered) {
  world().setPayWays({"31", "32"});
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_TRUE(vc->isAPayTwo());
  EXPECT_TRUE(vc->isWxpayTwo());
}

TEST_F(PayCenterTest, OnlyVouchersShowTheVoucherAmountWithoutDiscount) {
  world().setDiscount(0.95);
  world().setPayWays({"4"});
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_EQ(text(vc->realMoneyL), "6.00元");
  EXPECT_EQ(text(vc->discountL), "");
  EXPECT_TRUE(vc->djqIconBtn.lock()->isSelected());
}

TEST_F(PayCenterTest, AnUnknownFirstWaySelectsNothingAndThePayButtonIsInert) {
  world().setPayWays({"7", "3", "2"});
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_FALSE(vc->selectedIconBtn());
  ASSERT_TRUE(tapButton(vc->payBtn));
  app.advance(1);
  until(idle);
  EXPECT_TRUE(server.exchangesFor("Ttbpaynew/ttbnew").empty());
  EXPECT_TRUE(server.exchangesFor("H5pay/pay").empty());
  // A tap on a row chooses it; the same row again changes nothing.
  ASSERT_TRUE(tapButton(vc->ptbIconBtn));
  EXPECT_EQ(vc->payStyle(), ZQNewPayVC::Coins);
  ASSERT_TRUE(tapButton(vc->ptbIconBtn));
  EXPECT_TRUE(vc->ptbIconBtn.lock()->isSelected());
  ASSERT_TRUE(tapButton(vc->apayIconBtn));
  EXPECT_FALSE(vc->ptbIconBtn.lock()->isSelected());
  EXPECT_TRUE(vc->apayIconBtn.lock()->isSelected());
}

// The pay center offers only the ways a list it read offered; without one (refused, unreadable,
// empty, no answer at all) it offers none: every row is collapsed, no row can be chosen, no order
// goes out, and leaving is the plain cancellation the game hears as its pay failure.
struct WayListCase {
  const char* name;
  std::function<UserCenterAnswer(const UserCenterExchange&)> answer;
  std::vector<std::string> toasts;
  std::vector<std::string> offered;  // the rows left open (height outlets not set to 0)
  unsigned long style;               // preselected
};

class PayWayListTest : public PayCenterTest, public ::testing::WithParamInterface<WayListCase> {
 protected:
  std::vector<std::string> openRows(const std::shared_ptr<ZQNewPayVC>& vc) {
    std::vector<std::string> open;
    for (const char* name : {"apayViewH", "GFAPayViewH", "wxViewH", "GFWxViewH", "ptbViewH", "djqViewH"}) {
      auto constraint = automation::outlet<ui::LayoutConstraint>(vc, name);
      if (!constraint) ADD_FAILURE() << name;
      else if (constraint->constant() != 0) open.push_back(name);
    }
    return open;
  }
};

ns::Dictionary wayList(ns::Value code, ns::Value data) {
  return ns::Dictionary{{"code", code}, {"msg", "ok"}, {"data", data}, {"ttb", "100"}, {"djq", "12.5"}};
}

TEST_P(PayWayListTest, OffersOnlyTheWaysOfAListItRead) {
  const WayListCase& c = GetParam();
  server.setScript("pay/getPayWayios", c.answer);
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_FALSE(vc->hud());
  EXPECT_EQ(toasts(), c.toasts);
  EXPECT_EQ(openRows(vc), c.offered);
  EXPECT_EQ(vc->payStyle(), c.style);
  // A row the list did not offer is closed, and its action (as a tap would send it) chooses nothing.
  const bool coinsOffered = std::find(c.offered.begin(), c.offered.end(), "wxViewH") != c.offered.end();
  if (coinsOffered) ASSERT_TRUE(tapButton(vc->ptbIconBtn));
  else vc->doPtbPay();
  EXPECT_EQ(vc->payStyle(), coinsOffered ? ZQNewPayVC::Coins : c.style);
  EXPECT_EQ(vc->ptbIconBtn.lock()->isSelected(), coinsOffered);
  if (coinsOffered) {
    // The one way offered pays.
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
    app.advance(1);
    EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
    return;
  }
  if (!c.offered.empty()) return;
  // With no list read, no row and no tap of the pay button sends any order.
  for (void (ZQNewPayVC::*row)() : {&ZQNewPayVC::doPtbPay, &ZQNewPayVC::doWXPay, &ZQNewPayVC::doAPay,
                                     &ZQNewPayVC::doDjqPay, &ZQNewPayVC::doGFAPay, &ZQNewPayVC::doGFWxPay}) {
    ((*vc).*row)();
    ASSERT_TRUE(tapButton(vc->payBtn));
  }
  EXPECT_EQ(vc->payStyle(), ZQNewPayVC::None);
  EXPECT_FALSE(vc->selectedIconBtn());
  app.advance(1);
  until(idle);
  for (const char* path : {"Ttbpaynew/ttbnew", "Ttbpaynew/djqpay", "H5pay/pay", "wxh5/h5pay", "Wxh5other/h5pay",
                           "APayapp/apppayios", "APayappother/apppayios"})
    EXPECT_TRUE(server.exchangesFor(path).empty()) << path;
  // Nothing to pay by: leaving is the cancellation, which the game hears as its pay failure.
  EXPECT_TRUE(outcome->failures.empty());
  ASSERT_TRUE(tapBack(vc));
  settle();
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"取消充值", "1", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PayWayListTest,
    ::testing::Values(
        WayListCase{"refusedMinus9",
                    [](const UserCenterExchange&) { return UserCenterAnswer::coded(ns::Dictionary{{"code", "-9"}}); },
                    {}, {}, ZQNewPayVC::None},
        WayListCase{"refusedNoWays",
                    [](const UserCenterExchange&) {
                      return UserCenterAnswer::coded(ns::Dictionary{{"code", "0"}, {"msg", "暂无支付方式"}});
                    },
                    {"暂无支付方式"}, {}, ZQNewPayVC::None},
        WayListCase{"refusedWithAList",
                    [](const UserCenterExchange&) {
                      return UserCenterAnswer::coded(wayList("0", ns::Array{ns::Dictionary{{"z", "3"}}}));
                    },
                    {"ok"}, {}, ZQNewPayVC::None},
        WayListCase{"undecodable",
                    [](const UserCenterExchange&) {
                      std::string junk = "not a coded body";
                      return UserCenterAnswer::raw(ns::Bytes(junk.begin(), junk.end()));
                    },
                    {}, {}, ZQNewPayVC::None},
        WayListCase{"serverError", [](const UserCenterExchange&) { return UserCenterAnswer::raw(ns::Bytes(), 500); },
                    {}, {}, ZQNewPayVC::None},
        WayListCase{"dataNotAList",
                    [](const UserCenterExchange&) { return UserCenterAnswer::coded(wayList("1", "3")); },
                    {"数据格式错误"}, {}, ZQNewPayVC::None},
        WayListCase{"emptyList",
                    [](const UserCenterExchange&) { return UserCenterAnswer::coded(wayList("1", ns::Array())); },
                    {}, {}, ZQNewPayVC::None},
        WayListCase{"noKnownWay",
                    [](const UserCenterExchange&) {
                      return UserCenterAnswer::coded(
                          wayList("1", ns::Array{ns::Dictionary{{"z", "7"}}, ns::Dictionary{{"z", "3abc"}}}));
                    },
                    {}, {}, ZQNewPayVC::None},
        WayListCase{"nullVouchers",
                    [](const UserCenterExchange&) {
                      return UserCenterAnswer::coded(ns::Dictionary{
                          {"code", "1"}, {"data", ns::Array{ns::Dictionary{{"z", "3"}}}}, {"djq", ns::Value::null()}});
                    },
                    {}, {}, ZQNewPayVC::None},
        WayListCase{"oneWayWallet",
                    [](const UserCenterExchange&) {
                      return UserCenterAnswer::coded(wayList("1", ns::Array{ns::Dictionary{{"z", "2"}}}));
                    },
                    {}, {"apayViewH"}, ZQNewPayVC::WalletH5},
        WayListCase{"oneWayCoins",
                    [](const UserCenterExchange&) {
                      return UserCenterAnswer::coded(wayList("1", ns::Array{ns::Dictionary{{"z", "3"}}}));
                    },
                    {}, {"wxViewH"}, ZQNewPayVC::Coins}),
    [](const ::testing::TestParamInfo<WayListCase>& info) { return std::string(info.param.name); });

// Until the list is read no way is offered: a row tapped under the progress ring chooses nothing.
TEST_F(PayCenterTest, NoWayIsOfferedBeforeTheListIsRead) {
  auto gate = holdAnswers("pay/getPayWayios");
  enterOrder(outcome, "role-7", "server-3", "6.00", "ext-42", "60元宝", "六十元宝");
  app.advance(1);
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(until([&] { return gate->arrived(); }));
  EXPECT_EQ(vc->ways().state(), ZQPayWays::State::Asking);
  ASSERT_TRUE(payBy(vc, vc->ptbIconBtn));
  EXPECT_EQ(vc->payStyle(), ZQNewPayVC::None);
  gate->open();
  until([&] { return !vc->hud(); });
  app.advance(1);
  EXPECT_EQ(vc->ways().state(), ZQPayWays::State::Offered);
  EXPECT_TRUE(server.exchangesFor("Ttbpaynew/ttbnew").empty());
}

}  // namespace
}  // namespace uctest

namespace uctest {
namespace {

TEST_F(PayCenterTest, OpensOverTheGameNotOverTheClosingLoginWindow) {
  // The login window is still on screen, fading out, when the game's first pay arrives.
  auto loginWindow = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  loginWindow->setRootViewController(ZQBaseNav::withRootViewController(std::make_shared<ZQAlterLoginVC>()));
  loginWindow->setHidden(false);
  app.pump();
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), vc->navigationController());
  EXPECT_FALSE(loginWindow->rootViewController()->presentedViewController());
  // Gone with the login window, the pay center stays.
  loginWindow->setHidden(true);
  loginWindow.reset();
  app.advance(1);
  EXPECT_TRUE(vc->view()->window());
  vc->popAction();
  app.advance(1);
}

}  // namespace
}  // namespace uctest
