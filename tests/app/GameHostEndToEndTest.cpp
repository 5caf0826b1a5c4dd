// The host end to end in one process: the game page's commands cross the bridge to the SDK,
// which asks the loopback game-service and user-center servers, and the answers come back to the
// page as events. The user centre's login window is stood in for at the user-center SDK's own
// boundary (it answers with a signed-in sub-account at once); everything past it is real.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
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
    keptHide = UserCenterNeighbours::hideHelperBtn().exchange([this] { ball.push_back("hide"); });
    keptShow = UserCenterNeighbours::showHelperBtn().exchange([this] { ball.push_back("show"); });
    launch();
    ShareVale::sharedInstance()->setUserName(ns::Value(kUser));
    userCenter.payWorld().setPayWays({"5"});
    ASSERT_NO_FATAL_FAILURE(logInAndSendRole());
    ball.clear();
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

  // The result card's text once it shows `text` (time passes on the manual clock meanwhile).
  bool cardShows(const std::string& text) {
    return app->pumpUntil([&] {
      // The manual clock moves only between the pay centre's requests, so none times out.
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.5);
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
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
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
  std::vector<std::string> ball;  // the floating ball hidden and shown, in order
};

}  // namespace

namespace {

// One pay road end to end: how it is set up, what the servers answer, what the player does, and
// what comes of it.
struct PayRoadCase {
  const char* name;
  std::vector<std::string> ways;  // the pay ways offered; the first is chosen
  long coins = 100;
  enum class Wallet { None, Notifies, Silent, Cancels } wallet = Wallet::None;
  // Without a wallet app: what the gateway answers to the pay request.
  enum class Gateway { Default, Refuses, ClosedCashier, EmptyCashier } gateway = Gateway::Default;
  // The coin payment: answered at once, or taken by the server and answered past the deadline.
  enum class CoinAnswer { AtOnce, Late } coinAnswer = CoinAnswer::AtOnce;
  std::vector<std::string> pays;  // the page's pays, sent in one turn
  // How the pay centre ends: it closes itself, the player taps back, the player leaves the web
  // page and the result card shows, or the card shows.
  enum class End { Itself, Back, PageThenCard, Card } end = End::Card;
  const char* card = "";                                   // the card's text before it is closed
  std::vector<std::string> events;                         // the page's pay outcomes
  std::vector<std::pair<std::string, std::size_t>> asked;  // requests per path ("gateway": its pay requests)
  std::size_t polls = 0;                                   // at least this many result polls
  long coinsLeft = -1;                                     // -1: not checked
};

void PrintTo(const PayRoadCase& road, std::ostream* out) { *out << road.name; }

const std::string kPaySix = R"({"productPrice":"6","productCount":"1","coinRate":"10","productName":"60元宝"})";
const std::string kPaySixHundred =
    R"({"productPrice":"600","productCount":"1","coinRate":"10","productName":"6000元宝"})";

class PayRoadTableTest : public PayRoadsEndToEndTest, public ::testing::WithParamInterface<PayRoadCase> {
 protected:
  void arrange(const PayRoadCase& road) {
    userCenter.payWorld().setCoins(kUser, road.coins);
    userCenter.payWorld().setDiscount(0.95);
    userCenter.payWorld().setPayWays(road.ways);
    if (road.wallet != PayRoadCase::Wallet::None) {
      GameHostWalletApp wallet;
      if (road.wallet == PayRoadCase::Wallet::Cancels) wallet.status = "6001";
      if (road.wallet != PayRoadCase::Wallet::Silent)
        wallet.notify = userCenter.apiBase() + uctest::UserCenterPayWorld::kWalletNotifyPath;
      EmulatedWalletApp::install(wallet);
    }
    switch (road.gateway) {
      case PayRoadCase::Gateway::Default: break;
      case PayRoadCase::Gateway::Refuses:
        gatewayAnswers([] { return paytest::GatewayAnswer::raw(paytest::bytes("refused"), 403, "text/plain"); });
        break;
      case PayRoadCase::Gateway::ClosedCashier: {
        cashierSite.on("GET", "/cashier",
                       testing::LoopbackServer::text("<html><body><script>location.href='sdklite://h5quit?"
                                                     "resultStatus=6001&memo=left';</script></body></html>",
                                                     "text/html; charset=utf-8"));
        const std::string address = cashierSite.url("/cashier");
        gatewayAnswers([address] { return paytest::commandAnswer("loc:openweb('" + address + "')"); });
        break;
      }
      case PayRoadCase::Gateway::EmptyCashier:
        gatewayAnswers([] { return paytest::commandAnswer("loc:openweb('')"); });
        break;
    }
    if (road.coinAnswer == PayRoadCase::CoinAnswer::Late) {
      // The server takes the coins at once and holds its answer until the host has given up on it.
      userCenter.setScript("Ttbpaynew/ttbnew", [this](const uctest::UserCenterExchange& x) {
        uctest::UserCenterAnswer answer = *userCenter.payWorld().answer(x, userCenter.apiBase());
        lateAnswerHeld = true;
        for (int i = 0; i < 500 && !releaseLateAnswer.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return answer;
      });
    }
    // Every order of the game service has its own number.
    for (std::size_t i = 0; i < road.pays.size(); ++i) {
      ns::Dictionary data = GameServiceServer::defaultOrderData().mutableCopy();
      data.setObject("GS-" + std::to_string(i + 1), "orderno");
      gameService.queueAnswer("order", ns::Value(ns::Dictionary{{"errno", 0}, {"data", data}}));
    }
  }
  // The page's pays in one turn; the player taps the pay button of the pay centre that opens.
  bool payAndTap(const std::vector<std::string>& pays) {
    seen = pageEvents().size();
    std::string script;
    for (const auto& pay : pays) script += "SJsToClient.call('{\"action\":\"pay\",\"param\":" + pay + "}');";
    evaluate(script);
    if (!app->pumpUntil([&] { return !userCenter.exchangesFor("pay/getPayWayios").empty() && testing::findViewWithText("立即支付"); }))
      return false;
    app->advance(1);
    auto vc = ZQNewPayVC::openPayVC();
    if (!vc || !app->pumpUntil([&] { return !vc->hud(); })) return false;
    auto payButton = testing::findViewWithText("立即支付");
    return payButton && testing::tap(payButton);
  }
  std::size_t asked(const std::string& path) const {
    return path == "gateway" ? payRequests().size() : userCenter.exchangesFor(path).size();
  }
  // The page's outcomes once the pay centre has gone, `expected` have come and a while has passed.
  std::vector<std::string> outcomesAfterClosing(std::size_t expected) {
    app->pumpUntil([&] {
      if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.1);
      return !ZQNewPayVC::openPayVC() && pageEvents().size() >= seen + expected;
    });
    app->advance(3);
    for (int i = 0; i < 4; ++i) app->pump();
    return actions(newEvents(seen));
  }

  // The server's log shows an exchange once it is answered.
  std::atomic<bool> lateAnswerHeld{false}, releaseLateAnswer{false};
};

}  // namespace

TEST_P(PayRoadTableTest, EachOrderEndsOnceAtItsOwnAmount) {
  const PayRoadCase& road = GetParam();
  arrange(road);
  ASSERT_TRUE(payAndTap(road.pays));
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  std::vector<std::string> outcomes;
  switch (road.end) {
    case PayRoadCase::End::Itself: outcomes = outcomesAfterClosing(road.events.size()); break;
    case PayRoadCase::End::Back:
      ASSERT_TRUE(app->pumpUntil([&] { return !vc->isOrderRequestOut() && asked("Ttbpaynew/ttbnew") > 0; }));
      for (int i = 0; i < 4; ++i) app->pump();
      app->advance(1);
      // A refused try keeps the pay centre open and tells the page nothing yet.
      EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
      EXPECT_TRUE(actions(newEvents(seen)) == std::vector<std::string>(road.events.begin(), road.events.end() - 1));
      vc->popAction();
      outcomes = outcomesAfterClosing(road.events.size());
      break;
    case PayRoadCase::End::PageThenCard: {
      ASSERT_TRUE(app->pumpUntil([&] { return asked(uctest::UserCenterPayWorld::kPagePath) > 0; }));
      app->advance(1);
      auto nav = vc->navigationController();
      ASSERT_TRUE(nav && nav->viewControllers().size() == 2);
      auto page = nav->viewControllers().back();
      auto item = page->navigationItem()->leftBarButtonItem();
      auto back = item && item->customView() ? testing::findView<ui::Button>(item->customView()) : nullptr;
      ASSERT_TRUE(back && testing::tap(back));
      ASSERT_TRUE(cardShows(road.card));
      outcomes = closeCard();
      break;
    }
    case PayRoadCase::End::Card:
      if (road.coinAnswer == PayRoadCase::CoinAnswer::Late) {
        ASSERT_TRUE(app->pumpUntil([&] { return lateAnswerHeld.load(); }));
        // Back waits for the answer, and says so.
        vc->popAction();
        for (int i = 0; i < 4; ++i) app->pump();
        EXPECT_TRUE(testing::findViewWithText("订单处理中，请稍候"));
        EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
        // Past the answer's deadline the result is unknown: the button stays off, nothing is
        // reported, and the server is asked once it is free.
        app->advance(NSObjectZQPayAPI::kAnswerDeadline + 1);
        ASSERT_TRUE(app->pumpUntil([&] { return !vc->isOrderRequestOut(); }));
        EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
        EXPECT_TRUE(newEvents(seen).empty());
        releaseLateAnswer = true;
      }
      ASSERT_TRUE(cardShows(road.card));
      if (road.polls) {
        ASSERT_TRUE(app->pumpUntil([&] {
          if (NSObjectZQPayAPI::payClientsIdle()) app->advance(0.5);
          return asked("Pay/getUserSuccess") >= road.polls;
        }));
        EXPECT_TRUE(cardShows(road.card));
      }
      outcomes = closeCard();
      break;
  }
  EXPECT_EQ(outcomes, road.events);
  for (const auto& [path, count] : road.asked) EXPECT_EQ(asked(path), count) << path;
  if (road.coinsLeft >= 0) { EXPECT_EQ(userCenter.payWorld().coins(kUser), road.coinsLeft); }
  if (road.pays.size() > 1) {
    // The one paid order was charged its own discounted amount, once.
    ASSERT_EQ(asked("Ttbpaynew/ttbnew"), 1u);
    EXPECT_EQ(userCenter.payWorld().coins(kUser), road.coins - std::stol(userCenter.lastExchange("Ttbpaynew/ttbnew").text("b")));
  }
  EXPECT_EQ(ball, (std::vector<std::string>{"hide", "show"}));
  EXPECT_FALSE(ZQNewPayVC::openPayVC());

  // Every request of the pay centre names its game order and the amount of that order, and the
  // pay centre's own order number.
  // One game order: a pay made while another is under way is refused before it has one.
  const auto orders = gameService.requests("order");
  ASSERT_EQ(orders.size(), 1u);
  for (const auto& x : userCenter.exchanges()) {
    if (x.path != "Ttbpaynew/ttbnew" && x.path != "APayapp/apppayios" && x.path != "H5pay/pay") continue;
    SCOPED_TRACE(x.path);
    EXPECT_EQ(x.text("on"), vc->orderNumber());
    const std::string game = x.path == "Ttbpaynew/ttbnew" ? x.text("y") : x.text("n");
    ASSERT_EQ(game.rfind("GS-", 0), 0u) << game;
    const std::string amount = orders.at(std::stoul(game.substr(3)) - 1).param("amount");
    if (x.path == "Ttbpaynew/ttbnew") {
      EXPECT_EQ(x.text("p") + ".00", std::to_string(std::stol(amount.substr(0, amount.find('.'))) * 10) + ".00");
      EXPECT_EQ(x.text("k"), amount == "600.00" ? "6000元宝" : "60元宝");
      EXPECT_EQ(x.text("xx"), "0.95");
    } else {
      EXPECT_EQ(x.text("p"), amount);
    }
  }
  for (const auto& x : userCenter.exchangesFor("Pay/getUserSuccess")) EXPECT_EQ(x.text("on"), vc->orderNumber());
  // The wallet told the server of exactly the order it was asked to pay.
  for (const auto& x : userCenter.exchangesFor(uctest::UserCenterPayWorld::kWalletNotifyPath)) {
    EXPECT_EQ(x.request.method, "POST");
    EXPECT_EQ(x.text("o"), userCenter.payWorld().orders().back().id);
  }
  // A failure is the truth: nothing of the order was paid.
  if (road.events == std::vector<std::string>{"8"}) {
    for (const auto& order : userCenter.payWorld().orders()) EXPECT_FALSE(order.paid) << order.id;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PayRoadTableTest,
    ::testing::Values(
        PayRoadCase{"coinsPaid", {"3", "4"}, 100, {}, {}, {}, {kPaySix}, PayRoadCase::End::Itself, "", {"7"},
                    {{"Ttbpaynew/ttbnew", 1}, {"Pay/getUserSuccess", 0}}, 0, 43},
        PayRoadCase{"coinsRefusedThenLeft", {"3", "4"}, 10, {}, {}, {}, {kPaySix}, PayRoadCase::End::Back, "", {"8"},
                    {{"Ttbpaynew/ttbnew", 1}}, 0, 10},
        // The server took the coins but its answer came too late: it is asked, and says paid.
        PayRoadCase{"coinAnswerLate", {"3"}, 100, {}, {}, PayRoadCase::CoinAnswer::Late, {kPaySix},
                    PayRoadCase::End::Card, "支付成功", {"7"}, {{"Ttbpaynew/ttbnew", 1}}, 1, 43},
        PayRoadCase{"walletAppNotifies", {"5"}, 100, PayRoadCase::Wallet::Notifies, {}, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付成功", {"7"},
                    {{"APayapp/apppayios", 1}, {uctest::UserCenterPayWorld::kWalletNotifyPath, 1}, {"gateway", 0}}},
        PayRoadCase{"walletAppNobodyNotifies", {"5"}, 100, PayRoadCase::Wallet::Silent, {}, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付中...", {"8"},
                    {{"APayapp/apppayios", 1}, {uctest::UserCenterPayWorld::kWalletNotifyPath, 0}}, 3},
        PayRoadCase{"walletAppCancelled", {"5"}, 100, PayRoadCase::Wallet::Cancels, {}, {}, {kPaySix},
                    PayRoadCase::End::Card, "取消充值", {"8"},
                    {{"APayapp/apppayios", 1}, {uctest::UserCenterPayWorld::kWalletNotifyPath, 0}}},
        // Without a wallet app the payment client's gateway: a refusal it cannot read is asked of
        // the server; the cashier's own cancel shows; an empty cashier is only a claim.
        PayRoadCase{"gatewayRefuses", {"5"}, 100, {}, PayRoadCase::Gateway::Refuses, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付中...", {"8"}, {{"gateway", 1}}},
        PayRoadCase{"gatewayCashierClosed", {"5"}, 100, {}, PayRoadCase::Gateway::ClosedCashier, {}, {kPaySix},
                    PayRoadCase::End::Card, "取消充值", {"8"}, {{"gateway", 1}}},
        PayRoadCase{"gatewayCashierEmpty", {"5"}, 100, {}, PayRoadCase::Gateway::EmptyCashier, {}, {kPaySix},
                    PayRoadCase::End::Card, "支付中...", {"8"}, {{"gateway", 1}}},
        PayRoadCase{"webWalletPage", {"2"}, 100, {}, {}, {}, {kPaySix}, PayRoadCase::End::PageThenCard, "支付成功",
                    {"7"}, {{"H5pay/pay", 1}, {uctest::UserCenterPayWorld::kPagePath, 1}}},
        // Two pays in one turn: the second finds the first under way and is refused at once,
        // before any order; the first is paid at its own amount, whichever it is.
        PayRoadCase{"twoPaysBigFirst", {"3"}, 10000, {}, {}, {}, {kPaySixHundred, kPaySix}, PayRoadCase::End::Itself, "",
                    {"8", "7"}, {{"Ttbpaynew/ttbnew", 1}}},
        PayRoadCase{"twoPaysSmallFirst", {"3"}, 10000, {}, {}, {}, {kPaySix, kPaySixHundred}, PayRoadCase::End::Itself, "",
                    {"8", "7"}, {{"Ttbpaynew/ttbnew", 1}}}),
    [](const ::testing::TestParamInfo<PayRoadCase>& info) { return std::string(info.param.name); });

// The page switches accounts while its pay is on the pay page: the entry ends in the name of the
// account that opened it, asking the server once, and the page hears the order's one outcome.
TEST_F(PayRoadTableTest, AnAccountSwitchEndsTheOpenEntryInItsOwnAccountsName) {
  PayRoadCase road;
  road.ways = {"1"};
  road.pays = {kPaySix};
  arrange(road);
  ASSERT_TRUE(payAndTap(road.pays));
  auto vc = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(vc);
  // The page is opened (the server takes the payment when it is fetched).
  ASSERT_TRUE(app->pumpUntil([&] { return asked(uctest::UserCenterPayWorld::kPagePath) > 0; }));
  app->advance(1);
  ASSERT_EQ(vc->phase(), ZQPayEntry::Phase::PageOut);
  send(R"({"action":"accountSwitch"})");
  // The next account is in the session before anything of the entry goes out.
  app->pumpUntil([&] { return !userCenter.exchangesFor("login/logout").empty(); });
  ShareVale::sharedInstance()->setUserName(ns::Value("zq_20002"));
  const auto events = outcomesAfterClosing(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "7"), 1) << ::testing::PrintToString(events);
  EXPECT_EQ(std::count(events.begin(), events.end(), "8"), 0);
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  const auto asks = userCenter.exchangesFor("Pay/getUserSuccess");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].text("z"), kUser);
  EXPECT_EQ(asks[0].text("on"), vc->orderNumber());
}
