// Ids written as JSON numbers, end to end through the real pay centre: the login check's user,
// the game order's number, the coupon's id and the page's extendInfo travel on as the digits
// their writer wrote, however long, never as another number that shares their double.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "GameHostEndToEndFixture.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Button.h"
#include "support/platform/BuildPaths.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "usercenter/pay/net/NSObjectZQPayAPI.h"
#include "usercenter/pay/screens/ZQCouponsCell.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"

namespace {

using testing::GameServiceAnswer;
using testing::GameServiceServer;

constexpr const char* kUser = "zq_20001";

// One id as its writer puts it in JSON, and the text it is read as.
struct WrittenId {
  const char* name;
  const char* json;
  const char* text;
};

void PrintTo(const WrittenId& id, std::ostream* out) { *out << id.name; }

// JSON text of `value` with the text member "@ID@" written as `id` is.
std::string withId(const ns::Value& value, const std::string& id) {
  std::string text = ns::jsonString(value);
  const std::string mark = "\"@ID@\"";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + id.size()))
    text.replace(at, mark.size(), id);
  return text;
}

class WrittenIdsEndToEndTest : public hosttest::GameHostEndToEndTest,
                               public ::testing::WithParamInterface<WrittenId> {
 protected:
  void SetUp() override {
    GameHostEndToEndTest::SetUp();
    std::filesystem::copy(GAMEHOST_ZQSDK_BUNDLE, std::filesystem::path(app->bundleDirectory()) / "ZQSDK.bundle",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    launch();
  }
  void TearDown() override {
    if (auto open = ZQNewPayVC::openPayVC()) open->pause();
    GameHostEndToEndTest::TearDown();
  }

  // The servers write the id as a JSON number (or text) of the case wherever an id stands: the
  // login check's user, platform user, token and custom field, the order's number and server,
  // and the one coupon's id.
  void serversWrite(const std::string& id) {
    ns::Dictionary login = GameServiceServer::defaultLoginData().mutableCopy();
    for (const char* key : {"uid", "puid", "token"}) login.setObject("@ID@", key);
    login.setObject(ns::Dictionary{{"vip", "@ID@"}}, "custom");
    gameService.setAnswer("login", GameServiceAnswer::text(withId(ns::Dictionary{{"errno", 0}, {"data", login}}, id),
                                                           "application/json"));
    ns::Dictionary order{{"orderno", "@ID@"}, {"sid", "@ID@"}};
    gameService.setAnswer("order", GameServiceAnswer::text(withId(ns::Dictionary{{"errno", 0}, {"data", order}}, id),
                                                           "application/json"));
    ns::Dictionary coupon{{"cid", "@ID@"},       {"coupon_name", "新人券"}, {"pay_money", "6"},
                          {"coupon_money", "1"}, {"av_time", "2027-01-31"}, {"av", "1"}, {"gid", "0"}};
    const std::string coupons = withId(ns::Dictionary{{"code", "1"}, {"data", ns::Array{coupon}}}, id);
    userCenter.setScript("pay/getcoupons", [this, coupons](const uctest::UserCenterExchange&) {
      return uctest::UserCenterAnswer::raw(uctest::UserCenterServer::codedAnswerOfText(coupons, userCenter.keyTable()));
    });
    userCenter.payWorld().setPayWays({"3"});
    userCenter.payWorld().setCoins(kUser, 100);
  }

  // The page logs in and hears the outcome; its role reaches the server.
  ns::Value pageLogsIn() {
    const std::size_t seen = pageEvents().size();
    pageLogin();
    if (!app->pumpUntil([&] { return pageEvents().size() > seen; })) return ns::Value();
    send(R"({"action":"setRoleInfo","param":{"roleId":"r-7","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"12"}})");
    app->pumpUntil([&] { return gameService.requestCount("role") == 1; });
    return ns::JSONSerialization::JSONObjectWithData(std::string_view(newEvents(seen).front()));
  }

  // The page pays with the id as its extendInfo; the player takes the coupon and pays by coins.
  // The page's outcome of the pay, once the pay centre has gone.
  ns::Value pageMayPay(const std::string& id) {
    const std::size_t seen = pageEvents().size();
    send(R"({"action":"pay","param":{"productPrice":"6","productCount":"1","coinRate":"10","productName":"60元宝",)"
         R"("extendInfo":)" + id + "}}");
    // An order with no number ends before any pay centre.
    app->pumpUntil([&] { return automation::findViewWithText("立即支付") != nullptr || pageEvents().size() > seen; });
    if (auto vc = ZQNewPayVC::openPayVC()) {
      app->advance(1);
      app->pumpUntil([&] { return !vc->hud(); });
      auto couponButton = automation::findViewWithText("选择优惠券");
      if (couponButton && automation::tap(couponButton)) {
        app->advance(1);
        app->pumpUntil([&] { return !automation::findViews<ZQCouponsCell>().empty(); });
        app->advance(1);
        for (const auto& card : automation::findViews<ZQCouponsCell>())
          if (auto use = card->btn.lock()) automation::tap(use);
        app->advance(1);
      }
      auto payButton = automation::findViewWithText("立即支付");
      if (payButton) automation::tap(payButton);
    }
    app->pumpUntil([&] {
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
      return !ZQNewPayVC::openPayVC() && pageEvents().size() > seen;
    });
    const auto events = newEvents(seen);
    return events.empty() ? ns::Value() : ns::JSONSerialization::JSONObjectWithData(std::string_view(events.back()));
  }
};

}  // namespace

TEST_P(WrittenIdsEndToEndTest, EveryIdTravelsAsTheDigitsItsWriterWrote) {
  const WrittenId& c = GetParam();
  serversWrite(c.json);

  // The login check's user reaches the page, and every request for that user, as written.
  const ns::Value login = pageLogsIn();
  ASSERT_EQ(login["action"].str(), "3") << login.description();
  for (const char* key : {"userId", "platformUserId", "token"}) EXPECT_EQ(login["param"][key].str(), c.text) << key;
  EXPECT_EQ(ns::jsonString(login["param"]["extend"]), withId(ns::Dictionary{{"vip", "@ID@"}}, c.json));
  ASSERT_EQ(gameService.requestCount("role"), 1u);
  EXPECT_EQ(gameService.requests("role")[0].param("uid"), c.text);
  EXPECT_EQ(gameService.requests("role")[0].param("puid"), c.text);

  const ns::Value outcome = pageMayPay(c.json);
  // The game order names the user and the page's extendInfo as written.
  ASSERT_EQ(gameService.requestCount("order"), 1u);
  const auto order = gameService.requests("order")[0];
  EXPECT_EQ(order.param("uid"), c.text);
  EXPECT_EQ(order.param("extinfo"), c.text);
  // The coin pay names the game order and the coupon as the servers wrote them.
  const auto coinPays = userCenter.exchangesFor("Ttbpaynew/ttbnew");
  ASSERT_EQ(coinPays.size(), 1u);
  EXPECT_EQ(coinPays[0].text("y"), c.text);
  EXPECT_EQ(coinPays[0].text("cid"), c.text);
  EXPECT_EQ(userCenter.payWorld().coins(kUser), 50);
  // The page hears its pay paid, under the order and its own extendInfo as written.
  EXPECT_EQ(outcome["action"].str(), "7") << outcome.description();
  EXPECT_EQ(outcome["param"]["orderId"].str(), c.text);
  EXPECT_EQ(outcome["param"]["extendInfo"].str(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, WrittenIdsEndToEndTest,
    ::testing::Values(WrittenId{"twoTo53PlusOne", "9007199254740993", "9007199254740993"},
                      WrittenId{"twoTo64", "18446744073709551616", "18446744073709551616"},
                      WrittenId{"twentyDigits", "20240601123456789012", "20240601123456789012"},
                      WrittenId{"twentyThreeDigits", "12345678901234567890123", "12345678901234567890123"},
                      WrittenId{"oneTen", "1.10", "1.10"},
                      WrittenId{"oneEtwo", "1e2", "1e2"},
                      WrittenId{"asText", "\"20240601123456789012\"", "20240601123456789012"}),
    [](const ::testing::TestParamInfo<WrittenId>& info) { return std::string(info.param.name); });
