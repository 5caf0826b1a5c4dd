// The main job's demo: the game host end to end on this machine. It starts three loopback HTTPS
// servers signed by a test CA (the game-service server, the user-center server with one demo
// account and the speed accelerator enabled, and a page server with a small demo game page),
// writes a start-up file that trusts the CA and a player script that logs in through the user
// centre's login window and then switches the accelerator on in its panel, runs the real
// `gamehost` program on them, and prints what crossed the page bridge, how fast the page's clock
// ran, and what each server was asked.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "DemoGamePage.h"
#include "common/HostProcess.h"
#include "platform/core/Value.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/system/DeviceProfile.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"
#include "support/usercenter/UserCenterLogo.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "support/usercenter/UserCenterServer.h"

namespace fs = std::filesystem;

namespace {

using tools::writeFile;

constexpr const char* kAccount = "demo01";
constexpr const char* kPassword = "Quorlen#2026";
constexpr const char* kSubAccountNickname = "青锋";
// How long the host may run at most; the demo ends it sooner once the story is told.
constexpr double kHostTimeLimit = 90;

std::string redact(std::string text) {
  for (std::size_t at; (at = text.find(kPassword)) != std::string::npos;) text.replace(at, std::strlen(kPassword), "***");
  return text;
}

const std::set<std::string> kPublicFields = {
    "udid",     "vname",     "vcode",      "vcc",     "vhc",     "os_platform", "app_identifier", "app_name",
    "idfa",     "mac",       "device",     "os_vname", "os_vcode", "resolution", "net_env",        "net_market",
    "cip",      "os_brand",  "idfv",       "lang",    "timestamp", "chid",      "appleid",        "appkey"};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "gamehost-demo-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("demo: cannot make a work folder");
    return 1;
  }
  fs::path work = pattern;

  // ---- the three servers ----
  testing::GameServiceServer gameService;
  uctest::UserCenterServer userCenter;
  testing::LoopbackServer pages(testing::LoopbackServer::Scheme::HTTPS);
  pages.on("GET", demo::kGamePagePath, testing::LoopbackServer::text(demo::kGamePage, "text/html; charset=utf-8"));
  if (!gameService.start() || !userCenter.start() || !pages.start()) {
    std::cerr << "demo: a loopback server did not start\n";
    return 1;
  }
  // The user-center server reads coded bodies with the very key table the app carries.
  std::string bundleKeys = fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app" / "ZQCodeKeys.json";
  if (!userCenter.loadKeyTable(bundleKeys)) {
    std::cerr << "demo: cannot read the app's key table " << bundleKeys << "\n";
    return 1;
  }
  uctest::UserCenterAccount account;
  account.name = kAccount;
  account.password = kPassword;
  account.subAccounts = {ns::Dictionary{{"nickname", kSubAccountNickname},
                                        {"username", "demo01_s1"},
                                        {"sign", "#demo01-s1-sign"},
                                        {"login_time", "1767225600"}}};
  userCenter.addAccount(account);
  userCenter.setAcceleratorEnabled(true);
  // The demo account pays its order by platform coins, at a discount of 9.5.
  userCenter.payWorld().setCoins(kAccount, 100);
  userCenter.payWorld().setDiscount(0.95);

  // ---- the host's start-up file and player script ----
  writeFile(work / "ca.pem", testing::TestCertificates::shared()->ca().certificatePEM);
  ns::Array steps;
  // The login window's logo arrives from the user-center server (pixels over the screen's scale).
  const double logoScale = sys::DeviceProfile::pinned().screenScale;
  steps.addObject(ns::Dictionary{
      {"waitFor", ns::Dictionary{{"imageSize", ns::Array{uctest::kSdkLogoPixelWidth / logoScale,
                                                         uctest::kSdkLogoPixelHeight / logoScale}}}}});
  steps.addObject(ns::Dictionary{{"type", kAccount}, {"into", ns::Dictionary{{"placeholder", "请输入账号"}}}});
  steps.addObject(ns::Dictionary{{"type", kPassword}, {"into", ns::Dictionary{{"placeholder", "请输入密码"}}}});
  steps.addObject(ns::Dictionary{{"snapshot", "login-window.png"}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "登录"}}}});
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"class", "CXRSubNameCell"}}}});
  steps.addObject(ns::Dictionary{{"snapshot", "sub-account-picker.png"}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "CXRSubNameCell"}}}});
  steps.addObject(ns::Dictionary{{"waitForText", "action 3 (login success)"}});
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "立即支付"}}}});
  steps.addObject(ns::Dictionary{{"wait", 0.8}});  // the pay centre slides in
  steps.addObject(ns::Dictionary{{"snapshot", "pay-centre.png"}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "立即支付"}}}});
  steps.addObject(ns::Dictionary{{"waitForText", "paid 1 order"}});
  // The page's second order, paid by the wallet app: the wallet tells the user-center server and
  // comes back; the result card waits for the server's confirmation and goes back to the game.
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "○  钱包APP支付"}}}});
  steps.addObject(ns::Dictionary{{"wait", 0.8}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "○  钱包APP支付"}}}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "立即支付"}}}});
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"text", "支付成功"}}}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "返回游戏"}}}});
  steps.addObject(ns::Dictionary{{"waitForText", "paid 2 orders"}});
  // The accelerator's floating control, shown since the login window asked the server: open its
  // panel, step the factor to 2 and start.
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "AccTouch"}}}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "＋\n加速"}}}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "开始"}}}});
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "暂停"}}}});
  // The floating ball: a tap pulls it out from the edge, a second opens the user center, whose
  // home tab greets the player; closing it gives the ball back.
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "CXRHelperBtn"}}}});
  steps.addObject(ns::Dictionary{{"wait", 0.5}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "CXRHelperBtn"}}}});
  steps.addObject(ns::Dictionary{{"waitForText", "玩家:"}});
  steps.addObject(ns::Dictionary{{"snapshot", "user-center.png"}});
  // The server-open tab lists the upcoming servers; a swipe across the list shows the opened ones.
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "开服"}}}});
  steps.addObject(ns::Dictionary{{"waitForText", "新1服"}});
  steps.addObject(ns::Dictionary{{"drag", "新1服"}, {"to", ns::Array{0, 90}}});
  steps.addObject(ns::Dictionary{{"waitForText", "老1服"}});
  steps.addObject(ns::Dictionary{{"snapshot", "server-open.png"}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"label", "返回游戏"}}}});
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"class", "CXRHelperBtn"}}}});
  writeFile(work / "player.json", ns::jsonString(ns::Dictionary{{"timeout", 30}, {"steps", steps}},
                                                 ns::NSJSONWritingPrettyPrinted));
  // The pictures stay after the demo, in the build folder.
  const fs::path snapshots = DEMO_SNAPSHOTS;
  std::error_code cleared;
  for (const auto& old : fs::directory_iterator(snapshots, cleared))
    if (old.path().extension() == ".png") fs::remove(old.path(), cleared);
  ns::Dictionary config{{"page", pages.url(demo::kGamePagePath)},
                        {"gameServiceBase", gameService.apiBase()},
                        {"userCenterBase", userCenter.serverSetting()},
                        {"walletApp", ns::Dictionary{{"status", "9000"},
                                                     {"delay", 1},
                                                     {"notify", userCenter.apiBase() +
                                                                    uctest::UserCenterPayWorld::kWalletNotifyPath}}},
                        {"anchors", ns::Array{"ca.pem"}},
                        {"player", "player.json"},
                        {"snapshots", snapshots.string()},
                        {"exitAfter", kHostTimeLimit}};
  writeFile(work / "gamehost.json", ns::jsonString(config, ns::NSJSONWritingPrettyPrinted));

  std::cout << "demo: game page        " << pages.url(demo::kGamePagePath) << "\n"
            << "demo: game service     " << gameService.apiBase() << "\n"
            << "demo: user center      " << userCenter.serverSetting() << " (account " << kAccount << ")\n"
            << "demo: start-up file    " << (work / "gamehost.json").string() << "\n"
            << "demo: screen pictures  " << snapshots.string() << "\n"
            << "demo: running " << GAMEHOST_BINARY << " --config gamehost.json\n\n";

  // ---- the host ----
  tools::HostProcess host;
  if (!host.start(GAMEHOST_BINARY, (work / "gamehost.json").string())) {
    std::perror("demo: cannot start gamehost");
    return 1;
  }
  std::vector<std::string> bridge;
  bool loginWindowMissing = false, loggedIn = false, allSent = false, playerFailed = false, payCentreMissing = false;
  int paid = 0;  // action 7 events the page received
  bool playerDone = false;
  bool stopping = false;
  // The page's clock, one entry a second: before and after the player switched the speed-up on.
  std::vector<long> clockBefore, clockAfter;
  bool switchedOn = false;
  std::string ownData;  // the data folder the host made for itself
  auto stopAt = std::chrono::steady_clock::time_point::max();
  for (;;) {
    std::string line;
    bool ended = false;
    if (host.readLine(line, 0.2, ended)) {
      std::cout << "  gamehost | " << redact(line) << "\n" << std::flush;
      if (contains(line, "console: page sends") || contains(line, "console: page receives")) bridge.push_back(line);
      if (contains(line, "loadAlterLoginVCResultSuccess:failed:] is not available")) loginWindowMissing = true;
      if (contains(line, "console: page receives {\"action\":\"3\"")) loggedIn = true;
      if (contains(line, "loadToPayVCWithroleid:") && contains(line, "is not available")) payCentreMissing = true;
      if (contains(line, "console: demo: every command sent")) allSent = true;
      if (contains(line, "console: page receives {\"action\":\"7\"")) ++paid;
      if (contains(line, "player: step") && contains(line, "failed")) playerFailed = true;
      if (contains(line, "player: done")) playerDone = true;
      if (contains(line, "player: step") && contains(line, "\"暂停\"")) switchedOn = true;
      if (auto at = line.find("console: page clock +"); at != std::string::npos)
        (switchedOn ? clockAfter : clockBefore).push_back(std::atol(line.c_str() + at + 21));
      if (auto at = line.find("gamehost: data folder "); at != std::string::npos && contains(line, "(made for"))
        ownData = line.substr(at + 22, line.find(" (made for") - at - 22);
    }
    if (ended) break;
    // The story is told: give the last requests a moment, then end the host as Ctrl-C would.
    // With the speed-up on, a few seconds of the page's clock tell how fast it runs.
    bool clockTold = playerDone && clockAfter.size() >= 3;
    if (!stopping && ((allSent && clockTold && (paid >= 2 || payCentreMissing)) || loginWindowMissing || playerFailed)) {
      stopping = true;
      stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(allSent ? 3 : 1);
    }
    if (stopping && std::chrono::steady_clock::now() >= stopAt) {
      ::kill(host.pid, SIGTERM);
      stopAt = std::chrono::steady_clock::time_point::max();
    }
  }
  int status = host.wait();

  // ---- what happened ----
  std::cout << "\ndemo: gamehost ended with status " << status << (stopping ? " (ended by the demo)" : "") << "\n";
  if (!ownData.empty())
    std::cout << "demo: its data folder " << ownData << (fs::exists(ownData) ? " is still there" : " is gone") << "\n";
  std::cout << "\n== across the page bridge (" << bridge.size() << " messages) ==\n";
  for (const auto& line : bridge) std::cout << "  " << line.substr(line.find("page ")) << "\n";

  auto median = [](std::vector<long> values) {
    if (values.empty()) return 0L;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::cout << "\n== the page's clock over one-second timers ==\n"
            << "  before the speed-up: " << clockBefore.size() << " ticks, median +" << median(clockBefore) << " ms\n"
            << "  after \"开始\" at X 2: " << clockAfter.size() << " ticks, median +" << median(clockAfter) << " ms\n";

  std::cout << "\n== game-service server (" << gameService.requestCount() << " requests) ==\n";
  for (const auto& request : gameService.requests()) {
    // The fields of the call itself; the public parameters every request carries are left out.
    std::string fields;
    for (const auto& [name, value] : request.form) {
      if (kPublicFields.count(name)) continue;
      fields += " " + name + "=" + (name == "sign" || name == "token" ? std::string("***") : value);
    }
    std::cout << "  POST " << request.raw.path << fields << "\n";
  }
  std::cout << "\n== user-center server (" << userCenter.exchanges().size() << " requests) ==\n";
  for (const auto& exchange : userCenter.exchanges())
    std::cout << "  " << exchange.request.method << " " << exchange.path << " " << redact(exchange.parametersJSON)
              << "\n";
  std::cout << "\n== page server (" << pages.requestCount() << " requests) ==\n";
  for (const auto& request : pages.requests()) std::cout << "  " << request.method << " " << request.path << "\n";

  std::cout << "\n";
  bool ok;
  if (loggedIn) {
    std::cout << "demo: the player logged in through the user centre's login window; the page received the "
                 "game-service user (action 3) and sent its role, level, name, anti-addiction and pay commands.\n";
    if (payCentreMissing)
      std::cout << "demo: the pay created its order on the game-service server; this build has no pay centre yet, "
                   "so the pay stops at the user-center facade.\n";
    if (paid >= 1) {
      for (const auto& exchange : userCenter.exchangesFor("Ttbpaynew/ttbnew"))
        std::cout << "demo: the pay centre paid by platform coins: " << exchange.request.method << " " << exchange.path
                  << " " << redact(exchange.parametersJSON) << "\n";
      std::cout << "demo: the page received action 7 (pay success); " << kAccount << " has "
                << userCenter.payWorld().coins(kAccount) << " platform coins left.\n";
    }
    if (paid >= 2) {
      for (const char* path : {"APayapp/apppayios", "APayappother/apppayios"})
        for (const auto& exchange : userCenter.exchangesFor(path))
          std::cout << "demo: the pay centre ordered a wallet payment: " << exchange.request.method << " "
                    << exchange.path << "\n";
      for (const auto& exchange : userCenter.exchangesFor(uctest::UserCenterPayWorld::kWalletNotifyPath))
        std::cout << "demo: the wallet app told the server of the payment: " << exchange.request.method << " "
                  << exchange.path << " " << exchange.parametersJSON << "\n";
      std::cout << "demo: the result card saw the server's confirmation after " << userCenter.exchangesFor("Pay/getUserSuccess").size()
                << " poll(s); the page received action 7 (pay success) for the wallet payment too.\n";
    } else if (paid == 1) {
      std::cout << "demo: the wallet payment did not reach the page.\n";
    }
    // The speed-up shows: the page's second lasts about two after the switch.
    long after = median(clockAfter);
    bool spedUp = after >= 1700 && after <= 2300;
    std::cout << "demo: the player opened the accelerator's panel, stepped the factor to 2 and started it; the "
                 "page's clock "
              << (spedUp ? "then ran twice as fast.\n" : "did not run twice as fast.\n");
    if (playerDone)
      std::cout << "demo: the player pulled the floating ball out, opened the user center (its home tab asked "
                   "\"Home/index\"), swiped the server-open tab from the upcoming servers (\"Server/lists\" "
                   "\"is_display\" \"1\") to the opened ones (\"0\") and closed it again.\n";
    ok = allSent && !playerFailed && playerDone && spedUp && (paid >= 2 || payCentreMissing);
  } else if (loginWindowMissing) {
    std::cout << "demo: the page's login reached the user-center facade, but this build has no login window "
                 "yet, so the login stops there.\n";
    ok = true;
  } else {
    std::cout << "demo: the login did not complete" << (playerFailed ? " (a player step failed)" : "") << ".\n";
    ok = false;
  }
  std::vector<std::string> pictures;
  std::error_code listed;
  for (const auto& entry : fs::directory_iterator(snapshots, listed))
    if (entry.path().extension() == ".png") pictures.push_back(entry.path().filename().string());
  std::sort(pictures.begin(), pictures.end());
  std::cout << "demo: " << pictures.size() << " pictures of the screen in " << snapshots.string() << "\n";
  for (const auto& picture : pictures) std::cout << "  " << picture << "\n";
  std::error_code ec;
  fs::remove_all(work, ec);
  gameService.stop();
  userCenter.stop();
  pages.stop();
  return ok ? 0 : 1;
}
