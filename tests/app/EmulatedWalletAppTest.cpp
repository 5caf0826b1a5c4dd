// The host's emulated wallet app: the start-up file's "walletApp" key and the wallet's way back to
// the host with its result, on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/EmulatedWalletApp.h"
#include "app/GameHostConfig.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/URL.h"
#include "platform/testing/AppHarness.h"
#include "platform/ui/Application.h"
#include "usercenter/account/ShareVale.h"

namespace {

ns::Value parse(const std::string& json) { return ns::JSONSerialization::JSONObjectWithData(std::string_view(json)); }

TEST(GameHostWalletAppConfig, ReadsTheWalletsAnswerAndRefusesBadOnes) {
  auto config = GameHostConfig::fromValue(
      parse(R"({"page": "https://g.example/", "walletApp": {"status": "6001", "delay": 2.5}})"), "");
  ASSERT_TRUE(config && config->walletApp);
  EXPECT_EQ(config->walletApp->status, "6001");
  EXPECT_EQ(config->walletApp->delay, 2.5);
  auto defaults = GameHostConfig::fromValue(parse(R"({"page": "https://g.example/", "walletApp": {}})"), "");
  ASSERT_TRUE(defaults && defaults->walletApp);
  EXPECT_EQ(defaults->walletApp->status, "9000");
  EXPECT_EQ(defaults->walletApp->delay, 1);
  auto none = GameHostConfig::fromValue(parse(R"({"page": "https://g.example/"})"), "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->walletApp);

  for (const char* json : {R"({"page": "https://g.example/", "walletApp": "9000"})",
                           R"({"page": "https://g.example/", "walletApp": {"status": 9000}})",
                           R"({"page": "https://g.example/", "walletApp": {"status": "9000;memo={x}"}})",
                           R"({"page": "https://g.example/", "walletApp": {"delay": -1}})",
                           R"({"page": "https://g.example/", "walletApp": {"delay": "soon"}})"}) {
    ns::ErrorRef error;
    EXPECT_FALSE(GameHostConfig::fromValue(parse(json), "", &error)) << json;
    ASSERT_TRUE(error) << json;
    EXPECT_NE(error->localizedDescription().find("\"walletApp\""), std::string::npos) << json;
  }
}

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
  for (const char* status : {"9000", "6001"}) {
    SCOPED_TRACE(status);
    testing::AppHarness app;
    ui::Application::resetForTesting();
    ShareVale::distroyInstance();
    ShareVale::sharedInstance()->setGameID(ns::Value("1001"));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto application = ui::Application::sharedApplication();
    application->setDelegate(delegate);
    auto wallet = EmulatedWalletApp::install(GameHostWalletApp{status, 3});

    ASSERT_TRUE(application->openURL(ns::URL::URLWithString("apaymatrixbwf0cml3://apayclient/?order")));
    app.advance(2.9);
    EXPECT_TRUE(delegate->opened.empty());
    EXPECT_NE(application->applicationState(), ui::ApplicationState::Active);
    app.advance(0.2);
    ASSERT_EQ(delegate->opened.size(), 1u);
    EXPECT_EQ(delegate->opened[0], EmulatedWalletApp::returnURL("ZenqorAPayScheme1001", status));
    EXPECT_EQ(delegate->opened[0].rfind("ZenqorAPayScheme1001://safepay/?resultStatus=%7B" + std::string(status) + "%7D;",
                                        0),
              0u);
    EXPECT_EQ(application->applicationState(), ui::ApplicationState::Active);
    ui::EmulatedApps::shared().reset();
    ShareVale::distroyInstance();
    ui::Application::resetForTesting();
  }
}

}  // namespace
