// The H5 cashier over real pages from an HTTPS loopback server: the marked user agent, bridge
// exits, the quit address, failed loads, the host list, and the result the route makes of a
// closing cashier.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PayClientTestSupport.h"
#include "PayRoadTestSupport.h"
#include "payclient/cashier/APayH5WapViewToolbar.h"
#include "payclient/cashier/MQPWebProgress.h"
#include "payclient/cashier/MQPWebService.h"
#include "payclient/cashier/MQPWebVC.h"
#include "payclient/gateway/APayProcessor.h"
#include "payclient/road/APayRoute.h"
#include "payclient/track/MQPTrackModel.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebView.h"

using paytest::PayRoadTest;
using paytest::Results;

namespace {

constexpr const char* kExitOk = "eyJuYW1lIjoibG9jOnNldFJlc3VsdCgnb2snLCc5MDAwJywncjEnKSJ9";  // loc:setResult('ok','9000','r1')

std::string page(const std::string& script) {
  return "<html><head><title>Cashier</title></head><body><script>" + script + "</script></body></html>";
}

std::string bridgeScript() {
  std::ifstream file(GAMEHOST_APAYSDK_BUNDLE "/bridge.js");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class PayCashierTest : public PayRoadTest {
 protected:
  void SetUp() override {
    PayRoadTest::SetUp();
    app.addBundleFile("APaySDK.bundle/bridge.js", bridgeScript());
    ASSERT_TRUE(site.start());
    defaults()->setObject("pay", "ap_type");
  }
  void TearDown() override {
    closeCashier();
    site.stop();
    PayRoadTest::TearDown();
  }
  std::shared_ptr<MQPWebService> service() { return sdk->route()->webService(); }
  void serve(const std::string& path, const std::string& html) {
    site.on("GET", path, testing::LoopbackServer::text(html, "text/html; charset=utf-8"));
  }
  // Opens the cashier as a gateway "wappay" answer does.
  void openCashier(Results& results, const std::string& url, const ns::Value& params = ns::Value()) {
    ns::Dictionary config{{"command", "wappay"}, {"url", url}};
    if (!params.isNil()) config.setObject(params, "params");
    sdk->handleRouteConfig(config, results.block());
  }
  bool waitClosed(Results& results) {
    bool done = app.pumpUntil(
        [&] { return !results.received.empty() || !service()->naviVC() || service()->isClosing(); }, 20);
    app.advance(0.3);
    return done && app.pumpUntil([&] { return !results.received.empty(); }, 5);
  }
  void closeCashier() {
    if (!service()->naviVC()) return;
    service()->closeWithResult(std::nullopt);
    app.advance(0.3);
  }

  testing::LoopbackServer site{testing::LoopbackServer::Scheme::HTTPS};
};

}  // namespace

TEST_F(PayCashierTest, TheUserAgentIsMarkedWhileTheCashierIsOpen) {
  serve("/cashier", page(""));
  std::string original = ui::WebView::userAgent();
  Results results;
  openCashier(results, site.url("/cashier"));
  ASSERT_TRUE(app.pumpUntil([&] { return site.requestCount() >= 1; }, 20));
  EXPECT_EQ(site.lastRequest().header("User-Agent"), original + " APaySDK(com.gamehost.shop/1.2.3/3.5.7)");
  closeCashier();
  EXPECT_EQ(ui::WebView::userAgent(), original);
  ASSERT_EQ(results.received.size(), 1u);
}

TEST_F(PayCashierTest, PagesEndTheCashierWithTheirResults) {
  std::string quit = APayGatewaySettings::quitAddress();
  struct Case {
    std::string script;
    ns::Dictionary result;
  } cases[] = {
      {std::string("location.href='apayjsbridge://onExit?result=") + kExitOk + "';",
       ns::Dictionary{{"memo", "ok"}, {"result", "r1"}, {"resultStatus", "9000"}}},
      {"location.href='" + quit + "';",
       ns::Dictionary{{"memo", "session\xE8\xB6\x85\xE6\x97\xB6\xE6\x88\x96\xE8\x80\x85\xE7\x95\x8C\xE9\x9D\xA2\xE5\x8A\xA0"
                               "\xE8\xBD\xBD\xE5\xBC\x82\xE5\xB8\xB8\xEF\xBC\x8C\xE7\x94\xA8\xE6\x88\xB7\xE7\x82\xB9\xE5\x87\xBB\xE9\x80\x80\xE5\x87\xBA"},
                      {"result", ""},
                      {"resultStatus", "6001"}}},
      // bad bridge data closes with nothing
      {"location.href='apayjsbridge://onExit?result=%21%21not-base64';",
       ns::Dictionary{{"memo", ""}, {"result", ""}, {"resultStatus", "6001"}}},
      {"location.href='sdklite://h5quit?resultStatus=9000&memo=m';",
       ns::Dictionary{{"memo", "m"}, {"result", ""}, {"resultStatus", "9000"}}},
      {"APayJSBridge.call('exit', {result: '" + std::string(kExitOk) + "'});",
       ns::Dictionary{{"memo", "ok"}, {"result", "r1"}, {"resultStatus", "9000"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = "/cashier" + std::to_string(n++);
    // The bridge call runs once the page has the bridge (after the first load).
    bool needsBridge = c.script.rfind("APayJSBridge", 0) == 0;
    serve(path, page(needsBridge ? "" : c.script));
    Results results;
    openCashier(results, site.url(path));
    if (needsBridge) {
      ASSERT_TRUE(app.pumpUntil([&] {
        auto vc = service()->currentWebVC();
        return vc && vc->webView() && vc->webView()->stringByEvaluatingJavaScriptFromString("typeof APayJSBridge") == "object";
      }, 20));
      service()->currentWebVC()->webView()->stringByEvaluatingJavaScriptFromString(c.script);
    }
    ASSERT_TRUE(waitClosed(results)) << c.script;
    EXPECT_TRUE(results.last().isEqual(c.result)) << c.script << " -> " << ns::Value(results.last()).description();
    EXPECT_FALSE(service()->naviVC());
    settle();
  }
}

TEST_F(PayCashierTest, AFailedLoadOutsideTheReturnPrefixEndsWith6002) {
  testing::LoopbackServer closed{testing::LoopbackServer::Scheme::HTTPS};
  ASSERT_TRUE(closed.start());
  std::string gone = closed.url("/gone");
  closed.stop();
  struct Case {
    std::string prefix;
    std::string status;
  } cases[] = {
      {"https://merchant.example/return", "6002"},
      // the return address itself: the cashier ends there, without a result and without 6002
      {gone.substr(0, gone.find("/gone")), "6001"},
  };
  for (const auto& c : cases) {
    Results results;
    openCashier(results, gone, c.prefix);
    ASSERT_TRUE(app.pumpUntil([&] {
      auto vc = service()->currentWebVC();
      return !vc || !vc->webView()->isLoading();
    }, 20));
    app.pump();
    ASSERT_TRUE(waitClosed(results)) << c.prefix;
    EXPECT_EQ(results.last("resultStatus"), c.status) << c.prefix;
    if (c.status == "6002") EXPECT_EQ(results.last("memo"), "web\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5");
    service()->setParamsStr(std::nullopt);
    settle();
  }
}

TEST_F(PayCashierTest, AnAddressOutsideTheHostListClosesTheCashierAndGoesNoFurther) {
  auto wallet = installWallet({"apays"});
  serve("/cashier", page(""));
  ns::Dictionary params{{"title", "Pay"}, {"ap_h5_options", ns::Dictionary{{"hosts", ns::Array{"allowed.example"}}}}};
  MQPTrackManager::shared()->transactionWillStart("partner=2088");
  Results results;
  openCashier(results, site.url("/cashier"), params);
  ASSERT_TRUE(waitClosed(results));
  EXPECT_EQ(results.last("resultStatus"), "6001");
  EXPECT_EQ(site.requestCount(), 0u) << "the page was not loaded";
  auto record = MQPTrackManager::shared()->currentLog();
  ASSERT_TRUE(record);
  EXPECT_NE(record->errorTrack().value_or("").find("webloaderr\xEF\xBC\x88unknowHost\xEF\xBC\x88" "127.0.0.1"), std::string::npos)
      << record->errorTrack().value_or("");

  // A wallet address from a host outside the list is not opened either.
  auto vc = MQPWebVC::make(service());
  service()->setWhiteHostList({"allowed.example"});
  EXPECT_FALSE(vc->webViewShouldStartLoadWithRequest(
      nullptr, ns::URLRequest::requestWithURL(ns::URL::URLWithString("apays://pay?x=1")), ui::WebViewNavigationType::Other));
  EXPECT_TRUE(wallet->openedURLs().empty());
  service()->setWhiteHostList({});
  EXPECT_FALSE(vc->webViewShouldStartLoadWithRequest(
      nullptr, ns::URLRequest::requestWithURL(ns::URL::URLWithString("APAYS://pay?x=1")), ui::WebViewNavigationType::Other));
  EXPECT_EQ(wallet->openedURLs().size(), 1u) << "with an empty list every host is allowed";
}

TEST_F(PayCashierTest, TheRouteTurnsClosingParametersIntoTheResult) {
  struct Case {
    std::optional<ns::Dictionary> params;
    std::string endcode;
    ns::Dictionary result;
  } cases[] = {
      {ns::Dictionary{{"end_code", "9000"}, {"resultStatus", "6001"}, {"result", "a%3Db"}, {"memo", "m"}}, "",
       ns::Dictionary{{"result", "a=b"}, {"resultStatus", "9000"}, {"memo", "m"}}},
      {ns::Dictionary{{"resultStatus", "6001"}}, "4000", ns::Dictionary{{"result", ""}, {"resultStatus", "6001"}, {"memo", ""}}},
      {ns::Dictionary(), "4000", ns::Dictionary{{"result", ""}, {"resultStatus", "4000"}, {"memo", ""}}},
      {std::nullopt, "7000", ns::Dictionary{{"memo", ""}, {"result", ""}, {"resultStatus", "7000"}}},
      {std::nullopt, "", ns::Dictionary{{"memo", ""}, {"result", ""}, {"resultStatus", "6001"}}},
  };
  serve("/cashier", page(""));
  for (const auto& c : cases) {
    Results results;
    openCashier(results, site.url("/cashier"));
    defaults()->setObject(c.endcode, "ap_endcode");
    service()->closeWithResult(c.params);
    ASSERT_TRUE(waitClosed(results));
    EXPECT_TRUE(results.last().isEqual(c.result)) << ns::Value(results.last()).description();
    settle();
  }
}

TEST_F(PayCashierTest, RestoringAUserAgentThatBeginsWithTheMarkLeavesItEmpty) {
  defaults()->registerDefaults(ns::Dictionary{{"UserAgent", "APaySDK(x/1/3.5.7)"}});
  auto service = std::make_shared<MQPWebService>("APaySDK.bundle", "3.5.7");
  service->changeSDKUA();
  EXPECT_EQ(service->userAgent(), "APaySDK(x/1/3.5.7)");
  service->resumeSDKUA();
  EXPECT_EQ(defaults()->stringForKey("UserAgent"), std::optional<std::string>(""));

  defaults()->registerDefaults(ns::Dictionary{{"UserAgent", "Mozilla/5.0 APaySDK(x/1/3.5.7)"}});
  service->changeSDKUA();
  service->resumeSDKUA();
  EXPECT_EQ(defaults()->stringForKey("UserAgent"), std::optional<std::string>("Mozilla/5.0"));
}

TEST_F(PayCashierTest, LongPageTextsGiveAResultOrNothing) {
  std::string big(1 << 20, 'x');
  EXPECT_TRUE(APayProcessor::processDataWithJson(
                  ns::Dictionary{{"form", ns::Dictionary{{"onload", ns::Dictionary{{"name", "loc:openweb('" + big + "')"}}}}}})
                  ["url"].str().size() == big.size());
  EXPECT_TRUE(APayProcessor::processDataWithJson(
                  ns::Dictionary{{"form", ns::Dictionary{{"onload", ns::Dictionary{{"name", std::string(1 << 20, ';')}}}}}})
                  .isNil());
  EXPECT_FALSE(MQPWebVC::exitResult(big));
  EXPECT_FALSE(MQPWebVC::dictionaryFromString(std::string(1 << 20, '&'))->count());
}

TEST_F(PayCashierTest, InH5ModeTheToolbarShowsWhileAPageLoadsAndItsCloseButtonEndsTheCashier) {
  serve("/cashier", page(""));
  Results results;
  openCashier(results, site.url("/cashier"));
  ASSERT_TRUE(service()->naviVC()->isNavigationBarHidden()) << "no payment area: H5 mode";
  auto vc = service()->currentWebVC();
  ASSERT_TRUE(app.pumpUntil([&] { return vc->toolbar() != nullptr; }, 20));
  EXPECT_FALSE(vc->toolbar()->isHidden());
  ASSERT_TRUE(vc->progress());
  EXPECT_GT(vc->progress()->progress(), 0.f);
  ASSERT_TRUE(app.pumpUntil([&] { return vc->toolbar()->isHidden(); }, 20)) << "hidden after the load";
  EXPECT_EQ(vc->progress()->progress(), 1.f);
  vc->toolbar()->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  ASSERT_TRUE(waitClosed(results));
  EXPECT_EQ(results.last("resultStatus"), "6001");
}
