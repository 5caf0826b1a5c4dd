// The host's emulated wallet app: the start-up file's "walletApp" key and the wallet's way back to
// the host with its result, on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/EmulatedWalletApp.h"
#include "app/GameHostConfig.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/road/APaySDK.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "support/platform/AppHarness.h"
#include "usercenter/account/session/ShareVale.h"

namespace {

// Parses JSON text into the ns::Value that GameHostConfig::fromValue takes.
ns::Value parse(const std::string& json) { return ns::JSONSerialization::JSONObjectWithData(std::string_view(json)); }

TEST(GameHostWalletAppConfig, ReadsTheWalletsAnswerAndRefusesBadOnes) {
  // A full walletApp object: status is kept as text and delay as seconds.
  auto config = GameHostConfig::fromValue(
      parse(R"({"page": "https://g.example/", "walletApp": {"status": "6001", "delay": 2.5}})"), "");
  ASSERT_TRUE(config && config->walletApp);
  EXPECT_EQ(config->walletApp->status, "6001");
  EXPECT_EQ(config->walletApp->delay, 2.5);
  // An empty object still makes a walletApp, with status "9000" and a delay of 1.
  auto defaults = GameHostConfig::fromValue(parse(R"({"page": "https://g.example/", "walletApp": {}})"), "");
  ASSERT_TRUE(defaults && defaults->walletApp);
  EXPECT_EQ(defaults->walletApp->status, "9000");
  EXPECT_EQ(defaults->walletApp->delay, 1);
  // notify accepts an https address. When notify is absent it stays empty, as the check on the
  // defaults below shows.
  auto notifying = GameHostConfig::fromValue(
      parse(R"({"page": "https://g.example/", "walletApp": {"notify": "https://127.0.0.1:8443/sdkapicoupon/APayapp/notify"}})"),
      "");
  ASSERT_TRUE(notifying && notifying->walletApp);
  EXPECT_EQ(notifying->walletApp->notify, std::optional<std::string>("https://127.0.0.1:8443/sdkapicoupon/APayapp/notify"));
  EXPECT_FALSE(defaults->walletApp->notify);
  // Without the key there is no walletApp at all.
  auto none = GameHostConfig::fromValue(parse(R"({"page": "https://g.example/"})"), "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->walletApp);

  // Each shape is refused with an error that names "walletApp": a bare string, a numeric status, a
  // status with more after it, a negative or non-numeric delay, an http notify and a numeric
  // notify.
  for (const char* json : {R"({"page": "https://g.example/", "walletApp": "9000"})",
                           R"({"page": "https://g.example/", "walletApp": {"status": 9000}})",
                           R"({"page": "https://g.example/", "walletApp": {"status": "9000;memo={x}"}})",
                           R"({"page": "https://g.example/", "walletApp": {"delay": -1}})",
                           R"({"page": "https://g.example/", "walletApp": {"delay": "soon"}})",
                           R"({"page": "https://g.example/", "walletApp": {"notify": "http://127.0.0.1/notify"}})",
                           R"({"page": "https://g.example/", "walletApp": {"notify": 1}})"}) {
    ns::ErrorRef error;
    EXPECT_FALSE(GameHostConfig::fromValue(parse(json), "", &error)) << json;
    ASSERT_TRUE(error) << json;
    EXPECT_NE(error->localizedDescription().find("\"walletApp\""), std::string::npos) << json;
  }
}

// Serves as the host's delegate. It records each URL the application opens back into it, as empty
// text for a null URL, and reports each one handled.
class RecordingDelegate : public ui::ApplicationDelegate {
 public:
  std::optional<bool> applicationOpenURLOptions(const ui::ApplicationRef&, const ns::URLRef& url,
                                                const ns::Dictionary&) override {
    opened.push_back(url ? url->absoluteString() : "");
    return true;
  }
  std::vector<std::string> opened;
};

TEST(EmulatedWalletApp, ReturnsToTheHostWithItsStatusAfterItsDelay) {
  // A success status and a cancel status take the same way back. Each round builds its own harness
  // and resets the shared state it touched.
  for (const char* status : {"9000", "6001"}) {
    SCOPED_TRACE(status);
    testing::AppHarness app;
    ui::Application::resetForTesting();
    ShareVale::distroyInstance();
    // The game ID set here is the suffix of the return scheme expected below.
    ShareVale::sharedInstance()->setGameID(ns::Value("1001"));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto application = ui::Application::sharedApplication();
    application->setDelegate(delegate);
    // A delay of 3 seconds, so the advances of 2.9 and 0.2 land on either side of it.
    auto wallet = EmulatedWalletApp::install(GameHostWalletApp{status, 3});

    ASSERT_TRUE(application->openURL(ns::URL::URLWithString("apaymatrixbwf0cml3://apayclient/?order")));
    app.advance(2.9);
    EXPECT_TRUE(delegate->opened.empty());
    // While the wallet holds the turn the host is not active. It becomes active again once the
    // return arrives.
    EXPECT_NE(application->applicationState(), ui::ApplicationState::Active);
    app.advance(0.2);
    ASSERT_EQ(delegate->opened.size(), 1u);
    EXPECT_EQ(delegate->opened[0], EmulatedWalletApp::returnURL("ZenqorAPayScheme1001", status));
    // rfind at position 0 works as a prefix check: the status appears percent-encoded inside
    // braces and is followed by a semicolon.
    EXPECT_EQ(delegate->opened[0].rfind("ZenqorAPayScheme1001://safepay/?resultStatus=%7B" + std::string(status) + "%7D;",
                                        0),
              0u);
    EXPECT_EQ(application->applicationState(), ui::ApplicationState::Active);
    // The emulated apps registry is shared, so it is emptied before the next status installs its
    // own wallet.
    ui::EmulatedApps::shared().reset();
    ShareVale::distroyInstance();
    ui::Application::resetForTesting();
  }
}

}  // namespace

namespace {

// Builds each return URL and reads it back the way the payment client does, expecting exactly the
// listed keys: 9000 carries a result besides its memo, and the others carry a memo only.
TEST(EmulatedWalletApp, ItsReturnReadsBackAsExactlyTheMemoAndResultItCarries) {
  struct Case {
    const char* status;
    ns::Dictionary parsed;
  } cases[] = {
      {"9000", ns::Dictionary{{"resultStatus", "9000"}, {"memo", "支付成功"}, {"result", "success=true"}}},
      {"6001", ns::Dictionary{{"resultStatus", "6001"}, {"memo", "用户中途取消"}}},
      {"4000", ns::Dictionary{{"resultStatus", "4000"}, {"memo", "支付未完成"}}},
  };
  for (const auto& c : cases) {
    auto url = ns::URL::URLWithString(EmulatedWalletApp::returnURL("ZenqorAPayScheme1001", c.status));
    // A return without a query would leave nothing to decode, so the case stops there.
    ASSERT_TRUE(url && url->query()) << c.status;
    // As the payment client reads a return: the decoded query under its result pattern.
    ns::Dictionary read = APaySDK::dictionaryFromRegular(NSStringAPEX::decode(*url->query()).value_or(""));
    EXPECT_TRUE(read.isEqual(c.parsed)) << c.status << " -> " << ns::Value(read).description();
  }
}

TEST(EmulatedWalletApp, FindsTheOrderNumberInThePaymentClientsLaunchURL) {
  // Builds a launch URL from a JSON payload whose dataString holds the order parameters. The
  // payload is put through NSStringAPEX::urlStrWithUnencode and placed after the query mark.
  auto launch = [](const std::string& order) {
    ns::Dictionary payload{{"dataString", order}, {"fromAppUrlScheme", "ZenqorAPayScheme1001"}, {"requestType", "SafePay"}};
    return std::string("apaymatrixbwf0cml3://apayclient/?") +
           NSStringAPEX::urlStrWithUnencode(ns::jsonString(payload, ns::NSJSONWritingPrettyPrinted));
  };
  EXPECT_EQ(EmulatedWalletApp::orderNumberOf(launch("app_id=1&out_trade_no=PO0007&total_amount=6&bizcontext=\"{}\"")),
            "PO0007");
  // Quotes around the value are dropped, so the result is T-9 without its quotes.
  EXPECT_EQ(EmulatedWalletApp::orderNumberOf(launch("partner=\"2088\"&out_trade_no=\"T-9\"&sign=\"x\"")), "T-9");
  // Only the exact key counts: my_out_trade_no does not match, so the result is empty.
  EXPECT_EQ(EmulatedWalletApp::orderNumberOf(launch("my_out_trade_no=X&total_amount=6")), "");
  // A query that is not JSON also gives empty text.
  EXPECT_EQ(EmulatedWalletApp::orderNumberOf("apaymatrixbwf0cml3://apayclient/?not-json"), "");
}

}  // namespace
