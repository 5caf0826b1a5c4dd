// The coupon picker over the pay center: the coupons the server lists for the order amount, their
// cards, choosing one and the amounts (and later orders) that follow it.
#include <gtest/gtest.h>

#include "PayCenterFixture.h"
#include "platform/automation/UiQuery.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/ui/EmulatedApps.h"
#include "support/platform/BrowserReadings.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/pay/screens/ZQCouponsCell.h"
#include "usercenter/pay/screens/ZQCouponsModel.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/pay/screens/ZQCouponsVC.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/session/SdkBundlePaths.h"

namespace uctest {
namespace {

ns::Dictionary coupon(const std::string& cid, const std::string& name, const std::string& payMoney,
                      const std::string& couponMoney, const std::string& gid) {
  return ns::Dictionary{{"cid", cid},           {"coupon_name", name}, {"pay_money", payMoney},
                        {"coupon_money", couponMoney}, {"av_time", "2027-01-31"}, {"gid", gid}};
}

class CouponPickerTest : public PayCenterTest {
 protected:
  // Opens the picker from the pay center and waits for its list.
  std::shared_ptr<ZQCouponsVC> openPicker(const std::shared_ptr<ZQNewPayVC>& vc) {
    const std::size_t before = server.exchangesFor("pay/getcoupons").size();
    if (!tapButton(vc->couponsBtn)) return nullptr;
    app.advance(1);
    if (!exchanged("pay/getcoupons", before + 1)) return nullptr;
    app.advance(1);
    return presented(vc);
  }
  // The picker over the pay center (presented by its navigation controller).
  static std::shared_ptr<ZQCouponsVC> presented(const std::shared_ptr<ZQNewPayVC>& vc) {
    auto nav = vc->navigationController();
    return std::dynamic_pointer_cast<ZQCouponsVC>(nav ? nav->presentedViewController() : nullptr);
  }
  static std::vector<std::shared_ptr<ZQCouponsCell>> cards(const std::shared_ptr<ZQCouponsVC>& picker) {
    auto found = automation::findViews<ZQCouponsCell>(picker->view());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a->convertPointToView({0, 0}, nullptr).y < b->convertPointToView({0, 0}, nullptr).y;
    });
    return found;
  }
  bool choose(const std::shared_ptr<ZQNewPayVC>& vc, std::size_t index) {
    auto picker = openPicker(vc);
    if (!picker) return false;
    auto list = cards(picker);
    if (index >= list.size() || !tapButton(list[index]->btn)) return false;
    app.advance(1);
    return !presented(vc);
  }
  static std::string title(const std::weak_ptr<ui::Button>& button) {
    auto b = button.lock();
    return b ? b->titleForState(ui::ControlStateNormal).value_or("") : "";
  }
};

// Coupons change a pay not yet asked for: once the order request is out the coupon button opens
// nothing and asks for nothing, and the answer closes the pay center with the game hearing once.
TEST_F(CouponPickerTest, TheCouponButtonWorksOnlyWhileAWayToPayIsChosen) {
  world().setPayWays({"3"});
  auto gate = holdAnswers("Ttbpaynew/ttbnew");
  auto vc = open();
  ASSERT_TRUE(vc);
  EXPECT_TRUE(vc->couponsBtn.lock()->isEnabled());
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(until([&] { return gate->arrived(); }));
  EXPECT_FALSE(vc->couponsBtn.lock()->isEnabled());
  vc->goToCoupons();
  app.advance(1);
  EXPECT_FALSE(presented(vc));
  gate->open();
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  app.advance(1);
  EXPECT_TRUE(server.exchangesFor("pay/getcoupons").empty());
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  server.setScript("Ttbpaynew/ttbnew", nullptr);
}

// The entry may end while the player looks at the coupons: the whole pay center leaves, with the
// picker over it, and the game hears of the entry once.
TEST_F(CouponPickerTest, AnEntryEndedUnderThePickerTakesTheWholePayCenter) {
  world().setPayWays({"3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->couponsBtn));
  ASSERT_TRUE(until([&] { return !server.exchangesFor("pay/getcoupons").empty(); }));
  app.advance(1);
  ASSERT_TRUE(presented(vc));
  UserCenterNeighbours::coverPayCenter()();
  app.advance(1);
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"取消充值", "1", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_FALSE(window->rootViewController()->presentedViewController());
}

// The picker belongs to the login it was opened under. Its list asked for that account; once the
// login has ended, by a logout or another account's login, the late answer adds no coupon and
// asking again sends nothing, naming neither account.
TEST_F(CouponPickerTest, ThePickerOfAnEndedLoginShowsAndAsksNothing) {
  world().addCoupon(kUser, coupon("c-5", "新人券", "6", "5", "0"));
  world().addCoupon("player02", coupon("c-6", "新人券", "6", "5", "0"));
  struct Road {
    const char* name;
    std::function<void()> go;
  } roads[] = {
      {"logout", [] { ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout"); }},
      {"another account's login", [] { ZQLoginSession::begin("player02", "sid-2"); }},
  };
  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    ZQLoginSession::begin(kUser, "sid-1");
    server.clearLog();
    auto gate = holdAnswers("pay/getcoupons");
    auto picker = std::dynamic_pointer_cast<ZQCouponsVC>(
        ui::Storyboard::storyboardWithName(ZQNewPayVC::kStoryboardName, bundle)->instantiateViewControllerWithIdentifier(
            ZQCouponsVC::kStoryboardIdentifier));
    ASSERT_TRUE(picker);
    picker->money = "6.00";
    picker->setLogin(ZQLoginSession::loggedInNow());
    window->rootViewController()->presentViewController(picker, false);
    ASSERT_TRUE(until([&] { return gate->arrived(); }));

    road.go();
    gate->open();
    ASSERT_TRUE(until([&] { return gate->settled() && idle(); }));
    app.advance(1);
    EXPECT_TRUE(picker->dataSource.empty());
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);

    picker->loadData();
    EXPECT_TRUE(picker->manager()->tasks().empty());
    app.pump();
    // (the server logs a request once it is answered)
    ASSERT_EQ(server.exchangesFor("pay/getcoupons").size(), 1u);
    EXPECT_EQ(server.lastExchange("pay/getcoupons").text("z"), kUser);
    picker->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

TEST_F(CouponPickerTest, ListsTheCouponsForTheOrderAmountAsCards) {
  world().addCoupon(kUser, coupon("c-5", "新人券", "6", "5", "0"));
  world().addCoupon(kUser, coupon("c-50", "大额券", "100", "50", "1001"));
  world().setPayWays({"3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  auto picker = openPicker(vc);
  ASSERT_TRUE(picker);
  auto asked = server.lastExchange("pay/getcoupons");
  EXPECT_EQ(asked.text("z"), kUser);
  EXPECT_EQ(asked.text("b"), "2002");
  EXPECT_EQ(asked.text("e"), "1001");
  EXPECT_EQ(asked.text("f"), "agent-plist");
  EXPECT_EQ(asked.text("mm"), "6.00");
  auto list = cards(picker);
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::vector<std::string>> shown;
  for (const auto& card : list)
    shown.push_back({text(card->nameL), text(card->couponsL), text(card->moneyL), text(card->timeL), text(card->showL),
                     card->btn.lock()->isEnabled() ? "choosable" : "not choosable"});
  EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{
                       {"新人券", "5元", "满6元可用", "有效期:2027-01-31", "通用券", "choosable"},
                       {"大额券", "50元", "满100元可用", "有效期:2027-01-31", "专用券", "not choosable"}}));
  // A coupon that cannot be used now does nothing when its button is tapped.
  EXPECT_FALSE(tapButton(list[1]->btn) && !presented(vc));
  ASSERT_TRUE(tapButton(list[0]->btn));
  app.advance(1);
  EXPECT_FALSE(presented(vc));
  EXPECT_EQ(title(vc->couponsBtn), "满6减5");
}

// A coupon id the server writes as a JSON number goes to the coin pay as the digits it wrote,
// never as another number that shares its double.
TEST_F(CouponPickerTest, ACouponIdWrittenAsANumberIsSentAsItsDigits) {
  for (const char* written : {"20240601123456789012", "12345678901234567890123", "1.10"}) {
    SCOPED_TRACE(written);
    ns::Dictionary card = coupon("", "券", "6", "1", "0");
    card.setObject(ns::JSONSerialization::JSONObjectWithData(std::string_view(written), ns::NSJSONReadingFragmentsAllowed),
                   "cid");
    world().clearCoupons(kUser);
    world().addCoupon(kUser, card);
    world().setPayWays({"3"});
    world().setCoins(kUser, 100);
    const std::size_t paid = server.exchangesFor("Ttbpaynew/ttbnew").size();
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(choose(vc, 0));
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", paid + 1));
    EXPECT_EQ(server.lastExchange("Ttbpaynew/ttbnew").text("cid"), written);
    app.advance(1);
    ASSERT_FALSE(ZQNewPayVC::openPayVC());
  }
}

// A coupon that names no id (none, null, or a number with no exact text) could not be named to the
// pay: its card cannot be chosen, and handed to the pay center anyway it changes nothing.
TEST_F(CouponPickerTest, ACouponThatNamesNoIdIsNeverApplied) {
  ns::Dictionary absent = coupon("", "券", "6", "1", "0");
  absent.removeObjectForKey("cid");
  ns::Dictionary null = coupon("", "券", "6", "1", "0");
  null.setObject(ns::Value::null(), "cid");
  world().addCoupon(kUser, absent);
  world().addCoupon(kUser, null);
  world().setPayWays({"3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  auto picker = openPicker(vc);
  ASSERT_TRUE(picker);
  auto list = cards(picker);
  ASSERT_EQ(list.size(), 2u);
  for (const auto& card : list) EXPECT_FALSE(card->btn.lock()->isEnabled());
  ns::Dictionary sharedDouble = coupon("", "券", "6", "1", "0");
  sharedDouble.setObject(20240601123456789012.0, "cid");  // the double 20240601123456790528 is too
  auto model = ZQCouponsModel::initWithDictionary(ns::Value(sharedDouble));
  EXPECT_EQ(model->cid, "");
  vc->applyCoupon(model);
  EXPECT_FALSE(vc->order().orderCouponId);
  EXPECT_EQ(vc->order().orderVoucherMoney.value_or("(none)"), "6.00");
  EXPECT_EQ(title(vc->couponsBtn), "选择优惠券");
}

struct CouponCase {
  const char* money;
  double discount;
  const char* way;
  std::vector<ns::Dictionary> coupons;
  std::vector<std::size_t> choices;
  const char* voucherMoney;
  const char* realMoney;
  const char* label;
};

class CouponAmountTest : public CouponPickerTest, public ::testing::WithParamInterface<CouponCase> {};

TEST_P(CouponAmountTest, AChosenCouponLowersTheAmountsFromTheOrderAmount) {
  const CouponCase& c = GetParam();
  for (const auto& entry : c.coupons) world().addCoupon(kUser, entry);
  world().setDiscount(c.discount);
  world().setPayWays({c.way});
  auto vc = open(c.money);
  ASSERT_TRUE(vc);
  for (std::size_t index : c.choices) ASSERT_TRUE(choose(vc, index));
  EXPECT_EQ(vc->order().orderVoucherMoney.value_or("(none)"), c.voucherMoney);
  EXPECT_EQ(vc->order().orderRealMoney.value_or("(none)"), c.realMoney);
  EXPECT_EQ(text(vc->realMoneyL), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, CouponAmountTest,
    ::testing::Values(// Worth more than the price: refused, the amounts stay.
                      CouponCase{"6", 0.95, "3", {coupon("c-10", "券", "6", "10", "0")}, {0}, "6", "5.7", "57平台币"},
                      CouponCase{"6", 0.95, "3", {coupon("c-6", "券", "6", "6", "0")}, {0}, "0", "0", "0平台币"},
                      CouponCase{"30", 0, "2", {coupon("c-5", "券", "30", "5", "0")}, {0}, "25", "25", "25元"},
                      CouponCase{"30", 0, "4", {coupon("c-5", "券", "30", "5", "0")}, {0}, "25", "25", "25元"},
                      CouponCase{"30",
                                 0.95,
                                 "1",
                                 {coupon("c-5", "券", "30", "5", "0"), coupon("c-10", "券", "20", "10", "0")},
                                 {0, 1},
                                 "20",
                                 "19",
                                 "19元"},
                      // Near the price, and values with more decimals than a cent: exact, then
                      // rounded down to the cent.
                      CouponCase{"6.00", 0.875, "2", {coupon("c-h", "券", "6", "0.005", "0")}, {0}, "5.99", "5.24", "5.24元"},
                      CouponCase{"6.00", 0.955, "3", {coupon("c-n", "券", "6", "5.99", "0")}, {0}, "0.01", "0", "0平台币"},
                      CouponCase{"6.00", 0, "4", {coupon("c-6", "券", "6", "6.000", "0")}, {0}, "0", "0", "0元"},
                      // As many digits as the decimals hold (38), and more that are only trailing
                      // zeros: the value as written.
                      CouponCase{"6.00", 0, "2", {coupon("c-38", "券", "6", "5.9999999999999999999999999999999999999", "0")},
                                 {0}, "0", "0", "0元"},
                      CouponCase{"6.00", 0, "2",
                                 {coupon("c-44", "券", "6", "1.0000000000000000000000000000000000000000000", "0")}, {0},
                                 "5", "5", "5元"}));

// A coupon is used only when its value is a number from 0 to the price: any other value is refused
// with a message, and the order is charged as if none had been chosen (6.00 at 0.95: 57 coins).
// A card reads its "av" as a flag and its "gid" as an id, wholly: " 1 " is usable, "1abc" is not,
// and "12abc" names no game.
TEST_F(CouponPickerTest, ACardReadsItsFlagAndItsGameWholly) {
  struct Case {
    const char* av;
    const char* gid;
    bool choosable;
    const char* kind;
  } cases[] = {{" 1 ", "0", true, "通用券"}, {"1abc", "0", false, "通用券"}, {"1", "12abc", true, "通用券"},
               {"1", " 12 ", true, "专用券"}};
  for (const auto& c : cases) {
    ns::Dictionary card = coupon(std::string("c-") + c.av + c.gid, "券", "6", "1", c.gid);
    card.setObject(c.av, "av");
    world().addCoupon(kUser, card);
  }
  world().setPayWays({"3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  auto picker = openPicker(vc);
  ASSERT_TRUE(picker);
  auto list = cards(picker);
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].av) + "/" + cases[i].gid);
    EXPECT_EQ(list[i]->btn.lock()->isEnabled(), cases[i].choosable);
    EXPECT_EQ(text(list[i]->showL), cases[i].kind);
  }
}

TEST_F(CouponPickerTest, ACouponWorthNoNumberFromZeroToThePriceIsRefused) {
  for (const char* value : {"-100", "-0.01", "6.01", "6.004", "6.0000001", "abc", "", "1e3",
                            // Just above the price, in 38 digits, and past what the decimals hold
                            // (39 and 43 digits), where rounding would make it the price itself.
                            "6.0000000000000000000000000000000000001", "6.00000000000000000000000000000000000001",
                            "6.000000000000000000000000000000000000000001",
                            // Below the smallest digit the decimals hold, where rounding makes it 0.
                            "1e-129"}) {
    SCOPED_TRACE(std::string("coupon value \"") + value + "\"");
    world().setCoins(kUser, 2000);
    world().addCoupon(kUser, coupon(std::string("c-") + value, "券", "6", value, "0"));
    world().setDiscount(0.95);
    world().setPayWays({"3"});
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(choose(vc, 0));
    const auto shown = toasts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(ZQNewPayVC::kBadCoupon)), shown.end());
    EXPECT_EQ(title(vc->couponsBtn), "选择优惠券");
    EXPECT_FALSE(vc->order().orderCouponId);
    EXPECT_EQ(text(vc->realMoneyL), "57平台币");
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
    auto paid = server.lastExchange("Ttbpaynew/ttbnew");
    EXPECT_EQ(paid.text("p"), "60");
    EXPECT_EQ(paid.text("b"), "57");
    app.advance(1);
    EXPECT_EQ(world().coins(kUser), 2000 - 57);
    world().clearCoupons(kUser);
    server.clearLog();
  }
}

TEST_F(CouponPickerTest, LaterOrdersCarryTheChosenCoupon) {
  world().addCoupon(kUser, coupon("c-2", "立减券", "6", "2", "0"));
  world().setDiscount(0.95);
  world().setPayWays({"3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(choose(vc, 0));
  EXPECT_EQ(text(vc->realMoneyL), "38平台币");
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  auto paid = server.lastExchange("Ttbpaynew/ttbnew");
  EXPECT_EQ(paid.text("cid"), "c-2");
  EXPECT_EQ(paid.text("p"), "60");
  EXPECT_EQ(paid.text("b"), "38");
  app.advance(1);
  // The coupon belongs to that order only: the next entry starts without one.
  enterNextOrder(outcome);
  app.advance(1);
  auto next = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(next);
  EXPECT_NE(next, vc);
  EXPECT_FALSE(next->order().orderCouponId);
}

TEST_F(CouponPickerTest, ARefusedListStaysEmptyAndClosesByItsButton) {
  server.setScript("pay/getcoupons", [](const UserCenterExchange&) {
    return UserCenterAnswer::coded(ns::Dictionary{{"code", "0"}, {"msg", "no"}});
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  auto picker = openPicker(vc);
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->dataSource.empty());
  EXPECT_TRUE(cards(picker).empty());
  auto close = automation::findViewWithText("关闭", picker->view());
  ASSERT_TRUE(close && automation::tap(close));
  app.advance(1);
  EXPECT_FALSE(presented(vc));
  EXPECT_EQ(title(vc->couponsBtn), "选择优惠券");
}

// A server listing thousands of coupons: the picker keeps the stated number of them, the first.
TEST_F(CouponPickerTest, AListOfThousandsKeepsTheStatedNumberOfCoupons) {
  server.setScript("pay/getcoupons", [](const UserCenterExchange&) {
    ns::Array list;
    for (int i = 0; i < 5000; ++i)
      list.addObject(ns::Value(coupon(std::to_string(i), "券" + std::to_string(i), "6", "1", "1")));
    return UserCenterAnswer::coded(ns::Dictionary{{"code", 1}, {"data", list}});
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  auto picker = openPicker(vc);
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->dataSource.size(), UserCenterReply::kMaxListEntries);
  EXPECT_EQ(picker->dataSource.front()->cid, "0");
  EXPECT_EQ(picker->dataSource.back()->cid, std::to_string(UserCenterReply::kMaxListEntries - 1));
}

}  // namespace
}  // namespace uctest

namespace uctest {
namespace {

TEST_F(CouponPickerTest, TheBoxLinkOpensTheBoxAppOrItsDownloadPageAndCloses) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    ui::EmulatedApps::shared().reset();
    auto box = installed ? ui::EmulatedApps::shared().install("box", {"kavoBox"}) : nullptr;
    auto vc = open();
    ASSERT_TRUE(vc);
    auto picker = openPicker(vc);
    ASSERT_TRUE(picker);
    auto link = automation::findViewWithText("去盒子领取更多优惠券", picker->view());
    ASSERT_TRUE(link && automation::tap(link));
    app.advance(1);
    EXPECT_FALSE(presented(vc));
    if (installed) {
      EXPECT_EQ(box->openedURLs(), std::vector<std::string>{"kavoBox://"});
    } else {
      EXPECT_EQ(testing::browserOpenedURLs(),
                std::vector<std::string>{UserCenterEndpoints::value(UserCenterEndpoint::BoxPage) + "?ag=agent-plist"});
    }
    vc->popAction();
    app.advance(1);
  }
}

}  // namespace
}  // namespace uctest
