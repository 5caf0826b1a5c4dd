// The real gamehost program, run as a child process on the real clock against loopback servers:
// how it ends (a failed player step, a signal, "exitAfter"), what becomes of its data folder,
// and a login through the user centre's login window driven by a player script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "GameHostProcess.h"
#include "platform/core/Value.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/graphics/UIImage.h"
#include "platform/system/DeviceProfile.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TestCertificates.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/paygateway/PayGatewayPeer.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "support/usercenter/UserCenterServer.h"

namespace fs = std::filesystem;

namespace {

const char* kPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58";
const char* kLoginPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/login";
const char* kClockPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/clock";

// Shows each event as text; the login page also asks for a login once it can, and the clock
// page also logs how far Date.now() moved over each one-second timer.
std::string gamePage(bool login, bool clock = false) {
  return std::string(R"(<!doctype html>
<html><head><title>game</title></head><body><div id="log"></div>
<script>
  function SClientToJs(text) {
    console.log('page receives ' + text);
    var line = document.createElement('p');
    line.textContent = 'action ' + JSON.parse(text).action;
    document.getElementById('log').appendChild(line);
  }
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 20); return; })") +
         (login ? "SJsToClient.call('{\"action\":\"login\"}');" : "") + R"(
  }
  window.onload = start;)" +
         (clock ? R"(
  var lastTick = Date.now();
  setInterval(function () {
    var now = Date.now();
    console.log('page clock +' + (now - lastTick) + ' ms');
    lastTick = now;
  }, 1000);)"
                : "") +
         R"(
</script></body></html>)";
}

// After a login the page sends its role and a pay of 6 yuan (60 元宝); it shows each event as text.
const char* kPayPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/pay";
const char* kPayPage = R"(<!doctype html>
<html><head><title>game</title></head><body><div id="log"></div>
<script>
  function send(command) { SJsToClient.call(JSON.stringify(command)); }
  function SClientToJs(text) {
    console.log('page receives ' + text);
    var event = JSON.parse(text);
    var line = document.createElement('p');
    line.textContent = 'action ' + event.action;
    document.getElementById('log').appendChild(line);
    if (event.action !== '3') return;
    send({action: 'setRoleInfo', param: {roleId: 'r-1', roleName: 'hero', zoneId: 's1', zoneName: 'one',
                                         roleLevel: '3'}});
    send({action: 'pay', param: {productId: 'gold60', productName: '60元宝', productDesc: '60 元宝',
                                 productPrice: '6', productCount: '1', coinRate: '10', roleId: 'r-1',
                                 zoneId: 's1', roleLevel: '3'}});
  }
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 20); return; }
    send({action: 'login'});
  }
  window.onload = start;
</script></body></html>)";

class GameHostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gamehost-program-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    work = pattern;
    fs::create_directories(work / "tmp");
    fs::create_directories(work / "home");
    std::ofstream(work / "ca.pem") << testing::TestCertificates::shared()->ca().certificatePEM;
    pages = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Scheme::HTTPS);
    pages->on("GET", kPagePath, testing::LoopbackServer::text(gamePage(false), "text/html; charset=utf-8"));
    pages->on("GET", kLoginPagePath, testing::LoopbackServer::text(gamePage(true), "text/html; charset=utf-8"));
    pages->on("GET", kClockPagePath, testing::LoopbackServer::text(gamePage(true, true), "text/html; charset=utf-8"));
    pages->on("GET", kPayPagePath, testing::LoopbackServer::text(kPayPage, "text/html; charset=utf-8"));
    ASSERT_TRUE(pages->start());
    ASSERT_TRUE(gameService.start());
  }
  void TearDown() override {
    pages->stop();
    gameService.stop();
    // Whatever a host did, it kept its files in its data folder.
    EXPECT_TRUE(fs::is_empty(work / "home")) << "the host wrote into its home folder";
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  // The user-center server with the player the login steps log in (one sub-account).
  static bool startUserCenter(uctest::UserCenterServer& userCenter,
                              const std::function<void(uctest::UserCenterAccount&)>& shape = nullptr) {
    if (!userCenter.start()) return false;
    // The server reads coded bodies with the key table of the app's own bundle.
    if (!userCenter.loadKeyTable((fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app" / "ZQCodeKeys.json")))
      return false;
    uctest::UserCenterAccount account;
    account.name = "player01";
    account.password = "Pw#player01";
    account.subAccounts = {ns::Dictionary{
        {"nickname", "小号一"}, {"username", "player01_s1"}, {"sign", "#player01-s1-sign"}, {"login_time", "1767225600"}}};
    if (shape) shape(account);
    userCenter.addAccount(account);
    return true;
  }
  // Player steps that log that player in through the login window.
  static constexpr const char* kLoginSteps = R"(
                {"type": "player01", "into": {"placeholder": "请输入账号"}},
                {"type": "Pw#player01", "into": {"placeholder": "请输入密码"}},
                {"tap": {"title": "登录"}},
                {"tap": {"class": "CXRSubNameCell"}},
                {"waitForText": "action 3"})";

  // Writes the start-up file (and the player script, when given) and starts the host.
  void startHost(GameHostProcess& host, ns::Dictionary config, const std::string& player = "") {
    if (!config.contains("page")) config.setObject(pages->url(kPagePath), "page");
    config.setObject(gameService.apiBase(), "gameServiceBase");
    config.setObject(ns::Array{"ca.pem"}, "anchors");
    if (!player.empty()) {
      std::ofstream(work / "player.json") << player;
      config.setObject("player.json", "player");
    }
    std::ofstream(work / "gamehost.json") << ns::jsonString(config);
    ASSERT_TRUE(host.start((work / "gamehost.json").string(), (work / "tmp").string(), (work / "home").string()));
  }
  // Reads the host's log until its player script is done or one of its steps failed (not some
  // other request of the host that logged a failure).
  static bool untilThePlayerEnds(GameHostProcess& host, double realTimeout = 30) {
    return host.readUntil([](const std::string& line) {
      return line.rfind("player: done", 0) == 0 ||
             (line.rfind("player: step ", 0) == 0 && line.find(" failed: ") != std::string::npos);
    }, realTimeout);
  }
  // A player logs in on the pay page and pays its order by the wallet app way of the pay centre
  // (offered beside platform coins); once the result card shows `card` and `beforeClosing` more
  // seconds have passed, the player closes the card, waits for the page's failure event and then
  // a while for anything after it. Returns the page's pay outcomes in order ("7" paid, "8" failed).
  std::vector<std::string> payByTheWalletAppAndCloseTheCard(GameHostProcess& host, uctest::UserCenterServer& userCenter,
                                                            ns::Dictionary config, const std::string& card,
                                                            double beforeClosing = 0) {
    userCenter.payWorld().setCoins("player01", 100);
    userCenter.payWorld().setPayWays({"1", "5"});
    config.setObject(pages->url(kPayPagePath), "page");
    config.setObject(userCenter.serverSetting(), "userCenterBase");
    config.setObject("shots", "snapshots");  // a failed step leaves its picture
    startHost(host, config,
              std::string(R"({"timeout": 30, "steps": [)") + kLoginSteps + R"(,
                {"waitFor": {"title": "立即支付"}},
                {"wait": 0.8},
                {"tap": {"title": "钱包APP支付", "contains": true}},
                {"waitFor": {"title": "●  钱包APP支付"}},
                {"tap": {"title": "立即支付"}},
                {"waitForText": ")" + card + R"("},
                {"wait": )" + std::to_string(beforeClosing) + R"(},
                {"tap": {"title": "返回游戏"}},
                {"waitForText": "action 8"},
                {"wait": 3}]})");
    EXPECT_TRUE(untilThePlayerEnds(host, 180)) << host.transcript();
    host.signal(SIGTERM);
    host.finish();
    userCenter.stop();
    EXPECT_TRUE(host.hasLine("player: done, 15 steps")) << host.transcript();
    std::vector<std::string> outcomes;
    const std::string received = "console: page receives ";
    for (const auto& line : host.lines()) {
      if (line.rfind(received, 0) != 0) continue;
      std::string action =
          ns::JSONSerialization::JSONObjectWithData(std::string_view(line).substr(received.size()))["action"].str();
      if (action == "7" || action == "8") outcomes.push_back(action);
    }
    return outcomes;
  }
  // Folders the host made for itself that are still there.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(work / "tmp")) out.push_back(entry.path().filename().string());
    return out;
  }

  fs::path work;
  std::unique_ptr<testing::LoopbackServer> pages;
  testing::GameServiceServer gameService;
};

}  // namespace

TEST_F(GameHostProgramTest, TheHostEndsAsToldAndTakesItsOwnDataFolderWithIt) {
  struct Case {
    const char* name;
    ns::Dictionary config;
    std::string player;
    bool terminate;  // ended by SIGTERM once the page shows its first event
    int status;
    std::vector<std::string> lines;
  };
  const std::string pageReady = R"({"steps": [{"waitForText": "action 1", "timeout": 20}]})";
  std::vector<Case> cases = {
      {"a failed step without exitAfter", {},
       R"([{"waitForText": "action 1", "timeout": 20}, {"tap": {"title": "开始"}, "timeout": 0.3}])", false, 1,
       {R"(player: step 1: saw the text "action 1")",
        R"(player: step 2 failed: no view {title "开始"} after 0.3 s)", "gamehost: the player script failed; exiting"}},
      {"a failed step with exitAfter", ns::Dictionary{{"exitAfter", 1}},
       R"([{"tap": {"title": "开始"}, "timeout": 0}])", false, 1,
       {R"(player: step 1 failed: no view {title "开始"} after 0 s)",
        "gamehost: exiting after 1 seconds as configured"}},
      {"exitAfter", ns::Dictionary{{"exitAfter", 0.3}}, "", false, 0,
       {"gamehost: exiting after 0.3 seconds as configured"}},
      {"a signal", {}, pageReady, true, 128 + SIGTERM,
       {R"(player: step 1: saw the text "action 1")", "player: done, 1 steps", "gamehost: ending on signal 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    startHost(host, c.config, c.player);
    std::string dataLine;
    ASSERT_TRUE(host.readUntil([&](const std::string& line) {
      if (line.rfind("gamehost: data folder ", 0) == 0) dataLine = line;
      return !dataLine.empty();
    })) << host.transcript();
    std::string folder = dataLine.substr(22, dataLine.find(" (made for") - 22);
    EXPECT_EQ(fs::path(folder).parent_path(), work / "tmp");
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "container"));
    if (c.terminate) {
      ASSERT_TRUE(host.readUntil([](const std::string& line) { return line == "player: done, 1 steps"; }))
          << host.transcript();
      host.signal(SIGTERM);
    }
    EXPECT_EQ(host.finish(), std::optional<int>(c.status)) << host.transcript();
    for (const auto& line : c.lines) EXPECT_TRUE(host.hasLine(line)) << line << "\n" << host.transcript();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(GameHostProgramTest, AGivenDataFolderStays) {
  GameHostProcess host;
  startHost(host, ns::Dictionary{{"data", "data"}, {"exitAfter", 0.3}});
  EXPECT_EQ(host.finish(), std::optional<int>(0)) << host.transcript();
  EXPECT_TRUE(host.hasLine("gamehost: data folder " + (work / "data").string())) << host.transcript();
  EXPECT_TRUE(fs::is_directory(work / "data" / "container"));
  EXPECT_TRUE(fs::is_directory(work / "data" / "device"));
}

TEST_F(GameHostProgramTest, APlayerLogsInThroughTheLoginWindow) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));

  GameHostProcess host;
  startHost(host, ns::Dictionary{{"page", pages->url(kLoginPagePath)}, {"userCenterBase", userCenter.serverSetting()}},
            std::string(R"({"timeout": 20, "steps": [)") + kLoginSteps + "]}");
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
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 20); return; }
    for (var i = 0; i < 25000; i++) send({action: 'roleLevelUpgrade', param: {roleLevel: String(i)}});
    setTimeout(function () { send({action: 'login'}); }, 300);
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
            std::string(R"({"timeout": 20, "steps": [)") + kLoginSteps + "]}");
  ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();

  EXPECT_TRUE(host.hasLine("player: done, 5 steps")) << host.transcript();
  EXPECT_EQ(userCenter.exchangesFor("login/dologin").size(), 1u);
  EXPECT_EQ(gameService.requests("login").size(), 1u);
  // Two statistics at a time; the ones that never end hold no more than that.
  EXPECT_LE(gameService.requests("gamelevelchange").size(), 2u);
  EXPECT_LE(gameService.loopback().connectionCount(), 6u);
  EXPECT_TRUE(host.hasLineContaining("QNSDK:Analytics: events come faster than the server takes them"))
      << host.transcript();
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
              std::string(R"({"timeout": 20, "steps": [)") + kLoginSteps + "]}");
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

TEST_F(GameHostProgramTest, SnapshotStepsWritePicturesIntoTheStartUpFilesFolder) {
  GameHostProcess host;
  startHost(host, ns::Dictionary{{"snapshots", "shots"}},
            R"({"timeout": 20, "steps": [{"waitForText": "action 1"}, {"snapshot": "page.png"}, {"wait": 0.2},
                                         {"snapshot": "again.png"}]})");
  ASSERT_TRUE(host.readUntil([](const std::string& line) { return line.rfind("player: done", 0) == 0; }))
      << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  // The host runs on the pinned device: its screen in pixels.
  sys::DeviceProfile device = sys::DeviceProfile::pinned();
  auto w = static_cast<std::size_t>(device.screenWidth * device.screenScale);
  auto h = static_cast<std::size_t>(device.screenHeight * device.screenScale);
  for (const char* file : {"page.png", "again.png"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(host.hasLineContaining(std::string(": snapshot ") + file + " (" + std::to_string(w) + " x " +
                                       std::to_string(h) + " px)"))
        << host.transcript();
    std::ifstream in(work / "shots" / file, std::ios::binary);
    ns::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ui::ImageRef image = ui::Image::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CGImage()->width(), w);
    EXPECT_EQ(image->CGImage()->height(), h);
  }
}

TEST_F(GameHostProgramTest, ABadSnapshotStepIsRefusedBeforeAnyStepRuns) {
  struct Case {
    const char* name;
    ns::Dictionary config;
    const char* player;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a path", ns::Dictionary{{"snapshots", "shots"}}, R"([{"wait": 0}, {"snapshot": "../escape.png"}])",
       "step 2: \"snapshot\" must be a file name"},
      {"not a png", ns::Dictionary{{"snapshots", "shots"}}, R"([{"snapshot": "shot.bmp"}])",
       "step 1: \"snapshot\" must be a file name"},
      {"no folder", {}, R"([{"snapshot": "shot.png"}])", "names no \"snapshots\" folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    startHost(host, c.config, c.player);
    EXPECT_EQ(host.finish(), std::optional<int>(2)) << host.transcript();
    EXPECT_TRUE(host.hasLineContaining(c.reason)) << host.transcript();
    EXPECT_FALSE(host.hasLineContaining("player: ")) << host.transcript();
    EXPECT_FALSE(fs::exists(work / "escape.png"));
  }
}

TEST_F(GameHostProgramTest, AScreenTooLargeToDrawOrTooManyPlayerStepsEndTheHostAtStart) {
  std::ofstream(work / "huge.json")
      << ns::jsonString(ns::Dictionary{{"screen", ns::Dictionary{{"width", 20000}, {"height", 20000}, {"scale", 4}}}});
  std::string tooManySteps = "[";
  for (std::size_t i = 0; i <= 10000; ++i) tooManySteps += i ? R"(,{"wait": 0})" : R"({"wait": 0})";
  tooManySteps += "]";
  struct Case {
    const char* name;
    ns::Dictionary config;
    std::string player;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a screen of 80000 px a side", ns::Dictionary{{"profile", "huge.json"}, {"snapshots", "shots"}},
       R"([{"snapshot": "first.png"}])", "screen must be at most 8192 pixels a side and 16777216 pixels in all"},
      {"10001 steps", {}, tooManySteps, "a player script has at most 10000 steps, not 10001"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.config.setObject(1, "exitAfter");
    GameHostProcess host;
    startHost(host, c.config, c.player);
    EXPECT_EQ(host.finish(), std::optional<int>(2)) << host.transcript();
    EXPECT_TRUE(host.hasLineContaining(c.reason)) << host.transcript();
    EXPECT_FALSE(host.hasLineContaining("player: ")) << host.transcript();
    EXPECT_FALSE(fs::exists(work / "shots" / "first.png"));
  }
}

TEST_F(GameHostProgramTest, TheDefaultBundleIsBuiltNextToTheProgram) {
  fs::path bundle = fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app";
  for (const char* file : {"Info.plist", "ZQ.plist", "ZQCodeKeys.json", "SResources.bundle/sdkParams.json",
                           "SResources.bundle/btn_close.png", "SResources.bundle/success.png",
                           "ZQSDK.bundle/ZQUserShow.storyboard"})
    EXPECT_TRUE(fs::is_regular_file(bundle / file)) << file;
  // The key table the app and the demo's server share is a usable one.
  std::ifstream keys(bundle / "ZQCodeKeys.json");
  EXPECT_TRUE(uctest::UserCenterServer::keyTableFromJSON(
      std::string((std::istreambuf_iterator<char>(keys)), std::istreambuf_iterator<char>())));

  GameHostProcess host;
  startHost(host, {}, R"([{"waitForText": "action 1", "timeout": 20}])");
  ASSERT_TRUE(host.readUntil([](const std::string& line) { return line == "player: done, 1 steps"; }))
      << host.transcript();
  ASSERT_TRUE(gameService.waitForRequests("init", 1));
  host.signal(SIGTERM);
  host.finish();
  EXPECT_TRUE(host.hasLine("gamehost: bundle " + bundle.string())) << host.transcript();
  // The SDK read the bundle: the app's identity and the parameter file's channel.
  auto init = gameService.requests("init").at(0);
  EXPECT_EQ(init.param("app_identifier"), "com.quorlen.vastrel");
  EXPECT_EQ(init.param("vname"), "1.0.0");
  EXPECT_EQ(init.param("chid"), "1");
  EXPECT_EQ(init.param("appkey"), "qlnvstrb");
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
            R"({"timeout": 20, "steps": [
                {"type": "player02", "into": {"placeholder": "请输入账号"}},
                {"type": "Pw#player02", "into": {"placeholder": "请输入密码"}},
                {"tap": {"title": "登录"}},
                {"tap": {"class": "CXRSubNameCell"}},
                {"waitForText": "action 3"},
                {"tap": {"class": "AccTouch"}},
                {"tap": {"title": "＋\n加速"}},
                {"tap": {"title": "开始"}},
                {"waitFor": {"title": "暂停"}}]})");
  // The page's clock, a tick a second: before the player is done, and after.
  std::vector<long> before, after;
  bool done = false, windowMissing = false;
  ASSERT_TRUE(host.readUntil([&](const std::string& line) {
    windowMissing = line.find("loadAlterLoginVCResultSuccess:failed:] is not available") != std::string::npos;
    if (line.rfind("player: done", 0) == 0) done = true;
    if (auto at = line.find("console: page clock +"); at != std::string::npos)
      (done ? after : before).push_back(std::atol(line.c_str() + at + 21));
    return windowMissing || after.size() >= 4 || line.find(" failed") != std::string::npos;
  }, 60)) << host.transcript();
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
  // user center, whose home tab greets the player; closing it gives the ball back. Opened again,
  // the user center's account switch logs the player out.
  startHost(host, ns::Dictionary{{"page", pages->url(kLoginPagePath)}, {"userCenterBase", userCenter.serverSetting()}},
            std::string(R"({"timeout": 20, "steps": [)") + kLoginSteps + R"(,
                {"tap": {"class": "CXRHelperBtn"}},
                {"wait": 0.5},
                {"tap": {"class": "CXRHelperBtn"}},
                {"waitForText": "玩家:player01"},
                {"tap": {"label": "返回游戏"}},
                {"waitFor": {"class": "CXRHelperBtn"}},
                {"wait": 1},
                {"tap": {"class": "CXRHelperBtn"}},
                {"tap": {"title": "切换账号"}},
                {"waitForText": "action 4"}]})");
  ASSERT_TRUE(untilThePlayerEnds(host)) << host.transcript();
  // The second opening's news may still be on its way when the player is done: the host ends
  // once the server has seen it, or has heard nothing more for a while.
  for (std::size_t seen = userCenter.exchanges().size();
       userCenter.exchangesFor("News/lists").size() < 2 && userCenter.waitForExchanges(seen + 1);
       seen = userCenter.exchanges().size()) {
  }
  host.signal(SIGTERM);
  host.finish();
  userCenter.stop();

  EXPECT_TRUE(host.hasLine("player: done, 15 steps")) << host.transcript();
  // The account switch in the user center reaches the page as a failed login.
  EXPECT_TRUE(host.hasLineContaining(R"(console: page receives {"action":"4")")) << host.transcript();
  for (const char* path : {"Home/number", "Home/index"}) {
    auto asked = userCenter.exchangesFor(path);
    ASSERT_EQ(asked.size(), 2u) << path;  // once per opening
    EXPECT_EQ(asked[0].text("username"), "player01") << path;
  }
  EXPECT_EQ(userCenter.exchangesFor("News/lists").size(), 2u);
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
              std::string(R"({"timeout": 20, "steps": [
                {"type": "player01", "into": {"placeholder": "请输入账号"}},
                {"type": "Pw#player01\n", "into": {"placeholder": "请输入密码"}},
                {"tap": {"title": "登录"}},
                {"tap": {"class": "CXRSubNameCell"}},
                {"waitForText": "action 3"},
                {"waitFor": {"title": "立即支付"}},
                {"wait": 0.8},
                {"drag": {"title": "●  平台币支付"}, "to": [200, 0]},
                {"tap": {"title": "立即支付"}},
                {"waitForText": "action 7"}]})"));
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

TEST_F(GameHostProgramTest, StartUpFilesThatAreNoRegularFileOrTooLongEndTheHostWithOneLine) {
  fs::create_directories(work / "folder");
  {
    // Sparse: one byte past the limit without writing 16 MB.
    std::ofstream(work / "long.json") << "{}";
    fs::resize_file(work / "long.json", (16u << 20) + 1);
  }
  std::string folder = (work / "folder").string(), longFile = (work / "long.json").string();
  // A start-up file of its own for each case.
  auto startUp = [&](const std::string& name, ns::Dictionary extra) {
    ns::Dictionary config{{"page", pages->url(kPagePath)}, {"exitAfter", 0.3}};
    for (const auto& [key, value] : extra.entries()) config.setObject(value, key);
    std::ofstream(work / name) << ns::jsonString(config);
    return (work / name).string();
  };
  struct Case {
    const char* name;
    std::string configFile;
    std::string line;
  };
  std::vector<Case> cases = {
      {"a start-up file that is a folder", folder, "gamehost: " + folder + ": not a regular file"},
      {"a start-up file that is a device", "/dev/zero", "gamehost: /dev/zero: not a regular file"},
      {"a start-up file that is too long", longFile, "gamehost: " + longFile + ": longer than 16 MB"},
      {"an anchor that is a folder", startUp("anchor.json", ns::Dictionary{{"anchors", ns::Array{"folder"}}}),
       "gamehost: anchor " + folder + ": not a regular file"},
      {"a device profile that is a device", startUp("profile.json", ns::Dictionary{{"profile", "/dev/zero"}}),
       "gamehost: device profile /dev/zero: not a regular file"},
      {"a player script that is too long", startUp("player.json", ns::Dictionary{{"player", "long.json"}}),
       "gamehost: player script " + longFile + ": longer than 16 MB"},
      {"a data folder that is a file", startUp("data.json", ns::Dictionary{{"data", "long.json"}}),
       "gamehost: cannot make " + longFile + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    ASSERT_TRUE(host.start(c.configFile, (work / "tmp").string(), (work / "home").string()));
    EXPECT_EQ(host.finish(), std::optional<int>(2)) << host.transcript();
    EXPECT_EQ(host.lines(), std::vector<std::string>{c.line}) << host.transcript();
  }
}

// Without "data" the host makes its folder under $TMPDIR; when that is no folder it can write in,
// the host ends at once with one line and status 1, as for any data folder it cannot make.
TEST_F(GameHostProgramTest, AnUnusableTemporaryFolderEndsTheHostWithOneLine) {
  std::ofstream(work / "plain-file") << "x";
  fs::create_directories(work / "read-only");
  fs::permissions(work / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  ns::Dictionary config{{"page", pages->url(kPagePath)}, {"exitAfter", 0.3}};
  std::ofstream(work / "host.json") << ns::jsonString(config);
  struct Case {
    const char* name;
    std::string tmpdir;
    std::string line;
  };
  std::vector<Case> cases = {
      {"a file", (work / "plain-file").string(),
       "gamehost: cannot make a data folder: the temporary folder " + (work / "plain-file").string() +
           " is not usable: Not a directory"},
      {"a missing folder", (work / "missing").string(),
       "gamehost: cannot make a data folder: the temporary folder " + (work / "missing").string() +
           " is not usable: No such file or directory"},
      // A folder no one can make folders in.
      {"/proc", "/proc", "gamehost: cannot make a data folder in /proc: No such file or directory"},
  };
  // (the superuser writes in a folder whatever its permissions)
  if (::geteuid() != 0)
    cases.push_back({"a folder that cannot be written in", (work / "read-only").string(),
                     "gamehost: cannot make a data folder in " + (work / "read-only").string() +
                         ": Permission denied"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    ASSERT_TRUE(host.start((work / "host.json").string(), c.tmpdir, (work / "home").string()));
    EXPECT_EQ(host.finish(), std::optional<int>(1)) << host.transcript();
    EXPECT_EQ(host.lines(), std::vector<std::string>{c.line}) << host.transcript();
  }
  fs::permissions(work / "read-only", fs::perms::owner_all);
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
            std::string(R"({"timeout": 20, "steps": [)") + kLoginSteps + R"(,
                {"wait": 2},
                {"waitFor": {"class": "ZQGameOverView"}},
                {"waitForText": "防沉迷提示"}]})");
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
            std::string(R"({"timeout": 20, "steps": [)") + kLoginSteps + R"(,
                {"tap": {"class": "CXRHelperBtn"}},
                {"wait": 0.5},
                {"tap": {"class": "CXRHelperBtn"}},
                {"waitForText": "玩家:player01"},
                {"tap": {"title": "客服"}},
                {"waitForText": "客服在线"}]})");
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
