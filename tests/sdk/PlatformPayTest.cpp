#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EmulatedApps.h"

using namespace sdktest;
using testing::GameServiceAnswer;

namespace {

class PlatformPayTest : public PlatformPluginTest {
 protected:
  void logInWithRole() {
    logIn();
    plugin->setRoleInfo(validRole());
    requestsFor("role", 1);
    events.clear();
  }
  // The one alert showing, or null.
  static ui::AlertViewRef shownAlert() {
    auto alerts = ui::detail::visibleAlertViews();
    return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertView>(alerts.back());
  }
  // Pays and waits for the order's answer to be read.
  void payAndWait(const ns::Dictionary& pay, const std::function<bool()>& done) {
    plugin->doPay(pay);
    EXPECT_TRUE(app->pumpUntil(done));
    settle();
  }
};

ns::Dictionary validPay() {
  return ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"},
                        {"productType", "0"},  {"coinName", "元宝"},  {"extendInfo", "cp-1"}};
}

}  // namespace

TEST_F(PlatformPayTest, InvalidRequestsReportTheLastFailingCheckAndPostNothing) {
  struct Case {
    const char* name;
    bool loggedIn;
    std::optional<ns::Dictionary> pay;
    std::vector<std::pair<const char*, ns::Value>> changes;
    const char* message;
  };
  std::vector<Case> cases = {
      {"no dictionary", true, std::nullopt, {}, "支付信息中coinRate必须大于0"},
      {"not logged in", false, validPay(), {}, "角色信息为空，未调用setRoleInfo?"},
      {"price 0", true, validPay(), {{"productPrice", "0"}}, "支付信息中productPrice必须大于0"},
      {"price not a number", true, validPay(), {{"productPrice", "abc"}}, "支付信息中productPrice必须大于0"},
      {"count 0", true, validPay(), {{"productCount", ns::Value()}}, "支付信息中productCount必须大于0"},
      {"negative count", true, validPay(), {{"productCount", "-2"}}, "支付信息中productCount必须大于0"},
      {"negative rate", true, validPay(), {{"coinRate", "-1"}}, "支付信息中coinRate必须大于0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->clearTempData();
    if (c.loggedIn) logInWithRole();
    events.clear();
    std::optional<ns::Dictionary> pay;
    if (c.pay) {
      pay = c.pay->mutableCopy();
      for (const auto& [key, value] : c.changes) pay->setValue(value, key);
    }
    plugin->doPay(pay);
    ASSERT_TRUE(plugin->payInfo);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
    EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"code", "21"}, {"message", c.message}})))
        << events[0].result.description();
    settle();
    EXPECT_EQ(server.requestCount("order"), 0u);
  }
}

TEST_F(PlatformPayTest, DefaultsFillTheProductAndTheOrderCarriesItsFields) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, ns::Value>> changes;
    const char* productId;
    const char* productName;
    std::optional<std::string> coinName;
    const char* amount;
  };
  std::vector<Case> cases = {
      {"coins", {{"productCount", "2"}}, "demo_0_12", "120元宝", "元宝", "12.00"},
      {"coins without a coin name", {{"productCount", "2"}, {"coinName", ns::Value()}}, "demo_0_12", "120(null)",
       std::nullopt, "12.00"},
      {"month card", {{"productType", "1"}, {"productPrice", "30"}}, "demo_1_30", "30元月卡", "月卡", "30.00"},
      {"lifetime card", {{"productType", "5"}, {"productPrice", "98"}}, "demo_5_98", "98元终身卡", "终身卡", "98.00"},
      {"welfare", {{"productType", "7"}}, "demo_7_6", "福利", "福利", "6.00"},
      {"welfare last", {{"productType", "11"}}, "demo_11_6", "福利", "福利", "6.00"},
      {"game coins", {{"productType", "12"}}, "demo_12_6", "游戏币", "游戏币", "6.00"},
      {"truncated total", {{"productPrice", "0.99"}, {"productCount", "3"}}, "demo_0_2", "29元宝", "元宝", "2.97"},
  };
  logInWithRole();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    auto pay = validPay();
    for (const auto& [key, value] : c.changes) pay.setValue(value, key);
    payAndWait(pay, [&] { return !plugin->orders.empty(); });
    plugin->orders.clear();
    ASSERT_TRUE(plugin->payInfo);
    EXPECT_EQ(plugin->payInfo->productId.value_or(""), c.productId);
    EXPECT_EQ(plugin->payInfo->productName.value_or(""), c.productName);
    EXPECT_EQ(plugin->payInfo->productDesc.value_or(""), std::string("购买") + c.productName);
    EXPECT_EQ(plugin->payInfo->coinName, c.coinName);
    auto orders = server.requests("order");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].param("amount"), c.amount);
    EXPECT_FALSE(orders[0].hasParam("productId"));
  }
  // The game's own names are kept; the order's fields come from the user, role and request.
  server.clearLog();
  auto pay = validPay();
  pay.setObject("p-1", "productId");
  pay.setObject("钻石", "productName");
  pay.setObject("s9", "zoneId");
  payAndWait(pay, [&] { return !plugin->orders.empty(); });
  EXPECT_EQ(plugin->payInfo->productId.value_or(""), "p-1");
  EXPECT_EQ(plugin->payInfo->productDesc.value_or(""), "购买钻石");
  auto r = server.requests("order").at(0);
  std::vector<std::pair<const char*, std::string>> expected = {
      {"uid", "10001"}, {"roleid", "r-7"}, {"rolename", "阿青"}, {"level", "12"}, {"psname", "一区"},
      {"psid", "s9"},   {"amount", "6.00"}, {"extinfo", "cp-1"}, {"paytype", "0"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(r.param(key), value) << key;
  // An empty zone in the request gives the role's.
  pay.setObject("", "zoneId");
  plugin->doPay(pay);
  EXPECT_EQ(plugin->getCreatePayOrderParams().objectForKey("psid").str(), "s1");
  ASSERT_TRUE(app->pumpUntil([&] { return plugin->orders.size() == 2; }));
  EXPECT_EQ(plugin->orders.back()->orderId().value_or(""), "GS202601010001");
}

TEST_F(PlatformPayTest, WebPayAddressesOpenInsteadOfThePayCentre) {
  logInWithRole();
  server.setAnswer("order", GameServiceAnswer::envelope(
                                0, "", ns::Dictionary{{"orderno", "o-1"},
                                                      {"sdk", ns::Dictionary{{"wpu", "https://pay.example/x"},
                                                                             {"uow", "1"}}}}));
  auto browser = ui::EmulatedApps::shared().browser();
  payAndWait(validPay(), [&] { return !browser->openedURLs().empty(); });
  EXPECT_EQ(browser->openedURLs(), std::vector<std::string>{"https://pay.example/x"});
  EXPECT_TRUE(plugin->orders.empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(PlatformPayTest, RefusedOrdersReportAfterTheAlertCloses) {
  struct Case {
    const char* name;
    GameServiceAnswer answer;
    const char* title;
    const char* message;
    const char* button;
    const char* code;
    const char* reported;
  };
  std::vector<Case> cases = {
      {"top-up closed", GameServiceAnswer(ns::Dictionary{{"errno", 30010}, {"title", "公告"}}), "公告", "",
       "继续游戏", "30010", "充值关闭"},
      {"top-up closed with text", GameServiceAnswer::envelope(30010, "维护中"), "", "维护中", "继续游戏", "30010",
       "维护中"},
      {"other refusal", GameServiceAnswer::envelope(500, "库存不足"), "", "库存不足", "确定", "500", "库存不足"},
      {"not JSON", GameServiceAnswer::text("<html>oops</html>"), "提示", nullptr, "确定", nullptr, nullptr},
  };
  logInWithRole();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.queueAnswer("order", c.answer);
    events.clear();
    payAndWait(validPay(), [&] { return shownAlert() != nullptr; });
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), c.title);
    if (c.message) { EXPECT_EQ(alert->message(), c.message); }
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{c.button});
    EXPECT_TRUE(events.empty());
    std::string shownMessage = alert->message();
    alert->pressButtonAtIndex(0);
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
    if (c.code) {
      EXPECT_EQ(events[0].result["code"].str(), c.code);
      EXPECT_EQ(events[0].result["message"].str(), c.reported);
    } else {
      EXPECT_EQ(events[0].result["message"].str(), shownMessage);
    }
    EXPECT_TRUE(plugin->orders.empty());
  }
}

TEST_F(PlatformPayTest, AnOrderWithoutNumberOrAddressIsAPayFailure) {
  logInWithRole();
  server.setAnswer("order", GameServiceAnswer::envelope(0, "ok"));
  payAndWait(validPay(), [&] { return !events.empty(); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}})));
  EXPECT_TRUE(plugin->orders.empty());
}
