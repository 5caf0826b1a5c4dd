// The host's journeys end to end: login answers, notices and updates from the game service, the
// user-center server the start-up file names, role, anti-addiction and pay from the page, and
// which server addresses are opened.
#include <string>
#include <vector>

#include "GameHostEndToEndFixture.h"
#include "app/SJsBridge.h"
#include "sdk/QNSDKPlatform.h"
#include "platform/core/Log.h"

using hosttest::GameHostEndToEndTest;
using testing::GameServiceServer;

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
       {"确定"}, "确定", "4/11", {}},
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
      EXPECT_FALSE(automation::frontAlert());
    } else {
      ASSERT_TRUE(app->pumpUntil([&] { return automation::frontAlert() != nullptr; }));
      EXPECT_EQ(automation::frontAlert()->buttonTitles(), c.buttons);
      EXPECT_TRUE(newEvents(seen).empty());  // nothing reaches the page while the alert asks
      ASSERT_TRUE(automation::pressAlertButton(c.press));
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
    while (automation::frontAlert()) automation::pressAlertButtonAtIndex(0);
  }
}

// The game service refuses the login check with an errno that is also one of the host's own codes
// or numbers (-1000 tags the host's own transport-retry alert), or one that is no number at all:
// once the player has closed its alert the page hears the plain login failure, the server's code
// and text under keys of their own, and the check is not sent again.
TEST_F(GameHostEndToEndTest, ARefusedLoginCheckIsHeardAsTheLoginFailureWithTheServersWordBeside) {
  launch();
  struct Case {
    const char* errnoJson;
    const char* serverCode;  // as the page hears it
  };
  const Case cases[] = {{"11", "11"},   {"4", "4"},         {"21", "21"},          {"23", "23"},
                        {"-1", "-1"},   {"\"E1001\"", "-1"}, {"-1000", "-1000"},    {"\"-1000\"", "-1000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnoJson);
    gameService.queueAnswer("login", testing::GameServiceAnswer::text(
                                         std::string("{\"errno\":") + c.errnoJson + ",\"errmsg\":\"登录被拒\"}",
                                         "application/json"));
    std::size_t seen = pageEvents().size();
    const std::size_t checks = gameService.requestCount("login");
    ASSERT_NO_FATAL_FAILURE(pageLogin());
    ASSERT_TRUE(app->pumpUntil([] { return automation::frontAlert() != nullptr; }));
    EXPECT_TRUE(newEvents(seen).empty());
    automation::pressAlertButtonAtIndex(0);
    ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
    for (int i = 0; i < 4; ++i) app->pump();
    EXPECT_EQ(gameService.requestCount("login"), checks + 1);
    EXPECT_FALSE(automation::frontAlert());
    const auto events = newEvents(seen);
    ASSERT_EQ(events.size(), 1u);
    const ns::Value refused = ns::JSONSerialization::JSONObjectWithData(std::string_view(events[0]));
    EXPECT_EQ(refused["action"].str(), "4");
    EXPECT_TRUE(refused["param"].isEqual(ns::Value(ns::Dictionary{
        {"code", "11"}, {"message", "登录失败"}, {"serverCode", c.serverCode}, {"serverMessage", "登录被拒"}})))
        << events[0];
  }
}

// Pays the bridge refuses before the SDK sees them, in every shape a page can send: each is heard
// exactly once, named by the extendInfo it sent when that part can be read, with the busy code
// while another pay is under way (which still ends in its own outcome) and the plain pay failure
// otherwise; each refusal is logged. None makes an order.
TEST_F(GameHostEndToEndTest, EveryRefusedPayIsHeardOnceInItsOwnName) {
  launch();
  ASSERT_NO_FATAL_FAILURE(logInAndSendRole());
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string price = R"("productPrice":"6","productCount":"1","coinRate":"10")";
  auto pay = [](const std::string& param) { return R"({"action":"pay","param":{)" + param + "}}"; };
  struct Case {
    const char* name;
    std::string command;
    const char* extendInfo;  // as the page hears it; nullptr: none
    std::string logged;      // the refusal's reason, as the log line starts it
  };
  const std::string tooLong =
      pay(R"("extendInfo":"R-8","productDesc":")" + std::string(SJsBridge::kMaxCommandBytes, 'x') + "\"");
  const std::vector<Case> cases = {
      {"extendInfo nested past the bridge's bound", pay(price + R"(,"extendInfo":)" + nested(17)), nullptr,
       "pay with a value nested too deeply"},
      {"productName nested past the bridge's bound", pay(price + R"(,"productName":)" + nested(17) + R"(,"extendInfo":"R-2")"),
       "R-2", "pay with a value nested too deeply"},
      {"a price of 1e400", pay(R"("productPrice":1e400,"productCount":"1","coinRate":"10","extendInfo":"R-3")"), "R-3",
       "pay: unreadable JSON (Number wound up as NaN"},
      {"a lone surrogate in the product name", pay(price + R"(,"productName":"\ud800","extendInfo":"R-4")"), "R-4",
       "pay: unreadable JSON (Unable to convert hex escape sequence"},
      {"a lone surrogate in the extendInfo", pay(price + R"(,"extendInfo":"\udc00")"), nullptr,
       "pay: unreadable JSON (Unable to convert hex escape sequence"},
      {"nested past the reader's bound", pay(price + R"(,"productDesc":)" + nested(600) + R"(,"extendInfo":{"o":"R-6"})"),
       R"({"o":"R-6"})", "pay: unreadable JSON (Too many nested arrays or dictionaries"},
      // Cut short, or too long to read: named by the extendInfo whole before the cut.
      {"cut short", R"({"action":"pay","param":{"extendInfo":"R-7",)" + price, "R-7",
       "pay: unreadable JSON (Unexpected end of file"},
      {"too long", tooLong, "R-8", "pay: " + std::to_string(tooLong.size()) + " bytes, more than 65536"},
  };
  // A command as the game's script writes it, inside a string literal.
  auto sendAsWritten = [&](const std::string& command) {
    std::string literal;
    for (char ch : command) {
      if (ch == '\\' || ch == '\'') literal += '\\';
      literal += ch;
    }
    send(literal);
  };
  // Each case's one event, as "action/code/extendInfo".
  auto heard = [&](const Case& c, std::size_t seen) {
    EXPECT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
    for (int i = 0; i < 4; ++i) app->pump();
    const auto events = newEvents(seen);
    if (events.size() != 1) return "(" + std::to_string(events.size()) + " events)";
    const ns::Value event = ns::JSONSerialization::JSONObjectWithData(std::string_view(events[0]));
    const std::string code = event["param"]["code"].str();
    EXPECT_EQ(event["param"]["message"].str(), code == "24" ? "已有支付进行中" : "支付失败") << c.name;
    std::string out = event["action"].str() + "/" + code;
    if (!event["param"]["extendInfo"].isNil()) out += "/" + event["param"]["extendInfo"].str();
    return out;
  };
  auto expected = [](const Case& c, const char* code) {
    return std::string("8/") + code + (c.extendInfo ? std::string("/") + c.extendInfo : std::string());
  };

  // A pay under way: its order refused, the refusal's alert up.
  gameService.queueAnswer("order", testing::GameServiceAnswer::envelope(500, "库存不足"));
  std::size_t seen = pageEvents().size();
  send(pay(price + R"(,"extendInfo":"ORDER-1")"));
  ASSERT_TRUE(app->pumpUntil([] { return automation::frontAlert() != nullptr; }));
  ASSERT_TRUE(QNSDKPlatform::getInstance()->isPaying());
  const std::size_t orders = gameService.requestCount("order");
  {
    ns::LogCapture log;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("under way: ") + c.name);
      seen = pageEvents().size();
      sendAsWritten(c.command);
      EXPECT_EQ(heard(c, seen), expected(c, "24"));
      EXPECT_TRUE(log.contains("SJsBridge: command refused: " + c.logged)) << c.logged;
    }
  }
  // The pay under way ends in its own outcome, once.
  seen = pageEvents().size();
  automation::pressAlertButtonAtIndex(0);
  ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > seen; }));
  for (int i = 0; i < 4; ++i) app->pump();
  const auto own = newEvents(seen);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(ns::JSONSerialization::JSONObjectWithData(std::string_view(own[0]))["param"].isEqual(
      ns::Value(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}, {"serverCode", "500"},
                               {"serverMessage", "库存不足"}, {"extendInfo", "ORDER-1"}})))
      << own[0];
  EXPECT_FALSE(QNSDKPlatform::getInstance()->isPaying());

  // With none under way, each hears the plain pay failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("none under way: ") + c.name);
    seen = pageEvents().size();
    sendAsWritten(c.command);
    EXPECT_EQ(heard(c, seen), expected(c, "21"));
  }
  EXPECT_EQ(gameService.requestCount("order"), orders);
  EXPECT_FALSE(automation::frontAlert());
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
          const std::string& cpExtend, const std::string& productName, const std::string&, const ZQLoginTie&,
          ZQPaySuccessCallback success, ZQPayFailedCallback failed) {
        payCalls.push_back({roleId, serviceId, money, cpExtend, productName});
        if (paySucceeds) success(ns::Value("ok"), ns::Value(money));
        else failed(ns::Value("取消支付"), -1, ns::Value(money));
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
       R"({"action":"7","param":{"extendInfo":"cp-1","orderId":"GS202601010001"}})", true},
      {"the pay centre fails", R"({"productPrice":"6","productCount":"1","coinRate":"10"})", false,
       R"({"action":"8","param":{"code":"21","message":"支付失败","orderId":"GS202601010001"}})", true},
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
  ASSERT_NO_FATAL_FAILURE(logInAndSendRole());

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
    if (road.place == Place::WebPay) {
      // The notice's confirm failed the last login check, which leaves no game user: the page
      // logs in again and sends its role before it pays.
      gameService.setAnswer("login", ns::Value(withUser({{"errno", 0}})));
      const std::size_t heard = pageEvents().size();
      pageLogin();
      ASSERT_TRUE(app->pumpUntil([] { return QNSDKPlatform::getInstance()->isLogined(); }));
      // The page hears its login on its own thread: wait for it, or it counts as a pay's event.
      ASSERT_TRUE(app->pumpUntil([&] { return pageEvents().size() > heard; }));
      const std::size_t roles = gameService.requestCount("role");
      send(R"({"action":"setRoleInfo","param":{"roleId":"r-7","roleName":"阿青","zoneId":"s9","zoneName":"一区","roleLevel":"12"}})");
      ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") > roles; }));
    }
    for (const auto& address : addresses) {
      SCOPED_TRACE(std::string(road.name) + ": " + address.text);
      ui::EmulatedApps::shared().browser()->clear();
      for (auto& other : otherApps) other->clear();
      ns::LogCapture log;
      std::size_t seen = pageEvents().size();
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
        ASSERT_TRUE(app->pumpUntil([&] { return automation::frontAlert() != nullptr; }));
        ASSERT_TRUE(automation::pressAlertButton(road.place == Place::UpdateOffer ? "立即更新" : "确定"));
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
      while (automation::frontAlert()) automation::pressAlertButtonAtIndex(0);
    }
  }
}
