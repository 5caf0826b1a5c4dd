// The real gamehost program on a player's journeys, driven by a player script: a login through the
// user centre's login window, pays in the pay centre, the accelerator, the floating ball and the
// user centre, the play-time cover and the service tab.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GameHostProgramFixture.h"
#include "support/paygateway/PayGatewayPeer.h"
#include "support/platform/BuildPaths.h"

namespace fs = std::filesystem;
using programtest::GameHostProgramTest;
using programtest::kLoginPagePath;
using programtest::kClockPagePath;
using programtest::kPayPagePath;

TEST_F(GameHostProgramTest, APlayerLogsInThroughTheLoginWindow) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));

  GameHostProcess host;
  startHost(host, ns::Dictionary{{"page", pages->url(kLoginPagePath)}, {"userCenterBase", userCenter.serverSetting()}},
            playerScript(kLoginSteps));
  bool windowMissing = false;
  ASSERT_TRUE(host.readUntil([&](const std::string& line) {
    windowMissing = line.find("loadAlterLoginVCResultSuccess:failed:] is not available") != std::string::npos;
    return windowMissing || line.rfind("player: done", 0) == 0 || line.find(" failed") != std::string::npos;
  })) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();
  // The host links the login window; a build without it is broken, not excused.
  ASSERT_FALSE(windowMissing) << "the user centre's login window is not linked into the host\n" << host.transcript();

  EXPECT_TRUE(host.hasLine("player: done, 5 steps")) << host.transcript();
  EXPECT_TRUE(host.hasLineContaining(R"(console: page receives {"action":"3","param":{)")) << host.transcript();
  EXPECT_FALSE(host.hasLineContaining("Pw#player01")) << host.transcript();
  auto logins = userCenter.exchangesFor("login/dologin");
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(logins.back().text("z"), "player01");
  auto verified = gameService.requests("login");
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(verified[0].param("username"), "player01_s1");
  EXPECT_EQ(verified[0].param("logintime"), "1767225600");
  // The saved password went with the data folder the host made for itself.
  EXPECT_TRUE(leftovers().empty());
}

// A page floods the bridge with level commands while the game service takes their statistics and
// never answers: the statistics are coalesced, few reach the server, and the login through the
// user centre and the game service still goes on.
TEST_F(GameHostProgramTest, ACommandFloodTowardAStalledGameServiceLeavesTheLoginGoingThrough) {
  const char* floodPath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/flood";
  pages->on("GET", floodPath, testing::LoopbackServer::text(R"(<!doctype html>
<html><head><title>game</title></head><body><div id="log"></div>
<script>
  function send(command) { SJsToClient.call(JSON.stringify(command)); }
  function SClientToJs(text) {
    var line = document.createElement('p');
    line.textContent = 'action ' + JSON.parse(text).action;
    document.getElementById('log').appendChild(line);
  }
  // 25,000 commands in ten turns of the page's script: each turn floods the bridge's backlog many
  // times over, and none comes near the page's time limit for one turn in a sanitizer build.
  function flood(turn) {
    for (var i = turn * 2500; i < (turn + 1) * 2500; i++) send({action: 'roleLevelUpgrade', param: {roleLevel: String(i)}});
    if (turn < 9) setTimeout(function () { flood(turn + 1); }, 0);
    else setTimeout(function () { send({action: 'login'}); }, 300);
  }
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 20); return; }
    flood(0);
  }
  window.onload = start;
</script></body></html>)", "text/html; charset=utf-8"));
  testing::GameServiceAnswer stalled = testing::GameServiceAnswer::envelope(0, "ok");
  stalled.delay = 600;  // cut short when the server stops
  gameService.setAnswer("gamelevelchange", stalled);
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));

  GameHostProcess host;
  startHost(host, ns::Dictionary{{"page", pages->url(floodPath)}, {"userCenterBase", userCenter.serverSetting()}},
            playerScript(kLoginSteps));
  ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();

  EXPECT_TRUE(host.hasLine("player: done, 5 steps")) << host.transcript();
  EXPECT_EQ(userCenter.exchangesFor("login/dologin").size(), 1u);
  EXPECT_EQ(gameService.requests("login").size(), 1u);
  // The level changes came before anyone logged in: no statistic names nobody.
  EXPECT_EQ(gameService.requests("gamelevelchange").size(), 0u);
  EXPECT_LE(gameService.loopback().connectionCount(), 6u);
}

TEST_F(GameHostProgramTest, SavedPasswordsStayInTheDataFolderOfTheirHost) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));
  // Two hosts, one after the other, each with a data folder of its own: each logs the player
  // in, which saves the password.
  for (const char* data : {"data-one", "data-two"}) {
    SCOPED_TRACE(data);
    GameHostProcess host;
    startHost(host, ns::Dictionary{{"page", pages->url(kLoginPagePath)}, {"userCenterBase", userCenter.serverSetting()},
                                   {"data", data}},
              playerScript(kLoginSteps));
    ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
    host.signal(SIGTERM);
    host.finish();
    EXPECT_TRUE(host.hasLine("player: done, 5 steps")) << host.transcript();
    EXPECT_TRUE(fs::is_regular_file(work / data / "device" / "keychain.db"));
    EXPECT_TRUE(fs::is_regular_file(work / data / "device" / "keychain.key"));
  }
  userCenter.stop();
  // Each keychain has its own device key: the two hosts shared nothing.
  auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NE(read(work / "data-one" / "device" / "keychain.key"), read(work / "data-two" / "device" / "keychain.key"));
  EXPECT_TRUE(fs::is_empty(work / "home"));
}

TEST_F(GameHostProgramTest, APlayerSwitchesTheAcceleratorOnAndThePageClockRunsTwiceAsFast) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(userCenter.start());
  ASSERT_TRUE(userCenter.loadKeyTable((fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app" / "ZQCodeKeys.json")));
  uctest::UserCenterAccount account;
  account.name = "player02";
  account.password = "Pw#player02";
  account.subAccounts = {ns::Dictionary{
      {"nickname", "小号二"}, {"username", "player02_s1"}, {"sign", "#player02-s1-sign"}, {"login_time", "1767225600"}}};
  userCenter.addAccount(account);
  userCenter.setAcceleratorEnabled(true);

  GameHostProcess host;
  startHost(host, ns::Dictionary{{"page", pages->url(kClockPagePath)}, {"userCenterBase", userCenter.serverSetting()}},
            playerScript(R"(
                {"type": "player02", "into": {"placeholder": "请输入账号"}},
                {"type": "Pw#player02", "into": {"placeholder": "请输入密码"}},
                {"tap": {"title": "登录"}},
                {"tap": {"class": "CXRSubNameCell"}},
                {"waitForText": "action 3"},
                {"tap": {"class": "AccTouch"}},
                {"tap": {"title": "＋\n加速"}},
                {"tap": {"title": "开始"}},
                {"waitFor": {"title": "暂停"}})"));
  // The page's clock, a tick a second: before the player is done, and after.
  std::vector<long> before, after;
  bool done = false, windowMissing = false;
  ASSERT_TRUE(host.readUntil([&](const std::string& line) {
    windowMissing = line.find("loadAlterLoginVCResultSuccess:failed:] is not available") != std::string::npos;
    if (line.rfind("player: done", 0) == 0) done = true;
    if (auto at = line.find("console: page clock +"); at != std::string::npos)
      (done ? after : before).push_back(std::atol(line.c_str() + at + 21));
    return windowMissing || after.size() >= 4 || line.find(" failed") != std::string::npos;
  })) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();
  ASSERT_FALSE(windowMissing) << host.transcript();
  ASSERT_TRUE(done) << host.transcript();
  EXPECT_TRUE(host.hasLine("player: step 6: tapped AccTouch")) << host.transcript();
  EXPECT_TRUE(host.hasLine("player: step 8: tapped UIButton \"开始\"")) << host.transcript();
  ASSERT_FALSE(userCenter.exchangesFor("pay/getjiasu").empty());
  ASSERT_GE(before.size(), 2u) << host.transcript();
  // The first tick after the switch straddles it; the later ones run at twice the speed.
  auto median = [](std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  EXPECT_NEAR(median(before), 1000, 250) << host.transcript();
  EXPECT_NEAR(median(std::vector<long>(after.begin() + 1, after.end())), 2000, 300) << host.transcript();
}

TEST_F(GameHostProgramTest, AfterALoginTheFloatingBallOpensTheUserCenter) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));

  GameHostProcess host;
  // The ball docks half behind the right edge: the first tap pulls it out, the second opens the
  // user center, whose home tab greets the player and lists the news; closing it gives the ball
  // back. Opened again, once its news is listed, the user center's account switch logs the player
  // out. (The home tab asks for the news once it has the player's page, and not at all when the
  // login has ended by then: the player waits for the list before switching.)
  startHost(host, ns::Dictionary{{"page", pages->url(kLoginPagePath)}, {"userCenterBase", userCenter.serverSetting()}},
            playerScript(std::string(kLoginSteps) + R"(,
                {"tap": {"class": "CXRHelperBtn"}},
                {"wait": 0.5},
                {"tap": {"class": "CXRHelperBtn"}},
                {"waitForText": "玩家:player01"},
                {"waitForText": "新服开启"},
                {"tap": {"label": "返回游戏"}},
                {"waitFor": {"class": "CXRHelperBtn"}},
                {"wait": 1},
                {"tap": {"class": "CXRHelperBtn"}},
                {"waitForText": "新服开启"},
                {"tap": {"title": "切换账号"}},
                {"waitForText": "action 4"})"));
  ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();

  EXPECT_TRUE(host.hasLine("player: done, 17 steps")) << host.transcript();
  // The account switch in the user center reaches the page as a failed login.
  EXPECT_TRUE(host.hasLineContaining(R"(console: page receives {"action":"4")")) << host.transcript();
  for (const char* path : {"Home/number", "Home/index"}) {
    auto asked = userCenter.exchangesFor(path);
    ASSERT_EQ(asked.size(), 2u) << path;  // once per opening
    EXPECT_EQ(asked[0].text("username"), "player01") << path;
  }
  EXPECT_EQ(userCenter.exchangesFor("News/lists").size(), 2u) << host.transcript();
}

// After a login the page sends its role and a pay; the player pays by platform coins in the pay
// centre, on a phone held upright and on one held sideways (an 812 x 375 screen and a bundle that
// allows landscape). Sideways the pay button is below the fold: the player drags the pay ways up
// to reach it.
TEST_F(GameHostProgramTest, APlayerScrollsToThePayButtonAndPaysUprightAndSideways) {
  // The default bundle, allowing landscape too.
  const fs::path bundle = work / "GameHost.app";
  fs::copy(fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app", bundle, fs::copy_options::recursive);
  std::string info;
  {
    std::ifstream in(bundle / "Info.plist");
    info.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string portrait = "<string>UIInterfaceOrientationPortrait</string>";
  ASSERT_NE(info.find(portrait), std::string::npos);
  info.replace(info.find(portrait), portrait.size(),
               portrait + "<string>UIInterfaceOrientationLandscapeLeft</string>"
                          "<string>UIInterfaceOrientationLandscapeRight</string>");
  std::ofstream(bundle / "Info.plist") << info;

  struct Case {
    const char* name;
    double width, height;
  };
  for (const Case& c : {Case{"portrait", 375, 812}, Case{"landscape", 812, 375}}) {
    SCOPED_TRACE(c.name);
    uctest::UserCenterServer userCenter;
    ASSERT_TRUE(startUserCenter(userCenter));
    userCenter.payWorld().setCoins("player01", 100);
    userCenter.payWorld().setPayWays({"3", "4", "1", "2", "5", "6"});
    std::ofstream(work / "profile.json")
        << ns::jsonString(ns::Dictionary{{"screen", ns::Dictionary{{"width", c.width}, {"height", c.height}, {"scale", 2}}}});

    GameHostProcess host;
    startHost(host,
              ns::Dictionary{{"page", pages->url(kPayPagePath)},
                             {"userCenterBase", userCenter.serverSetting()},
                             {"bundle", "GameHost.app"},
                             {"profile", "profile.json"},
                             {"snapshots", "shots"}},  // a failed step leaves its picture
              // Sideways the keyboard covers the login button: the return key puts it away first.
              playerScript(R"(
                {"type": "player01", "into": {"placeholder": "请输入账号"}},
                {"type": "Pw#player01\n", "into": {"placeholder": "请输入密码"}},
                {"tap": {"title": "登录"}},
                {"tap": {"class": "CXRSubNameCell"}},
                {"waitForText": "action 3"},
                {"waitFor": {"title": "立即支付"}},
                {"wait": 0.8},
                {"drag": {"title": "●  平台币支付"}, "to": [200, 0]},
                {"tap": {"title": "立即支付"}},
                {"waitForText": "action 7"})"));
    ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
    host.signal(SIGTERM);
    host.finish();
    userCenter.stop();

    EXPECT_TRUE(host.hasLine("player: done, 10 steps")) << host.transcript();
    EXPECT_TRUE(host.hasLineContaining(R"(console: page receives {"action":"7")")) << host.transcript();
    auto paid = userCenter.exchangesFor("Ttbpaynew/ttbnew");
    ASSERT_EQ(paid.size(), 1u) << host.transcript();
    EXPECT_EQ(paid[0].text("p"), "60");
    EXPECT_EQ(userCenter.payWorld().coins("player01"), 40);
  }
}

TEST_F(GameHostProgramTest, AMinorWhosePlayTimeIsUsedUpIsCoveredAfterLogin) {
  uctest::UserCenterServer userCenter;
  // A minor under mandatory real-name rules whose play time ended long ago.
  ASSERT_TRUE(startUserCenter(userCenter, [](uctest::UserCenterAccount& account) {
    account.mustRealName = true;
    account.rzStatus = "2";
    account.lmit = "1000";
  }));

  GameHostProcess host;
  // The login window closes after the login; the play-time notice stays over the game.
  startHost(host, ns::Dictionary{{"page", pages->url(kLoginPagePath)}, {"userCenterBase", userCenter.serverSetting()}},
            playerScript(std::string(kLoginSteps) + R"(,
                {"wait": 2},
                {"waitFor": {"class": "ZQGameOverView"}},
                {"waitForText": "防沉迷提示"})"));
  ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();

  EXPECT_TRUE(host.hasLine("player: done, 8 steps")) << host.transcript();
  // Time used up before the login: no online-time report.
  EXPECT_TRUE(userCenter.exchangesFor("login/setTime").empty());
}

TEST_F(GameHostProgramTest, TheServiceTabShowsTheChatPageOfTheStartUpFile) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));
  pages->on("GET", "/kefu/chat.html",
            testing::LoopbackServer::text("<!doctype html><html><body><p>客服在线</p></body></html>",
                                          "text/html; charset=utf-8"));
  const std::string chatPage = pages->url("/kefu/chat.html?sysNum=op7&receiveId=&sourceId=game");

  GameHostProcess host;
  startHost(host,
            ns::Dictionary{{"page", pages->url(kLoginPagePath)},
                           {"userCenterBase", userCenter.serverSetting()},
                           {"chatPage", chatPage}},
            playerScript(std::string(kLoginSteps) + R"(,
                {"tap": {"class": "CXRHelperBtn"}},
                {"wait": 0.5},
                {"tap": {"class": "CXRHelperBtn"}},
                {"waitForText": "玩家:player01"},
                {"tap": {"title": "客服"}},
                {"waitForText": "客服在线"})"));
  ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();

  EXPECT_TRUE(host.hasLine("player: done, 11 steps")) << host.transcript();
  auto asked = pages->requestsFor("/kefu/chat.html");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "sysNum=op7&receiveId=&sourceId=game");
  // Nothing of the chat went to the user-center server's default page.
  EXPECT_TRUE(userCenter.server().requestsFor("/robot/h5chat.html").empty());
}

// The start-up file chooses the wallet road: "payGatewayBase" the gateway the payment client asks
// when there is no wallet app (it refuses the order), "walletApp" a wallet app that returns "9000"
// but tells nobody. Either way the client cannot know what became of the order: the result card
// asks the server, and once the player closes it the page hears one failure.
TEST_F(GameHostProgramTest, TheStartUpFilesWalletKeysChooseTheRoadAndAnUnconfirmedPayEndsAsOneFailure) {
  paytest::PayGatewayPeer gateway;
  ASSERT_TRUE(gateway.start());
  gateway.setScript([](const paytest::GatewayExchange&) {
    const std::string refused = "refused";
    return paytest::GatewayAnswer::raw(ns::Bytes(refused.begin(), refused.end()), 403, "text/plain");
  });
  struct Case {
    const char* name;
    ns::Dictionary config;
    double beforeClosing;
    bool gatewayAsked;
  };
  const std::vector<Case> cases = {
      {"payGatewayBase", ns::Dictionary{{"payGatewayBase", "https://" + gateway.host()}}, 0, true},
      {"walletApp", ns::Dictionary{{"walletApp", ns::Dictionary{{"status", "9000"}, {"delay", 1}}}}, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = gateway.exchanges().size();
    uctest::UserCenterServer userCenter;
    ASSERT_TRUE(startUserCenter(userCenter));
    GameHostProcess host;
    auto outcomes = payByTheWalletAppAndCloseTheCard(host, userCenter, c.config, "支付中...", c.beforeClosing);
    EXPECT_EQ(outcomes, std::vector<std::string>{"8"}) << host.transcript();
    EXPECT_EQ(userCenter.exchangesFor("APayapp/apppayios").size(), 1u);
    EXPECT_GE(userCenter.exchangesFor("Pay/getUserSuccess").size(), c.gatewayAsked ? 1u : 2u) << "the card did not poll";
    EXPECT_TRUE(userCenter.exchangesFor(uctest::UserCenterPayWorld::kWalletNotifyPath).empty());
    ASSERT_FALSE(userCenter.payWorld().orders().empty());
    EXPECT_FALSE(userCenter.payWorld().orders().back().paid);
    // The host seals its requests with the bundle's gateway key, which this peer cannot open; it
    // refuses whatever reaches it. A wallet app leaves the gateway alone.
    auto exchanges = gateway.exchanges();
    EXPECT_EQ(std::any_of(exchanges.begin() + static_cast<long>(before), exchanges.end(),
                          [](const paytest::GatewayExchange& x) { return x.request.path == "/mgw.htm"; }),
              c.gatewayAsked);
  }
}
