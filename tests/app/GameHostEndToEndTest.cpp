// The host end to end in one process: the game page's commands cross the bridge to the SDK,
// which asks the loopback game-service and user-center servers, and the answers come back to the
// page as events. The user centre's login window is stood in for at the user-center SDK's own
// boundary (it answers with a signed-in sub-account at once); everything past it is real.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/EmulatedWalletApp.h"
#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/APayGatewaySettings.h"
#include "payclient/transport/APayNetwork.h"
#include "payclient/PayClientTestSupport.h"
#include "payclient/PayRoadTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/Exit.h"
#include "platform/testing/AppHarness.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiActions.h"
#include "platform/testing/UiQuery.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/web/Page.h"
#include "sdk/QNSDK.h"
#include "sdk/SWindowManager.h"
#include "sdk/wrapper/SUserCenterFacade.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "support/usercenter/UserCenterServer.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"

using testing::GameServiceAnswer;
using testing::GameServiceServer;

namespace {

const char* kPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58";

const char* kGamePage = R"(<!doctype html>
<html><head><title>game</title></head><body>
<script>
  var events = [];
  function SClientToJs(text) { events.push(text); }
</script>
</body></html>)";

class GameHostEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNSDK::resetForTesting();
    app = std::make_unique<testing::AppHarness>(harnessOptions());
    ui::Application::resetForTesting();
    ui::EmulatedApps::shared().reset();
    ShareVale::distroyInstance();
    pages = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    pages->on("GET", kPagePath, testing::LoopbackServer::text(kGamePage, "text/html; charset=utf-8"));
    ASSERT_TRUE(pages->start());
    ASSERT_TRUE(gameService.start());
    ASSERT_TRUE(userCenter.start());
    // The bundle's property list names a server nobody listens on: only the start-up file's
    // user-center address can reach the loopback server.
    uctest::UserCenterAppConfig ucConfig;
    ucConfig.writeServer = false;
    userCenter.configureApp(*app, ucConfig);
    ns::Dictionary plist{{"ZENQOR_APPKEY", ucConfig.appKey}, {"ZENQOR_GAMEID", ucConfig.gameID},
                         {"ZENQOR_APPID", ucConfig.appID},   {"ZENQOR_AGENT", ucConfig.agent},
                         {"ZENQOR_SERVER", "https://127.0.0.1:9"}};
    app->addBundleFile("ZQ.plist",
                       ns::PropertyListSerialization::dataWithPropertyList(plist, ns::NSPropertyListXMLFormat_v1_0));
    AppDelegate::configure({pages->url(kPagePath), gameService.apiBase(), userCenter.serverSetting()});

    // The login window answers at once with the player's chosen sub-account.
    previousLoginWindow = UserCenterNeighbours::loadAlterLoginVC().exchange(
        [this](ZQLoginSuccessCallback success, ZQLoginFailedCallback) {
          ++loginWindows;
          success(ns::Value("1767225600"), ns::Value("zq_20001"), ns::Value("s"), ns::Value("1"));
        });
    sys::setExitHandler([this](int status) { exits.push_back(status); });
  }
  void TearDown() override {
    sys::setExitHandler(nullptr);
    UserCenterNeighbours::loadAlterLoginVC().exchange(previousLoginWindow);
    SUserCenterFacade::setCurrent(nullptr);
    while (testing::frontAlert()) testing::pressAlertButtonAtIndex(0);
    for (int i = 0; i < 4; ++i) app->pump();
    QNSDK::resetForTesting();
    SWindowManager::resetForTesting();
    ui::Application::resetForTesting();
    ShareVale::setUserCenterServerOverride(std::nullopt);
    ShareVale::distroyInstance();
    pages->stop();
    gameService.stop();
    userCenter.stop();
    app.reset();
    AppDelegate::configure({});
  }

  virtual testing::AppHarness::Options harnessOptions() { return {}; }

  void launch() {
    auto application = ui::Application::sharedApplication();
    ASSERT_TRUE(application->launch("AppDelegate"));
    delegate = std::dynamic_pointer_cast<AppDelegate>(application->delegate());
    ASSERT_TRUE(delegate);
    auto web = delegate->viewController()->webView();
    ASSERT_TRUE(app->pumpUntil([&] { return web->page() && web->page()->isLoaded() && !web->isLoading(); }));
    ASSERT_TRUE(app->pumpUntil([&] { return !pageEvents().empty(); }));
  }
  std::string evaluate(const std::string& script) {
    return delegate->viewController()->webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  // A command from the page, as the game's script sends it.
  void send(const std::string& command) {
    evaluate("SJsToClient.call('" + command + "')");
  }
  std::vector<std::string> pageEvents() {
    std::vector<std::string> out;
    auto list = ns::JSONSerialization::JSONObjectWithData(std::string_view(evaluate("JSON.stringify(events)"))).array();
    if (list)
      for (const auto& entry : list->values()) out.push_back(entry.str());
    return out;
  }
  // The events that arrived after the first `seen`.
  std::vector<std::string> newEvents(std::size_t seen) {
    auto all = pageEvents();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
  }
  // The page asks for a login; the command waits its second, then the server is asked.
  void pageLogin() {
    std::size_t asked = gameService.requestCount("login");
    send(R"({"action":"login"})");
    app->advance(1.0);
    ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("login") > asked; }));
  }
  // The server accepts the page's login, the page hears it and sends its role, and the role
  // reaches the server: where every pay from the page starts.
  void logInAndSendRole() {
    gameService.setAnswer("login", ns::Value(ns::Dictionary{{"errno", 0}, {"data", GameServiceServer::defaultLoginData()}}));
    std::size_t seen = pageEvents().size();
    pageLogin();
    ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
    send(R"({"action":"setRoleInfo","param":{"roleId":"r-7","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"12"}})");
    ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") == 1; }));
  }
  static ns::Dictionary withUser(ns::Dictionary answer) {
    answer.setObject(GameServiceServer::defaultLoginData(), "data");
    return answer;
  }

  std::unique_ptr<testing::AppHarness> app;
  std::unique_ptr<testing::LoopbackServer> pages;
  GameServiceServer gameService;
  uctest::UserCenterServer userCenter;
  std::shared_ptr<AppDelegate> delegate;
  std::function<UserCenterNeighbours::LoadAlterLoginVC> previousLoginWindow;
  int loginWindows = 0;
  std::vector<int> exits;
};

}  // namespace

TEST_F(GameHostEndToEndTest, ServerOffersAndNoticesReachThePageAsEvents) {
  launch();
  EXPECT_EQ(pageEvents(), std::vector<std::string>{R"({"action":"1"})"});

  struct Case {
    const char* name;
    ns::Dictionary answer;
    std::vector<std::string> buttons;  // empty: no alert is shown
    const char* press;
    std::string event;  // the page's next event: its action and, for failures, code; "" none
    std::vector<std::string> opened;
    int loginWindows = 0;  // more login windows opened by the answer
    bool exit = false;
  };
  const char* kUpdate = "https://update.example/app";
  // Every other login (a cancel that logs in again) is accepted.
  gameService.setAnswer("login", ns::Value(ns::Dictionary{{"errno", 0}, {"data", GameServiceServer::defaultLoginData()}}));
  std::vector<Case> cases = {
      // First, while the one silent new login is still unused.
      {"the server's own new-login code is a refusal", ns::Dictionary{{"errno", 30000}, {"errmsg", "请重新登录"}},
       {"确定"}, "确定", "4/30000", {}},
      {"forced update", withUser({{"errno", 30002}, {"errmsg", "新版本"}, {"isforce", 1}, {"updateurl", kUpdate}}),
       {"立即更新"}, "立即更新", "", {kUpdate}},
      {"update offered, declined",
       withUser({{"errno", 30002}, {"errmsg", "新版本"}, {"isforce", 0}, {"updateurl", kUpdate}}),
       {"取消", "立即更新"}, "取消", "3", {}},
      {"update offered, taken", withUser({{"errno", 30002}, {"errmsg", "新版本"}, {"isforce", 0}, {"updateurl", kUpdate}}),
       {"取消", "立即更新"}, "立即更新", "", {kUpdate}},
      {"notice the first time, go on", withUser({{"errno", 40000}, {"errmsg", "公告"}, {"cancel_act", 0}}),
       {"取消", "确定"}, "取消", "3", {}},
      {"the same notice is not shown again", withUser({{"errno", 40000}, {"errmsg", "公告"}, {"cancel_act", 0}}),
       {}, "", "3", {}},
      {"a notice always shown, confirmed",
       withUser({{"errno", 40000}, {"errmsg", "维护"}, {"popout_type", 1}, {"dl_url", "https://notice.example/"}}),
       {"取消", "确定"}, "确定", "4/11", {"https://notice.example/"}},
      {"a notice whose cancel logs in again",
       withUser({{"errno", 40000}, {"errmsg", "维护"}, {"popout_type", 1}, {"cancel_act", 1}}), {"取消", "确定"},
       "取消", "", {}, 1},
      {"a notice whose cancel ends the game",
       withUser({{"errno", 40000}, {"errmsg", "停服"}, {"popout_type", 1}, {"cancel_act", 2}}), {"取消", "确定"},
       "取消", "", {}, 0, true},
      {"closed by the server", ns::Dictionary{{"errno", 30001}, {"errmsg", "账号已封禁"}}, {"确定"}, "确定", "4/-1",
       {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::EmulatedApps::shared().browser()->clear();
    exits.clear();
    std::size_t seen = pageEvents().size();
    int windowsBefore = loginWindows;
    gameService.queueAnswer("login", ns::Value(c.answer));
    pageLogin();
    if (c.buttons.empty()) {
      ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
      EXPECT_FALSE(testing::frontAlert());
    } else {
      ASSERT_TRUE(app->pumpUntil([&] { return testing::frontAlert() != nullptr; }));
      EXPECT_EQ(testing::frontAlert()->buttonTitles(), c.buttons);
      EXPECT_TRUE(newEvents(seen).empty());  // nothing reaches the page while the alert asks
      ASSERT_TRUE(testing::pressAlertButton(c.press));
      for (int i = 0; i < 4; ++i) app->pump();
      if (!c.event.empty()) { ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; })); }
      if (c.loginWindows) {
        app->advance(1.0);
        ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
      }
    }
    auto events = newEvents(seen);
    if (c.event.empty() && !c.loginWindows) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      ns::Value event = ns::JSONSerialization::JSONObjectWithData(std::string_view(events[0]));
      std::string action = event["action"].str();
      if (action == "4") action += "/" + event["param"]["code"].str();
      EXPECT_EQ(action, c.loginWindows ? "3" : c.event) << events[0];
      if (action == "3") { EXPECT_EQ(event["param"]["userId"].str(), "10001") << events[0]; }
    }
    EXPECT_EQ(ui::EmulatedApps::shared().browser()->openedURLs(), c.opened);
    EXPECT_EQ(loginWindows - windowsBefore, 1 + c.loginWindows);
    EXPECT_EQ(exits, c.exit ? std::vector<int>{0} : std::vector<int>{});
    while (testing::frontAlert()) testing::pressAlertButtonAtIndex(0);
  }
}

TEST_F(GameHostEndToEndTest, TheStartUpFileChoosesTheUserCenterServer) {
  launch();
  gameService.setAnswer("login", ns::Value(ns::Dictionary{{"errno", 0}, {"data", GameServiceServer::defaultLoginData()}}));
  std::size_t seen = pageEvents().size();
  pageLogin();
  ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
  EXPECT_EQ(ns::JSONSerialization::JSONObjectWithData(std::string_view(pageEvents().back()))["action"].str(), "3");

  // An account switch logs out at the user centre: the request reaches the server the start-up
  // file named, not the one in the bundle's property list.
  seen = pageEvents().size();
  send(R"({"action":"accountSwitch"})");
  ASSERT_TRUE(app->pumpUntil([&] { return !userCenter.exchangesFor("login/logout").empty(); }));
  auto logout = userCenter.lastExchange("login/logout");
  EXPECT_TRUE(logout.decoded) << logout.failure;
  EXPECT_EQ(logout.text("c"), "1001");  // the game from the bundle's property list
  ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
  EXPECT_EQ(newEvents(seen).front(), R"({"action":"5"})");
  EXPECT_EQ(ShareVale::sharedInstance()->userCenterServer().str(), userCenter.serverSetting());
}

// The page's pay reaches the real pay center through the game-service order and the facade; the
// player pays by platform coins, and the outcome reaches the page.
TEST_F(GameHostEndToEndTest, ThePagesPayIsPaidInThePayCenter) {
  std::filesystem::copy(GAMEHOST_ZQSDK_BUNDLE, std::filesystem::path(app->bundleDirectory()) / "ZQSDK.bundle",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> ball;
  auto previousHide = UserCenterNeighbours::hideHelperBtn().exchange([&ball] { ball.push_back("hide"); });
  auto previousShow = UserCenterNeighbours::showHelperBtn().exchange([&ball] { ball.push_back("show"); });
  struct Restore {
    std::function<UserCenterNeighbours::HideHelperBtn> hide;
    std::function<UserCenterNeighbours::ShowHelperBtn> show;
    ~Restore() {
      UserCenterNeighbours::hideHelperBtn().exchange(hide);
      UserCenterNeighbours::showHelperBtn().exchange(show);
    }
  } restore{previousHide, previousShow};

  launch();
  ShareVale::sharedInstance()->setUserName(ns::Value("zq_20001"));
  userCenter.payWorld().setCoins("zq_20001", 100);
  userCenter.payWorld().setDiscount(0.95);
  userCenter.payWorld().setPayWays({"3", "4"});
  ASSERT_NO_FATAL_FAILURE(logInAndSendRole());

  const std::string pay = R"({"action":"pay","param":{"productPrice":"6","productCount":"1","coinRate":"10","productName":"60元宝"}})";
  for (const bool enough : {true, false}) {
    SCOPED_TRACE(enough);
    if (!enough) userCenter.payWorld().setCoins("zq_20001", 10);
    ball.clear();
    std::size_t seen = pageEvents().size();
    send(pay);
    ASSERT_TRUE(app->pumpUntil([&] { return !userCenter.exchangesFor("pay/getPayWayios").empty() && testing::findViewWithText("立即支付"); }));
    app->advance(1);
    ASSERT_TRUE(app->pumpUntil([&] { return userCenter.exchangesFor("pay/getPayWayios").size() >= (enough ? 1u : 2u); }));
    for (int i = 0; i < 4; ++i) app->pump();
    app->advance(1);
    EXPECT_EQ(ball, std::vector<std::string>{"hide"});
    EXPECT_TRUE(newEvents(seen).empty());
    auto payButton = testing::findViewWithText("立即支付");
    ASSERT_TRUE(payButton && testing::tap(payButton));
    if (!enough) {
      // The refused pay leaves the pay center open for another try; the page hears the refusal
      // once the player leaves it.
      ASSERT_TRUE(app->pumpUntil([&] { return !userCenter.exchangesFor("Ttbpaynew/ttbnew").empty(); }));
      for (int i = 0; i < 4; ++i) app->pump();
      app->advance(1);
      EXPECT_TRUE(newEvents(seen).empty());
      auto open = ZQNewPayVC::openPayVC();
      ASSERT_TRUE(open);
      open->popAction();
    }
    // The order is reported once the pay center has slid away.
    ASSERT_TRUE(app->pumpUntil([&] {
      app->advance(0.1);
      return pageEvents().size() > seen;
    }));
    auto coinPay = userCenter.lastExchange("Ttbpaynew/ttbnew");
    EXPECT_EQ(coinPay.text("p"), "60");
    EXPECT_EQ(coinPay.text("b"), "57");
    EXPECT_EQ(coinPay.text("xx"), "0.95");
    ns::Value event = ns::JSONSerialization::JSONObjectWithData(std::string_view(newEvents(seen).at(0)));
    EXPECT_EQ(event["action"].str(), enough ? "7" : "8") << newEvents(seen)[0];
    if (enough) {
      app->advance(1);
      EXPECT_EQ(ball, (std::vector<std::string>{"hide", "show"}));
    } else {
      // Nothing more is said.
      app->advance(1);
      EXPECT_FALSE(ZQNewPayVC::openPayVC());
      EXPECT_EQ(newEvents(seen).size(), 1u);
    }
  }
  EXPECT_EQ(userCenter.payWorld().coins("zq_20001"), 10);
}

TEST_F(GameHostEndToEndTest, RoleAntiAddictionAndPayFromThePage) {
  // The pay centre answers as the test says, and keeps what it was handed.
  struct PayCall {
    std::string roleId, serviceId, money, cpExtend, productName;
  };
  std::vector<PayCall> payCalls;
  bool paySucceeds = true;
  auto previousPayCentre = UserCenterNeighbours::loadToPayVC().exchange(
      [&](const std::string& roleId, const std::string& serviceId, const std::string& money,
          const std::string& cpExtend, const std::string& productName, const std::string&,
          ZQPaySuccessCallback success, ZQPayFailedCallback failed) {
        payCalls.push_back({roleId, serviceId, money, cpExtend, productName});
        if (paySucceeds) success(ns::Value("ok"), ns::Value(money));
        else failed(ns::Value("取消支付"), ns::Value("-1"), ns::Value(money));
      });
  struct Restore {
    std::function<UserCenterNeighbours::LoadToPayVC> previous;
    ~Restore() { UserCenterNeighbours::loadToPayVC().exchange(previous); }
  } restore{previousPayCentre};

  launch();
  // This player's login answer asks for the anti-addiction check.
  ns::Dictionary user = GameServiceServer::defaultLoginData().mutableCopy();
  user.setObject(1, "anti_addiction");
  gameService.setAnswer("login", ns::Value(ns::Dictionary{{"errno", 0}, {"data", user}}));
  std::size_t seen = pageEvents().size();
  pageLogin();
  ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));

  // The answer to the query comes after the "certification" statistic has gone out.
  seen = pageEvents().size();
  send(R"({"action":"antiAddictionQuery"})");
  ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
  EXPECT_EQ(newEvents(seen), std::vector<std::string>{R"({"action":"13","param":{"result":"2"}})"});
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("certification") == 1; }));
  EXPECT_EQ(gameService.requests("certification")[0].param("is_adult"), "2");

  send(R"({"action":"setRoleInfo","param":{"roleId":"r-7","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"12"}})");
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") == 1; }));
  auto role = gameService.requests("role")[0];
  EXPECT_EQ(role.param("roleid"), "r-7");
  EXPECT_EQ(role.param("rolename"), "阿青");
  EXPECT_EQ(role.param("psid"), "s9");
  EXPECT_EQ(role.param("uid"), "10001");

  struct Case {
    const char* name;
    const char* pay;
    bool paySucceeds;
    const char* event;
    bool ordered;
  };
  std::vector<Case> cases = {
      {"a price of nothing",
       R"({"productPrice":"0","productCount":"1","coinRate":"10"})", true,
       R"({"action":"8","param":{"code":"21","message":"支付信息中productPrice必须大于0"}})", false},
      {"a count below one", R"({"productPrice":"6","productCount":"0","coinRate":"10"})", true,
       R"({"action":"8","param":{"code":"21","message":"支付信息中productCount必须大于0"}})", false},
      {"paid", R"({"productPrice":"6","productCount":"2","coinRate":"10","coinName":"元宝","extendInfo":"cp-1"})", true,
       R"({"action":"7"})", true},
      {"the pay centre fails", R"({"productPrice":"6","productCount":"1","coinRate":"10"})", false,
       R"({"action":"8","param":{"code":"21","message":"支付失败"}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paySucceeds = c.paySucceeds;
    std::size_t orders = gameService.requestCount("order");
    std::size_t calls = payCalls.size();
    seen = pageEvents().size();
    send(std::string(R"({"action":"pay","param":)") + c.pay + "}");
    ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
    EXPECT_EQ(newEvents(seen), std::vector<std::string>{c.event});
    EXPECT_EQ(gameService.requestCount("order"), orders + (c.ordered ? 1 : 0));
    EXPECT_EQ(payCalls.size(), calls + (c.ordered ? 1 : 0));
  }
  // The order and the pay centre both carry the total: price times count.
  auto order = gameService.requests("order").at(0);
  EXPECT_EQ(order.param("amount"), "12.00");
  EXPECT_EQ(order.param("roleid"), "r-7");
  EXPECT_EQ(order.param("extinfo"), "cp-1");
  ASSERT_FALSE(payCalls.empty());
  EXPECT_EQ(payCalls[0].money, "12.00");
  EXPECT_EQ(payCalls[0].roleId, "r-7");
  EXPECT_EQ(payCalls[0].serviceId, "s9");
  EXPECT_EQ(payCalls[0].cpExtend, GameServiceServer::defaultOrderData()["orderno"].str());
  EXPECT_EQ(payCalls[0].productName, "120元宝");
}

// Addresses from the game-service server are opened only when they are web pages. Anything else
// (our own wallet-return scheme, another app's scheme, script, file, relative or empty text) is
// handed to no app, is logged by its scheme without the rest, and the flow goes on as if the
// server had sent no address.
TEST_F(GameHostEndToEndTest, ServerAddressesOpenOnlyWhenTheyAreWebPages) {
  // An app for every scheme in the table records what it would be handed; our own wallet scheme
  // among them, so a return into this app would show too.
  std::vector<ui::EmulatedAppRef> otherApps = {
      ui::EmulatedApps::shared().install("wallet return", {"ZenqorAPayScheme1001"}),
      ui::EmulatedApps::shared().install("other app", {"otherapp"}),
      ui::EmulatedApps::shared().install("script", {"javascript"}),
      ui::EmulatedApps::shared().install("files", {"file"}),
  };
  launch();
  gameService.setAnswer("login", ns::Value(ns::Dictionary{{"errno", 0}, {"data", GameServiceServer::defaultLoginData()}}));
  std::size_t seen = pageEvents().size();
  pageLogin();
  ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
  send(R"({"action":"setRoleInfo","param":{"roleId":"r-7","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"12"}})");
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") == 1; }));

  struct Address {
    std::string text;
    bool opens;
    std::string scheme;  // as the log line names it
  };
  const std::vector<Address> addresses = {
      {"ZenqorAPayScheme1001://safepay/?ResultStatus=9000&order=o-1", false, "ZenqorAPayScheme1001"},
      {"otherapp://pay?token=t-secret", false, "otherapp"},
      {"javascript:alert(document.cookie)", false, "javascript"},
      {"file:///etc/passwd", false, "file"},
      {"/pay/return?order=o-1", false, ""},
      {"", false, ""},
      {"http://pay.example/web?order=o-1", true, ""},
      {"https://pay.example/web?order=o-1", true, ""},
  };
  enum class Place { UpdateOffer, NoticeConfirm, WebPay };
  struct Road {
    const char* name;
    Place place;
    const char* logged;  // who names the refused address in the log
  };
  const std::vector<Road> roads = {
      {"update offer", Place::UpdateOffer, "-[SLoginVerifyHandler update_now]"},
      {"notice confirmed", Place::NoticeConfirm, "-[SLoginVerifyHandler confirm]"},
      {"web pay in the browser", Place::WebPay, "-[SBasePluginPlatform onCreatePayOrderSuccess:] wpu"},
  };
  for (const auto& road : roads) {
    for (const auto& address : addresses) {
      SCOPED_TRACE(std::string(road.name) + ": " + address.text);
      ui::EmulatedApps::shared().browser()->clear();
      for (auto& other : otherApps) other->clear();
      ns::LogCapture log;
      seen = pageEvents().size();
      std::string event;  // the page's one new event ("" none): action, and code for failures
      if (road.place == Place::WebPay) {
        gameService.queueAnswer("order", ns::Value(ns::Dictionary{
                                             {"errno", 0},
                                             {"data", ns::Dictionary{{"sdk", ns::Dictionary{{"wpu", address.text},
                                                                                            {"uow", "1"}}}}}}));
        std::size_t orders = gameService.requestCount("order");
        send(R"({"action":"pay","param":{"productPrice":"6","productCount":"1","coinRate":"10"}})");
        ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("order") > orders; }));
        // A web pay tells the game nothing; an order without an address is a pay failure.
        if (!address.opens) ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
        else ASSERT_TRUE(app->pumpUntil([&] { return !ui::EmulatedApps::shared().browser()->openedURLs().empty(); }));
      } else {
        ns::Dictionary answer =
            road.place == Place::UpdateOffer
                ? withUser({{"errno", 30002}, {"errmsg", "新版本"}, {"isforce", 1}, {"updateurl", address.text}})
                : withUser({{"errno", 40000}, {"errmsg", "维护"}, {"popout_type", 1}, {"dl_url", address.text}});
        gameService.queueAnswer("login", ns::Value(answer));
        pageLogin();
        ASSERT_TRUE(app->pumpUntil([&] { return testing::frontAlert() != nullptr; }));
        ASSERT_TRUE(testing::pressAlertButton(road.place == Place::UpdateOffer ? "立即更新" : "确定"));
        // The notice's confirm fails the login whether or not its address opens.
        if (road.place == Place::NoticeConfirm) { ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; })); }
      }
      for (int i = 0; i < 4; ++i) app->pump();
      auto events = newEvents(seen);
      if (!events.empty()) {
        ASSERT_EQ(events.size(), 1u);
        ns::Value parsed = ns::JSONSerialization::JSONObjectWithData(std::string_view(events[0]));
        event = parsed["action"].str() + "/" + parsed["param"]["code"].str();
      }
      const char* expected = road.place == Place::NoticeConfirm ? "4/11"
                             : road.place == Place::WebPay && !address.opens ? "8/21"
                                                                             : "";
      EXPECT_EQ(event, expected);
      EXPECT_EQ(ui::EmulatedApps::shared().browser()->openedURLs(),
                address.opens ? std::vector<std::string>{address.text} : std::vector<std::string>{});
      for (auto& other : otherApps) EXPECT_TRUE(other->openedURLs().empty()) << other->name();
      bool refusedAloud = !address.opens && !address.text.empty();
      std::string line = std::string(road.logged) + " not a web address (scheme \"" + address.scheme + "\"), not opened";
      EXPECT_EQ(log.contains(line), refusedAloud);
      // Only the scheme is logged: nothing of an address's query reaches the log.
      EXPECT_FALSE(log.contains("t-secret"));
      EXPECT_FALSE(log.contains("ResultStatus"));
      while (testing::frontAlert()) testing::pressAlertButtonAtIndex(0);
    }
  }
}

namespace {

// The host's payment roads: the page's pay, the real pay centre, the real payment client behind
// it (its wallet switch, or without a wallet the loopback gateway, its H5 cashier and its
// results) and the user-center server's confirmation. Whatever the road, the page hears exactly
// one outcome of its order.
class PayRoadsEndToEndTest : public GameHostEndToEndTest {
 protected:
  static constexpr const char* kUser = "zq_20001";

  testing::AppHarness::Options harnessOptions() override {
    testing::AppHarness::Options options;
    options.info.setObject(gateway.publicKey(), APayGatewaySettings::kPublicKeyKey);
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(gatewayStarted);
    ASSERT_TRUE(cashierSite.start());
    GameHostEndToEndTest::SetUp();
    // The road the start-up file's "payGatewayBase" takes.
    APayGatewaySettings::setGatewayHostOverride(gateway.host());
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
    std::filesystem::copy(GAMEHOST_ZQSDK_BUNDLE, std::filesystem::path(app->bundleDirectory()) / "ZQSDK.bundle",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    keptHide = UserCenterNeighbours::hideHelperBtn().exchange([] {});
    keptShow = UserCenterNeighbours::showHelperBtn().exchange([] {});
    launch();
    ShareVale::sharedInstance()->setUserName(ns::Value(kUser));
    userCenter.payWorld().setPayWays({"5"});
    ASSERT_NO_FATAL_FAILURE(logInAndSendRole());
  }

  void TearDown() override {
    if (auto open = ZQNewPayVC::openPayVC()) open->pause();
    // The payment client's two-second guard runs out, and the configuration request that follows
    // every result ends, before the next test.
    app->advance(3);
    app->pumpUntil([] { return APayNetwork::defaultClient()->operationQueue()->operationCount() == 0; }, 20);
    APayGatewaySettings::setGatewayHostOverride(std::nullopt);
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
    UserCenterNeighbours::hideHelperBtn().exchange(keptHide);
    UserCenterNeighbours::showHelperBtn().exchange(keptShow);
    ui::EmulatedApps::shared().reset();
    GameHostEndToEndTest::TearDown();
    cashierSite.stop();
  }

  // The page pays its order; the player pays it by the wallet app way of the pay centre.
  bool payByWalletApp() {
    seen = pageEvents().size();
    send(R"({"action":"pay","param":{"productPrice":"6","productCount":"1","coinRate":"10","productName":"60元宝"}})");
    if (!app->pumpUntil([&] { return !userCenter.exchangesFor("pay/getPayWayios").empty() && testing::findViewWithText("立即支付"); }))
      return false;
    app->advance(1);
    auto vc = ZQNewPayVC::openPayVC();
    if (!vc || !app->pumpUntil([&] { return !vc->hud(); })) return false;
    auto payButton = testing::findViewWithText("立即支付");
    if (!payButton || !testing::tap(payButton)) return false;
    return app->pumpUntil([&] { return !userCenter.exchangesFor("APayapp/apppayios").empty(); });
  }
  // The result card's text once it shows `text` (time passes on the manual clock meanwhile).
  bool cardShows(const std::string& text) {
    return app->pumpUntil([&] {
      app->advance(0.5);
      auto vc = ZQNewPayVC::openPayVC();
      auto card = vc ? vc->noticeView() : nullptr;
      auto label = card && card->superview() ? card->statusL() : nullptr;
      return label && label->text() == text;
    }, 30);
  }
  // Closes the card by its back-to-game button and returns the page's events for the order.
  std::vector<std::string> closeCard() {
    auto back = testing::findViewWithText("返回游戏");
    if (!back || !testing::tap(back)) return {"(no card)"};
    // The outcome is reported once the pay centre has slid away.
    app->pumpUntil([&] {
      app->advance(0.1);
      return pageEvents().size() > seen;
    });
    // Anything more would arrive now.
    app->advance(3);
    for (int i = 0; i < 4; ++i) app->pump();
    return actions(newEvents(seen));
  }
  static std::vector<std::string> actions(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
      out.push_back(ns::JSONSerialization::JSONObjectWithData(std::string_view(event))["action"].str());
    return out;
  }
  std::vector<paytest::GatewayExchange> payRequests() const {
    std::vector<paytest::GatewayExchange> found;
    for (const auto& x : gateway.exchanges())
      if (x.parametersJSON["action"]["method"].str() == "main") found.push_back(x);
    return found;
  }
  // Answers the gateway's pay requests with `pay`; the other requests get the default answer.
  void gatewayAnswers(std::function<paytest::GatewayAnswer()> pay) {
    gateway.setScript([pay](const paytest::GatewayExchange& x) {
      if (x.parametersJSON["action"]["method"].str() == "main") return pay();
      return paytest::GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
                                               ns::Dictionary());
    });
  }

  paytest::PayGatewayPeer gateway;
  bool gatewayStarted = gateway.start();
  testing::LoopbackServer cashierSite{testing::LoopbackServer::Scheme::HTTPS};
  std::size_t seen = 0;
  std::function<UserCenterNeighbours::HideHelperBtn> keptHide;
  std::function<UserCenterNeighbours::ShowHelperBtn> keptShow;
};

}  // namespace

TEST_F(PayRoadsEndToEndTest, AWalletPaymentTheWalletNotifiedIsConfirmedByThePollAndReachesThePageOnce) {
  GameHostWalletApp wallet;
  wallet.notify = userCenter.apiBase() + uctest::UserCenterPayWorld::kWalletNotifyPath;
  EmulatedWalletApp::install(wallet);
  ASSERT_TRUE(payByWalletApp());
  ASSERT_TRUE(cardShows("支付成功"));
  // The wallet told the server of exactly the order it was asked to pay.
  auto notified = userCenter.exchangesFor(uctest::UserCenterPayWorld::kWalletNotifyPath);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].request.method, "POST");
  EXPECT_EQ(notified[0].text("o"), userCenter.payWorld().orders().back().id);
  EXPECT_TRUE(userCenter.payWorld().orders().back().paid);
  EXPECT_TRUE(payRequests().empty()) << "a wallet app answered: the gateway is not asked";
  EXPECT_EQ(closeCard(), std::vector<std::string>{"7"});
}

TEST_F(PayRoadsEndToEndTest, AWalletPaymentTheServerNeverHeardOfEndsAsOneFailureWhenTheCardCloses) {
  EmulatedWalletApp::install(GameHostWalletApp{});
  ASSERT_TRUE(payByWalletApp());
  ASSERT_TRUE(cardShows("支付中..."));
  // The poll goes on, and the server has nothing to confirm.
  ASSERT_TRUE(app->pumpUntil([&] {
    app->advance(0.5);
    return userCenter.exchangesFor("Pay/getUserSuccess").size() >= 3;
  }));
  EXPECT_TRUE(cardShows("支付中..."));
  EXPECT_FALSE(userCenter.payWorld().orders().back().paid);
  EXPECT_EQ(closeCard(), std::vector<std::string>{"8"});
}

TEST_F(PayRoadsEndToEndTest, AWalletCancelShowsOnTheCardAndReachesThePageAsOneFailure) {
  GameHostWalletApp wallet;
  wallet.status = "6001";
  wallet.notify = userCenter.apiBase() + uctest::UserCenterPayWorld::kWalletNotifyPath;
  EmulatedWalletApp::install(wallet);
  ASSERT_TRUE(payByWalletApp());
  ASSERT_TRUE(cardShows("取消充值"));
  EXPECT_TRUE(userCenter.exchangesFor(uctest::UserCenterPayWorld::kWalletNotifyPath).empty());
  EXPECT_EQ(closeCard(), std::vector<std::string>{"8"});
}

// The client cannot tell what the gateway did with the order ("6002"): the server is asked.
TEST_F(PayRoadsEndToEndTest, WithoutAWalletTheGatewaysRefusalIsAskedOfTheServer) {
  gatewayAnswers([] { return paytest::GatewayAnswer::raw(paytest::bytes("refused"), 403, "text/plain"); });
  ASSERT_TRUE(payByWalletApp());
  ASSERT_TRUE(cardShows("支付中..."));
  EXPECT_EQ(payRequests().size(), 1u);
  EXPECT_EQ(closeCard(), std::vector<std::string>{"8"});
}

TEST_F(PayRoadsEndToEndTest, WithoutAWalletTheClosedCashiersResultShowsOnTheCard) {
  cashierSite.on("GET", "/cashier",
                 testing::LoopbackServer::text("<html><body><script>location.href='sdklite://h5quit?resultStatus=6001"
                                               "&memo=left';</script></body></html>",
                                               "text/html; charset=utf-8"));
  const std::string address = cashierSite.url("/cashier");
  gatewayAnswers([address] { return paytest::commandAnswer("loc:openweb('" + address + "')"); });
  ASSERT_TRUE(payByWalletApp());
  ASSERT_TRUE(cardShows("取消充值"));
  EXPECT_EQ(cashierSite.requestCount(), 1u);
  EXPECT_EQ(closeCard(), std::vector<std::string>{"8"});
}

TEST_F(PayRoadsEndToEndTest, AnEmptyCashierAddressEndsTheOrderAsOneFailure) {
  gatewayAnswers([] { return paytest::commandAnswer("loc:openweb('')"); });
  ASSERT_TRUE(payByWalletApp());
  // Only a claim of the client: the server is asked, and has nothing to confirm.
  ASSERT_TRUE(cardShows("支付中..."));
  EXPECT_EQ(closeCard(), std::vector<std::string>{"8"});
}
