// The host end to end in one process: the game page's commands cross the bridge to the SDK,
// which asks the loopback game-service and user-center servers, and the answers come back to the
// page as events. The user centre's login window is stood in for at the user-center SDK's own
// boundary (it logs in the next account of a queue and answers with its sub-account at once, or
// holds the answer as the sub-account picker does); everything past it is real.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/Exit.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/web/Page.h"
#include "sdk/QNSDK.h"
#include "sdk/SWindowManager.h"
#include "sdk/wrapper/SUserCenterFacade.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"
#include "support/usercenter/UserCenterServer.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"

namespace hosttest {

using testing::GameServiceServer;


inline constexpr const char* kPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58";

inline constexpr const char* kGamePage = R"(<!doctype html>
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

    // The login window logs the next account in, its login session begun as the real window's
    // login answer begins it, and answers with its chosen sub-account at once (or, while
    // holdLogins is set, keeps the answer as the sub-account picker does until handOff()).
    previousLoginWindow = UserCenterNeighbours::loadAlterLoginVC().exchange(
        [this](ZQLoginSuccessCallback success, ZQLoginFailedCallback failed) {
          ++loginWindows;
          loginFailed = failed;  // the user centre's "切换账号" later answers through it
          const std::string account = accounts.front();
          if (accounts.size() > 1) accounts.pop_front();
          ZQLoginSession::begin(account, "sid-" + account);
          heldLogin = [account, success] {
            ZQLoginSession::chooseSubAccount(account);
            success(ns::Value("1767225600"), ns::Value(account), ns::Value("s"), ns::Value("1"));
            // As the window's closing does: the floating ball's owner reads the session again.
            ZQFloatingBallOwner::shared().sessionChanged();
          };
          if (!holdLogins) handOff();
        });
    sys::setExitHandler([this](int status) { exits.push_back(status); });
  }
  void TearDown() override {
    sys::setExitHandler(nullptr);
    UserCenterNeighbours::loadAlterLoginVC().exchange(previousLoginWindow);
    SUserCenterFacade::setCurrent(nullptr);
    while (automation::frontAlert()) automation::pressAlertButtonAtIndex(0);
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
  // The held login's sub-account is chosen: the window hands the login on.
  void handOff() {
    auto held = std::move(heldLogin);
    heldLogin = nullptr;
    if (held) held();
  }
  // The game-service server's answer to the login of the account `puid` (game user `uid`).
  static ns::Dictionary loginAnswerFor(const std::string& uid, const std::string& puid) {
    ns::Dictionary data = GameServiceServer::defaultLoginData().mutableCopy();
    data.setObject(uid, "uid");
    data.setObject(puid, "puid");
    return ns::Dictionary{{"errno", 0}, {"data", data}};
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
  ZQLoginFailedCallback loginFailed;  // the last login window's failure callback
  // The accounts the login windows log in, in turn; the last one stays for every later window.
  std::deque<std::string> accounts{"zq_20001"};
  bool holdLogins = false;          // the windows keep their answers until handOff()
  std::function<void()> heldLogin;  // the answer a window keeps
  std::vector<int> exits;
};

}  // namespace hosttest
