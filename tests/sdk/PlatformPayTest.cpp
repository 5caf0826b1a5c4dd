/*
 * Tests the platform plugin's pay path against an emulated game-service server and the fixture's
 * event log. A pay request is first checked and refused with code 21 before any order is posted. A
 * request that passes gets default product fields and is posted as an order, whose answer either
 * hands the order to the pay centre, opens a web pay address, or shows an alert; that alert
 * reports one pay failure only after it is pressed. The cases cover money limits counted in whole
 * cents, strict reading of numeric texts and of the server's errno, and an answer that drips in
 * until its deadline. The helpers clear the server log, `plugin->orders` and `events` before each
 * case, and end any pay left under way, so each case starts clean.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/net/URLError.h"
#include "platform/ui/AlertView.h"
#include "sdk/SPayAmount.h"
#include "platform/ui/EmulatedApps.h"

using namespace sdktest;
using testing::GameServiceAnswer;

namespace {

// Extends the shared plugin fixture, which provides `plugin`, `server`, `app`, `events` and
// `settle`.
class PlatformPayTest : public PlatformPluginTest {
 protected:
  void logInWithRole() {
    logIn();
    plugin->setRoleInfo(validRole());
    requestsFor("role", 1);
    // Sign-in and role events are dropped so each test sees only what its pays report.
    events.clear();
  }
  // The one alert showing, or null.
  static ui::AlertViewRef shownAlert() {
    auto alerts = ui::detail::visibleAlertViews();
    // The last visible view is the newest alert; the cast yields null when that view is not an
    // `AlertView`.
    return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertView>(alerts.back());
  }
  // Pays and waits for the order's answer to be read.
  void payAndWait(const ns::Dictionary& pay, const std::function<bool()>& done) {
    // A pay left under way by the previous case is ended first, so this pay is not turned away as
    // a second one.
    endTakenPay();
    plugin->doPay(pay);
    // `EXPECT` rather than `ASSERT`, so the caller's own checks still run and show what arrived.
    EXPECT_TRUE(app->pumpUntil(done));
    settle();
  }
  // The binding took the last order: its pay ends (paid), and the page's event of it is not kept,
  // so the next pay is made.
  void endTakenPay() {
    // Nothing to end when no pay is under way, so the event log is left as it is.
    if (!plugin->isPaying()) return;
    const std::size_t before = events.size();
    plugin->endPay(plugin->payUnderWay(), nullptr);
    // Drops only the events the forced end added, keeping any the case already recorded.
    events.resize(before);
  }
  // The pay just made was refused with `message` (code 21) and no order was asked for.
  void expectRefusedBeforeAnyOrder(const std::string& message) {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
    // (beside them, the page's own name of the pay when it sent one; no order number, as none was made)
    EXPECT_EQ(events[0].result["code"].str(), "21") << events[0].result.description();
    EXPECT_EQ(events[0].result["message"].str(), message);
    // No order number exists, because the refusal comes before any order is asked for.
    EXPECT_TRUE(events[0].result["orderId"].isNil());
    // Settling first makes sure no order request goes out late.
    settle();
    EXPECT_EQ(server.requestCount("order"), 0u);
  }
  // Sends one pay from a clean log: refused before any order with the refusal, or ordered at the
  // amount with no event yet.
  void payExpecting(const ns::Dictionary& pay, const char* refusal, const char* amount) {
    endTakenPay();
    server.clearLog();
    plugin->orders.clear();
    events.clear();
    plugin->doPay(pay);
    // A refusal is checked and the case stops there; otherwise the order must be posted with no
    // event reported yet.
    if (refusal) return expectRefusedBeforeAnyOrder(refusal);
    ASSERT_TRUE(app->pumpUntil([&] { return !plugin->orders.empty(); }));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(server.requests("order").at(0).param("amount"), amount);
  }
};

// Price 6, count 1 and rate 10 give an order amount of "6.00"; `extendInfo` "cp-1" is echoed back
// in failure results.
ns::Dictionary validPay() {
  return ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"},
                        {"productType", "0"},  {"coinName", "元宝"},  {"extendInfo", "cp-1"}};
}

}  // namespace

// Each case is refused with code 21 and no order. When several checks fail, the message is from
// the last one: with no dictionary at all, the rate's message is reported.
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
      // JSON true is no price of 1.00, nor a count or rate of 1.
      {"price true", true, validPay(), {{"productPrice", true}}, "支付信息中productPrice必须大于0"},
      {"count true", true, validPay(), {{"productCount", true}}, "支付信息中productCount必须大于0"},
      {"rate true", true, validPay(), {{"coinRate", true}}, "支付信息中coinRate必须大于0"},
      {"count 0", true, validPay(), {{"productCount", ns::Value()}}, "支付信息中productCount必须大于0"},
      {"negative count", true, validPay(), {{"productCount", "-2"}}, "支付信息中productCount必须大于0"},
      {"negative rate", true, validPay(), {{"coinRate", "-1"}}, "支付信息中coinRate必须大于0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts signed out with no held pay data, and signs in only when the case needs a
    // role.
    plugin->switchLogin();
    plugin->clearTempData();
    if (c.loggedIn) logInWithRole();
    events.clear();
    std::optional<ns::Dictionary> pay;
    if (c.pay) {
      // The change is made on a copy, so the case's dictionary stays as listed.
      pay = c.pay->mutableCopy();
      for (const auto& [key, value] : c.changes) pay->setValue(value, key);
    }
    plugin->doPay(pay);
    // The refused request is still kept as `payInfo`.
    ASSERT_TRUE(plugin->payInfo);
    expectRefusedBeforeAnyOrder(c.message);
  }
}

// Defaults are built from the app's short name, the type and the total. For example, price 6,
// count 2 and rate 10 give a total of 12, id "demo_0_12" and a name of 120 coins. Price 0.99 × 3
// gives 2.97, which becomes id "demo_0_2" and 29 coins (29.7 with its fraction dropped). Card and
// welfare types take a fixed kind name in place of the coin name.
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
    // The description is always the fixed prefix followed by the product name.
    EXPECT_EQ(plugin->payInfo->productDesc.value_or(""), std::string("购买") + c.productName);
    EXPECT_EQ(plugin->payInfo->coinName, c.coinName);
    auto orders = server.requests("order");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].param("amount"), c.amount);
    // The product id is kept on `payInfo` but never sent with the order.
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
  endTakenPay();
  plugin->doPay(pay);
  EXPECT_EQ(plugin->getCreatePayOrderParams().objectForKey("psid").str(), "s1");
  ASSERT_TRUE(app->pumpUntil([&] { return plugin->orders.size() == 2; }));
  // This order number comes from the server's default answer.
  EXPECT_EQ(plugin->orders.back()->orderId().value_or(""), "GS202601010001");
}

TEST_F(PlatformPayTest, WebPayAddressesOpenInsteadOfThePayCentre) {
  logInWithRole();
  // An answer carrying an `sdk.wpu` address is opened in the browser instead of being passed on as
  // an order.
  server.setAnswer("order", GameServiceAnswer::envelope(
                                0, "", ns::Dictionary{{"orderno", "o-1"},
                                                      {"sdk", ns::Dictionary{{"wpu", "https://pay.example/x"},
                                                                             {"uow", "1"}}}}));
  auto browser = ui::EmulatedApps::shared().browser();
  payAndWait(validPay(), [&] { return !browser->openedURLs().empty(); });
  EXPECT_EQ(browser->openedURLs(), std::vector<std::string>{"https://pay.example/x"});
  EXPECT_TRUE(plugin->orders.empty());
  // Opening the page reports nothing and leaves no order behind.
  EXPECT_TRUE(events.empty());
}

// Every refused order shows an alert first; the failure event appears only after its button is
// pressed. A 30010 answer with no text still reports the top-up-closed text, while an answer that
// is not JSON shows the platform's error and reports it as transport fields.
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
    // The message is not checked for an unreadable answer, since it is the platform's own error
    // text.
    if (c.message) { EXPECT_EQ(alert->message(), c.message); }
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{c.button});
    EXPECT_TRUE(events.empty());
    std::string shownMessage = alert->message();
    alert->pressButtonAtIndex(0);
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
    if (c.code) {
      // The plain pay failure; the server's own code and text beside it.
      EXPECT_EQ(events[0].result["code"].str(), "21");
      EXPECT_EQ(events[0].result["message"].str(), "支付失败");
      EXPECT_EQ(events[0].result["serverCode"].str(), c.code);
      EXPECT_EQ(events[0].result["serverMessage"].str(), c.reported);
    } else {
      // An unreadable answer: the plain pay failure, the platform's error that was shown beside it.
      EXPECT_EQ(events[0].result["code"].str(), "21");
      EXPECT_EQ(events[0].result["message"].str(), "支付失败");
      EXPECT_FALSE(events[0].result["transportCode"].str().empty());
      // The reported transport message is exactly the text the alert showed.
      EXPECT_EQ(events[0].result["transportMessage"].str(), shownMessage);
    }
    EXPECT_TRUE(plugin->orders.empty());
  }
}

// An errno of 0 with neither an order number nor a web address shows no alert; it reports a
// failure whose result holds exactly these three keys.
TEST_F(PlatformPayTest, AnOrderWithoutNumberOrAddressIsAPayFailure) {
  logInWithRole();
  server.setAnswer("order", GameServiceAnswer::envelope(0, "ok"));
  payAndWait(validPay(), [&] { return !events.empty(); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].result.isEqual(
      ns::Value(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}, {"extendInfo", "cp-1"}})));
  EXPECT_TRUE(plugin->orders.empty());
}

// Totals are counted in whole cents, and one order may be at most 1000000.00. So 0.01 × 99999999
// gives 999999.99, while 600 × 1667 = 1000200 is refused. A price below one cent, such as 0.005,
// counts as no price rather than being rounded up. Texts longer than `kMaxProductTextLength` are
// refused, and texts of exactly that length pass.
TEST_F(PlatformPayTest, MoneyOutOfRangeIsRefusedBeforeAnyOrder) {
  const std::string longText(kMaxProductTextLength + 1, 'x');
  const std::string longestText(kMaxProductTextLength, 'x');
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, ns::Value>> changes;
    const char* refusal;  // null: the order is made for `amount`
    const char* amount;
  };
  const char* tooMuch = "支付金额超出单笔上限";
  const char* noPrice = "支付信息中productPrice必须大于0";
  std::vector<Case> cases = {
      {"price 1e20", {{"productPrice", "1e20"}}, tooMuch, nullptr},
      {"count beyond 64 bits", {{"productCount", "99999999999999999999"}}, tooMuch, nullptr},
      {"price beyond a float", {{"productPrice", "1e39"}}, tooMuch, nullptr},
      {"price beyond a double", {{"productPrice", "1e309"}}, tooMuch, nullptr},
      {"infinite number", {{"productPrice", ns::Value(std::numeric_limits<double>::infinity())}}, tooMuch, nullptr},
      {"number beyond a float", {{"productPrice", ns::Value(1e39)}}, tooMuch, nullptr},
      {"inf", {{"productPrice", "inf"}}, noPrice, nullptr},
      {"nan", {{"productPrice", "nan"}}, noPrice, nullptr},
      {"not-a-number number", {{"productPrice", ns::Value(std::numeric_limits<double>::quiet_NaN())}}, noPrice,
       nullptr},
      {"tenth of a cent", {{"productPrice", "0.001"}}, noPrice, nullptr},
      {"half a cent", {{"productPrice", "0.005"}}, noPrice, nullptr},
      {"negative", {{"productPrice", "-1"}}, noPrice, nullptr},
      {"one cent over the limit", {{"productPrice", "1000000.01"}}, tooMuch, nullptr},
      {"count past the limit", {{"productPrice", "600.00"}, {"productCount", "1667"}}, tooMuch, nullptr},
      {"coins beyond 64 bits", {{"coinRate", "9223372036854775807"}}, "支付信息中coinRate超出范围", nullptr},
      {"long name", {{"productName", longText}}, "支付信息中productName过长", nullptr},
      {"long description", {{"productDesc", longText}}, "支付信息中productDesc过长", nullptr},
      {"long coin name", {{"coinName", longText}}, "支付信息中coinName过长", nullptr},
      {"6.00", {{"productPrice", "6.00"}}, nullptr, "6.00"},
      {"600.00", {{"productPrice", "600.00"}}, nullptr, "600.00"},
      {"the limit", {{"productPrice", "1000000"}}, nullptr, "1000000.00"},
      {"a cent below the limit", {{"productPrice", "999999.99"}}, nullptr, "999999.99"},
      {"cents add up exactly", {{"productPrice", "0.01"}, {"productCount", "99999999"}}, nullptr, "999999.99"},
      {"cents of a float number", {{"productPrice", ns::Value(0.99f)}, {"productCount", "3"}}, nullptr, "2.97"},
      {"longest texts", {{"productName", longestText}, {"productDesc", longestText}}, nullptr, "6.00"},
  };
  logInWithRole();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pay = validPay();
    for (const auto& [key, value] : c.changes) pay.setValue(value, key);
    ASSERT_NO_FATAL_FAILURE(payExpecting(pay, c.refusal, c.amount));
    if (c.refusal) continue;
    ASSERT_TRUE(plugin->orders[0]->payInfo());
    // `SCentsText` formats the pay's total cents exactly as the order's amount text.
    EXPECT_EQ(SCentsText(plugin->orders[0]->payInfo()->totalCents().value_or(0)), c.amount);
  }
}

namespace {

// An order answer that sends its length and then one byte at a time, as long as the client reads.
void dripOrderAnswers(testing::GameServiceServer& server) {
  // The body is padded with 400 spaces, so at 10 ms per byte it keeps arriving well past any short
  // wait.
  std::string body = R"({"errno":0,"errmsg":"ok","data":{"orderno":"GS-DRIP"}})";
  body.append(400, ' ');
  server.loopback().on("POST", "/gs/demo/order/dadodev", [body](const testing::LoopbackRequest&,
                                                                 testing::LoopbackResponse& response) {
    response.contentType = "application/json";
    response.streamLength = static_cast<std::int64_t>(body.size());
    // The counter is shared, so it survives the stream lambda being copied and keeps counting
    // across calls.
    auto sent = std::make_shared<std::size_t>(0);
    response.stream = [body, sent]() -> ns::Bytes {
      // An empty chunk ends the stream once every byte has been sent.
      if (*sent >= body.size()) return {};
      // Only the first byte is sent without a pause.
      if (*sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return ns::Bytes{static_cast<std::uint8_t>(body[(*sent)++])};
    };
  });
}

}  // namespace

// An answer that keeps arriving never hits the between-bytes time-out, so only the overall
// deadline ends it. The test checks that it does end there, with one alert and, after the press,
// one timed-out failure.
TEST_F(PlatformPayTest, AnOrderAnswerThatDripsEndsInOneFailureAtItsDeadline) {
  logInWithRole();
  dripOrderAnswers(server);
  plugin->doPay(validPay());
  auto received = [&]() -> std::size_t {
    auto pay = plugin->payUnderWay();
    // Zero while there is no pay under way, no order handler, or no request yet.
    auto request = pay && pay->orderHandler() ? pay->orderHandler()->request() : nullptr;
    return request ? request->receiveData().size() : 0;
  };
  ASSERT_TRUE(app->pumpUntil([&] { return received() > 0; }));
  // Every step stays within the time-out between bytes, because a byte came in just before it.
  const double step = SRequest::kDefaultTimeoutInterval * 2 / 3;
  double waited = 0;
  // The loop may run one step past the deadline, so that a missing end still fails the test rather
  // than looping forever.
  for (; waited <= ns::URLRequest::kServiceAnswerDeadline + step; waited += step) {
    std::size_t before = received();
    // The loading thread ends the answer at its deadline; the failure reaches the run loop after.
    ASSERT_TRUE(app->pumpUntil([&] { return received() > before || shownAlert(); }));
    if (shownAlert()) break;
    app->advance(step);
    settle();
  }
  EXPECT_GE(waited, ns::URLRequest::kServiceAnswerDeadline) << "the answer ended before its deadline";
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_TRUE(events.empty());
  alert->pressButtonAtIndex(0);
  settle();
  // A further full deadline of time must not bring a second failure.
  app->advance(ns::URLRequest::kServiceAnswerDeadline);
  settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
  EXPECT_EQ(events[0].result["code"].str(), "21");
  EXPECT_EQ(events[0].result["transportCode"].str(), std::to_string(ns::NSURLErrorTimedOut));
  EXPECT_TRUE(plugin->orders.empty());
}

// A price, count or rate is read only when the whole text is the number (blanks around it aside):
// a text with more after the number is no value, so a "6,000" item is never sold at 6.00.
TEST_F(PlatformPayTest, PriceCountAndRateTextsThatAreNotWhollyANumberAreRefusedBeforeAnyOrder) {
  const char* noPrice = "支付信息中productPrice必须大于0";
  const char* noCount = "支付信息中productCount必须大于0";
  const char* noRate = "支付信息中coinRate必须大于0";
  struct Case {
    const char* key;
    ns::Value value;
    const char* refusal;  // null: the order is made for `amount`
    const char* amount;
  };
  std::vector<Case> cases = {
      {"productPrice", ns::Value("6,000"), noPrice, nullptr},
      {"productPrice", ns::Value("6abc"), noPrice, nullptr},
      {"productPrice", ns::Value("6 7"), noPrice, nullptr},
      {"productPrice", ns::Value("6.00元"), noPrice, nullptr},
      {"productPrice", ns::Value("1e3x"), noPrice, nullptr},
      {"productPrice", ns::Value(""), noPrice, nullptr},
      {"productCount", ns::Value("1.5"), noCount, nullptr},
      {"productCount", ns::Value("2abc"), noCount, nullptr},
      {"productCount", ns::Value("6,000"), noCount, nullptr},
      {"productCount", ns::Value("1e3"), noCount, nullptr},
      {"productCount", ns::Value("2.0"), noCount, nullptr},
      {"productCount", ns::Value(1.5), noCount, nullptr},
      {"coinRate", ns::Value("10abc"), noRate, nullptr},
      {"coinRate", ns::Value("1.5"), noRate, nullptr},
      {"coinRate", ns::Value("10,0"), noRate, nullptr},
      // Blanks around the number are no part of it.
      {"productPrice", ns::Value(" 6.50\t"), nullptr, "6.50"},
      {"productCount", ns::Value(" 2 "), nullptr, "12.00"},
      {"productCount", ns::Value(2.0), nullptr, "12.00"},
      {"coinRate", ns::Value(" 10\n"), nullptr, "6.00"},
  };
  logInWithRole();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.description());
    auto pay = validPay();
    pay.setValue(c.value, c.key);
    ASSERT_NO_FATAL_FAILURE(payExpecting(pay, c.refusal, c.amount));
  }
}

// Only an errno that is wholly 0 makes the order: any other form of it is the server's refusal,
// shown in its alert and reported as a pay failure, and no pay centre takes the order.
TEST_F(PlatformPayTest, OnlyAnOrderWhoseErrnoIsWhollyZeroIsMade) {
  struct Case {
    const char* errnoJson;
    bool made;
  };
  const Case cases[] = {
      {"0", true},         {"\"0\"", true},    {"\" 0 \"", true},   {"\"E1001\"", false}, {"\"失败\"", false},
      {"\"0x1f\"", false}, {"\"\"", false},    {"\"1e5\"", false},  {"\"1.5\"", false},   {"\"0abc\"", false},
      {"1.9", false},      {"0.0", false},     {"true", false},     {"false", false},     {"null", false},
      {"\"00\"", false},   {"\"+0\"", false},  {"\"-0\"", false},
  };
  logInWithRole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnoJson);
    plugin->orders.clear();
    events.clear();
    server.queueAnswer("order", GameServiceAnswer::text(std::string("{\"errno\":") + c.errnoJson +
                                                            R"(,"errmsg":"下单失败","data":{"orderno":"GS-7"}})",
                                                        "application/json"));
    // The wait ends on whichever comes first: an alert for a refusal or an order for a made pay.
    payAndWait(validPay(), [&] { return shownAlert() != nullptr || !plugin->orders.empty(); });
    if (c.made) {
      EXPECT_FALSE(shownAlert());
      ASSERT_EQ(plugin->orders.size(), 1u);
      EXPECT_EQ(plugin->orders[0]->orderId().value_or(""), "GS-7");
      EXPECT_TRUE(events.empty());
      continue;
    }
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "下单失败");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
    alert->pressButtonAtIndex(0);
    settle();
    EXPECT_TRUE(plugin->orders.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
    // The refused pay is no longer under way, so the next case can pay.
    EXPECT_FALSE(plugin->isPaying());
  }
}

// Every press on an alert of the game order ends the pay in the one pay failure, whatever form
// the server's errno takes: the top-up-closed alert ("继续游戏", its own text) only for 30010
// written wholly, the server's code beside the failure only when it is one, and an answer that
// cannot be read the same with the platform's error.
TEST_F(PlatformPayTest, EveryPressOnAnOrderAlertEndsThePayInOneFailure) {
  struct Case {
    const char* errnoJson;
    const char* button;
    const char* serverCode;  // nullptr: an order whose answer cannot be read
    const char* serverMessage;
  };
  const Case cases[] = {
      {"30010", "继续游戏", "30010", "充值关闭"}, {"\"30010\"", "继续游戏", "30010", "充值关闭"},
      {"\" 30010 \"", "继续游戏", "30010", "充值关闭"}, {"30010.0", "确定", "-1", ""},
      {"\"30010abc\"", "确定", "-1", ""},   {"\"3e4\"", "确定", "-1", ""},
      {"500", "确定", "500", ""},           {"\"500\"", "确定", "500", ""},
      {"\"\"", "确定", "-1", ""},           {"true", "确定", "-1", ""},
      {"null", "确定", "-1", ""},           {"1", "确定", "1", ""},
      {"\"1.5\"", "确定", "-1", ""},        {"21", "确定", "21", ""},
      {nullptr, "确定", nullptr, nullptr},
  };
  logInWithRole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnoJson ? c.errnoJson : "no JSON");
    plugin->orders.clear();
    events.clear();
    server.queueAnswer("order", c.errnoJson ? GameServiceAnswer::text(std::string("{\"errno\":") + c.errnoJson +
                                                                          R"(,"data":{"orderno":"GS-7"}})",
                                                                      "application/json")
                                            : GameServiceAnswer::text("<html>oops</html>"));
    // Also stops on an event, so a failure reported without any alert fails the assertion below
    // instead of timing out.
    payAndWait(validPay(), [&] { return shownAlert() != nullptr || !events.empty(); });
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{c.button});
    EXPECT_TRUE(events.empty());
    alert->pressButtonAtIndex(0);
    settle();
    // The press closes the alert, leaving none behind for the next case.
    EXPECT_FALSE(shownAlert());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodePayFailure);
    EXPECT_EQ(events[0].result["code"].str(), "21");
    EXPECT_EQ(events[0].result["extendInfo"].str(), "cp-1");
    if (c.serverCode) {
      EXPECT_EQ(events[0].result["serverCode"].str(), c.serverCode);
      EXPECT_EQ(events[0].result["serverMessage"].str(), c.serverMessage);
    } else {
      EXPECT_FALSE(events[0].result["transportCode"].str().empty());
    }
    EXPECT_TRUE(plugin->orders.empty());
    EXPECT_FALSE(plugin->isPaying());
  }
}
