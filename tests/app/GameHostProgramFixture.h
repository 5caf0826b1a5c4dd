// The real gamehost program, run as a child process on the real clock against loopback servers:
// a fresh work folder (its temporary, home and data folders), the game's pages, the game-service
// server, and helpers that write the start-up file and player script, start the host and read
// what it said.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "GameHostProcess.h"
#include "platform/core/Value.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "support/usercenter/UserCenterServer.h"

namespace programtest {

namespace fs = std::filesystem;

inline constexpr const char* kPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58";
inline constexpr const char* kLoginPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/login";
inline constexpr const char* kClockPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/clock";

// Shows each event as text; the login page also asks for a login once it can, and the clock
// page also logs how far Date.now() moved over each one-second timer.
inline std::string gamePage(bool login, bool clock = false) {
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
inline constexpr const char* kPayPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/pay";
inline constexpr const char* kPayPage = R"(<!doctype html>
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
  // A player script of `steps` (step objects, comma-separated). Each step waits at most half the
  // hang guard for its view or text (in the child's time, the real one): the child does the same
  // work many times slower on a busy machine or in a sanitizer build, and a step that hangs still
  // ends the script with its own line before the test stops waiting. A step meant to fail says its
  // own short "timeout".
  static std::string playerScript(const std::string& steps) {
    return R"({"timeout": )" + std::to_string(testing::kHangGuard / 2) + R"(, "steps": [)" + steps + "]}";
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
  static bool untilThePlayerEnds(GameHostProcess& host) {
    return host.readUntil([](const std::string& line) {
      return line.rfind("player: done", 0) == 0 ||
             (line.rfind("player: step ", 0) == 0 && line.find(" failed: ") != std::string::npos);
    });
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
              playerScript(std::string(kLoginSteps) + R"(,
                {"waitFor": {"title": "立即支付"}},
                {"wait": 0.8},
                {"tap": {"title": "钱包APP支付", "contains": true}},
                {"waitFor": {"title": "●  钱包APP支付"}},
                {"tap": {"title": "立即支付"}},
                {"waitForText": ")" + card + R"("},
                {"wait": )" + std::to_string(beforeClosing) + R"(},
                {"tap": {"title": "返回游戏"}},
                {"waitForText": "action 8"},
                {"wait": 3})"));
    EXPECT_TRUE(untilThePlayerEnds(host)) << host.transcript();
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

}  // namespace programtest
