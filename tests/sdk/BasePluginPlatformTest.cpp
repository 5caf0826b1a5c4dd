#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/NetworkState.h"
#include "platform/ui/AlertView.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SRequestCacheManager.h"
#include "support/gameservice/GameServiceServer.h"

using namespace sdktest;
using testing::GameServiceAnswer;
using testing::GameServiceServer;

namespace sdktest {
OBJC_REGISTER(TestBinding, SBasePluginPlatform) {}
}  // namespace sdktest

namespace {
using BasePluginPlatformTest = PlatformPluginTest;
}  // namespace

TEST_F(BasePluginPlatformTest, InitializeSendsInitThenReportsInitSuccessOnce) {
  SPluginManager::getInstance()->initialize();
  EXPECT_EQ(plugin->calls, std::vector<std::string>{"initSDK"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodeInitSuccess);
  EXPECT_TRUE(events[0].result.isNil());
  auto init = requestsFor("init", 1);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_FALSE(init[0].hasParam("uid"));
  EXPECT_FALSE(init[0].hasParam("roleid"));

  plugin->doInitSDKSuccess();
  EXPECT_EQ(events.size(), 1u);

  // A login asked for before init succeeded starts when it does.
  plugin->doInitSDKFailure(SErrorPlatform::getInitFailure());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].action, SDKActionCodeInitFailure);
  plugin->didCallLoginMethod = true;
  plugin->doInitSDKSuccess();
  EXPECT_EQ(events.back().action, SDKActionCodeInitSuccess);
  EXPECT_EQ(plugin->calls.back(), "doLogin");
}

TEST_F(BasePluginPlatformTest, ResultsReachThePageAsActionCodes) {
  auto error = SError::errorWithCode(12, "坏了");
  plugin->doLoginFailure(error);
  plugin->doAccountSwitchFailure(error);
  plugin->doPaySuccess();
  plugin->doPayFailure(error);
  plugin->onActivateCanceled();
  ns::Value errorDict(ns::Dictionary{{"code", "12"}, {"message", "坏了"}});
  std::vector<std::pair<std::int64_t, ns::Value>> expected = {
      {3, errorDict}, {5, errorDict}, {6, ns::Value()}, {7, errorDict},
      {3, ns::Value(ns::Dictionary{{"code", "-1"}, {"message", "取消激活"}})}};
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].action, expected[i].first) << i;
    EXPECT_TRUE(events[i].result.isEqual(expected[i].second)) << i << " " << events[i].result.description();
  }
}

TEST_F(BasePluginPlatformTest, LoginSuccessKeepsTheUserUntilTheAccountSwitch) {
  logIn();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodeLoginSuccess);
  ASSERT_TRUE(plugin->getUser());
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(*plugin->getUser())));
  EXPECT_TRUE(plugin->user() && plugin->user()->userId);

  plugin->setRoleInfo(validRole());
  // The account platform's logout ends the login the user was kept with.
  plugin->switchLogin();
  plugin->doAccountSwitchLogoutSuccess();
  EXPECT_EQ(events.back().action, SDKActionCodeAccountSwitchLogoutSuccess);
  EXPECT_FALSE(plugin->getUser());
  EXPECT_FALSE(plugin->loginVerify());
  EXPECT_FALSE(plugin->roleInfo());
}

TEST_F(BasePluginPlatformTest, RoleChecksShowTheLastFailingMessage) {
  struct Case {
    const char* name;
    bool loggedIn;
    std::vector<std::pair<const char*, ns::Value>> changes;  // nil removes the key
    const char* message;                                     // "" when every check passes
  };
  std::vector<Case> cases = {
      {"valid", true, {}, ""},
      {"not logged in", false, {}, "还未登录成功?"},
      {"no id", true, {{"roleId", ns::Value()}}, "角色信息->角色ID为空"},
      {"empty name", true, {{"roleName", ""}}, "角色信息->角色名为空"},
      {"level 0", true, {{"roleLevel", "0"}}, "角色信息->角色等级小于或等于0"},
      {"negative level passes", true, {{"roleLevel", -3}}, ""},
      {"negative vip", true, {{"roleVipLevel", "-1"}}, "角色信息->角色VIP等级小于0"},
      {"no zone", true, {{"zoneId", ns::Value()}}, "角色信息->区服ID为空"},
      {"no zone name", true, {{"zoneName", ""}}, "角色信息->区服名为空"},
      {"negative balance", true, {{"balance", "-0.5"}}, "角色信息->用户游戏币余额不能小于0"},
      {"no id and no isNewRole", true, {{"roleId", ns::Value()}, {"isNewRole", ns::Value()}},
       "角色信息->是否新角色为空"},
      {"isNewRole 2", true, {{"isNewRole", "2"}}, "角色信息->是否新角色只能传0或1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dismissHud();
    plugin->switchLogin();
    plugin->clearTempData();
    if (c.loggedIn) logIn();
    auto role = validRole();
    for (const auto& [key, value] : c.changes) role.setValue(value, key);
    server.clearLog();
    plugin->setRoleInfo(role);
    if (*c.message) {
      EXPECT_EQ(shownHud(), (HudState{true, c.message, "error"}));
    } else {
      EXPECT_FALSE(shownHud().visible) << hud().text;
    }
    // The role is kept whatever the checks found, and reported for the player logged in.
    ASSERT_TRUE(plugin->roleInfo());
    if (!c.loggedIn) {
      app->advance(SStatisticsQueue::kSlotSeconds);
      settle();
      EXPECT_EQ(server.requestCount("role"), 0u);
      continue;
    }
    auto posted = requestsFor("role", 1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].param("level"), posted[0].param("rolelevel"));
    EXPECT_TRUE(posted[0].hasParam("uid"));
  }
}

// Every statistic but "init" names the player logged in: with nobody (before the first login,
// after a logout, after a switch whose next login is not verified yet) none goes out, whatever the
// page reports.
TEST_F(BasePluginPlatformTest, WithNobodyLoggedInNoStatisticGoesOut) {
  struct Road {
    const char* name;
    std::function<void()> leave;
  };
  std::vector<Road> roads = {
      {"before the first login", [] {}},
      {"after a logout",
       [&] {
         logIn();
         plugin->switchLogin();
         plugin->doAccountSwitchLogoutSuccess();
       }},
      {"after a switch, before the next check",
       [&] {
         logIn();
         plugin->switchLogin();
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    plugin->switchLogin();
    plugin->clearTempData();
    road.leave();
    ASSERT_FALSE(plugin->user());
    server.clearLog();
    dismissHud();
    auto role = validRole();
    role.setObject(road.name, "roleName");  // never the role the server heard last
    plugin->setRoleInfo(role);
    plugin->onRoleLevelUpgrade(40);
    plugin->onRoleNameUpdate(std::string("无人"));
    plugin->doAntiAddictionQuery();
    app->advance(SStatisticsQueue::kSlotSeconds);
    settle();
    // The role is kept for the game all the same.
    ASSERT_TRUE(plugin->roleInfo());
    EXPECT_EQ(plugin->roleInfo()->roleName, std::optional<std::string>("无人"));
    // What went out by the time a login's own role has been answered: that role only.
    ns::LogCapture log;
    logIn();
    plugin->setRoleInfo(validRole());
    ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
    settle();
    EXPECT_EQ(server.requestCount(), server.requestCount("login") + 1);
    for (const auto& request : server.requests())
      EXPECT_TRUE(request.path == "login" || request.hasParam("uid")) << request.path;
  }
}

TEST_F(BasePluginPlatformTest, RoleEventCarriesTheRoleAndUserKeys) {
  logIn();
  auto role = validRole();
  role.setValue(ns::Value(), "fightValue");
  role.setObject("-3", "roleLevel");
  plugin->setRoleInfo(role);
  auto posted = requestsFor("role", 1);
  ASSERT_EQ(posted.size(), 1u);
  const auto& r = posted[0];
  std::vector<std::pair<const char*, std::string>> expected = {
      {"level", "-3"}, {"isnew", "1"},   {"roleid", "r-7"}, {"rolename", "阿青"}, {"psid", "s1"},
      {"psname", "一区"}, {"rolelevel", "-3"}, {"uid", *plugin->user()->userId}};
  for (const auto& [key, value] : expected) EXPECT_EQ(r.param(key), value) << key;
  EXPECT_FALSE(r.hasParam("fightvalue"));
  EXPECT_EQ(r.hasParam("puid"), plugin->user()->platformUserId.has_value());
}

TEST_F(BasePluginPlatformTest, DebugModeStopsAtABadRoleWithoutRaising) {
  SDataCenter::getInstance()->setDebugEnabled(true);
  SPluginManager::getInstance()->initialize();
  requestsFor("init", 1);
  ns::LogCapture log;
  plugin->setRoleInfo(ns::Dictionary{{"roleId", "r"}});
  EXPECT_EQ(shownHud().text, "角色信息->是否新角色为空");
  EXPECT_TRUE(log.contains("setRoleInfo"));
  ASSERT_TRUE(plugin->roleInfo());
  settle();
  EXPECT_EQ(server.requestCount("role"), 0u);
}

// A level or name change is a statistic about the player logged in: with nobody (before the first
// login, after a logout) nothing goes out.
TEST_F(BasePluginPlatformTest, LevelAndNameChangesUpdateTheRoleAndPostForThePlayerLoggedIn) {
  plugin->onRoleLevelUpgrade(5);
  plugin->onRoleNameUpdate(std::string("无名"));

  logIn();
  plugin->setRoleInfo(validRole());
  plugin->onRoleLevelUpgrade(13);
  plugin->onRoleNameUpdate(std::string("新名"));
  EXPECT_EQ(plugin->roleInfo()->roleLevel, 13u);
  auto level = requestsFor("gamelevelchange", 1);
  auto name = requestsFor("rolenamechange", 1);
  ASSERT_EQ(level.size(), 1u);
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(level[0].param("rolelevel"), "13");
  EXPECT_EQ(level[0].param("uid"), "10001");
  EXPECT_EQ(name[0].param("rolename"), "新名");
  EXPECT_EQ(name[0].param("rolelevel"), "13");

  // The account logs out: the next changes name nobody, and nothing goes out.
  plugin->switchLogin();
  plugin->doAccountSwitchLogoutSuccess();
  server.clearLog();
  plugin->onRoleLevelUpgrade(14);
  plugin->onRoleNameUpdate(std::string("别名"));
  app->advance(SStatisticsQueue::kSlotSeconds);
  settle();
  EXPECT_EQ(server.requestCount("gamelevelchange"), 0u);
  EXPECT_EQ(server.requestCount("rolenamechange"), 0u);
}

TEST_F(BasePluginPlatformTest, AntiAddictionAnswersByTheLoginState) {
  plugin->doAntiAddictionQuery();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodeAntiAddictionQueryFailure);
  EXPECT_TRUE(events[0].result.isEqual(
      ns::Value(ns::Dictionary{{"code", "-1"}, {"message", "未登录状态不能调用防沉迷查询"}})));

  struct Case {
    int status;
    bool certification;
  };
  for (Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.status);
    plugin->switchLogin();
    plugin->clearTempData();
    plugin->calls.clear();
    logIn(c.status);
    events.clear();
    server.clearLog();
    plugin->doAntiAddictionQuery();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodeAntiAddictionQuerySuccess);
    EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"result", "2"}})));
    EXPECT_EQ(plugin->calls.size(), c.certification ? 1u : 0u);
    if (c.certification) {
      auto posted = requestsFor("certification", 1);
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].param("is_adult"), "2");
      EXPECT_FALSE(posted[0].param("uid").empty());
    } else {
      settle();
      EXPECT_EQ(server.requestCount("certification"), 0u);
    }
  }
}

// A check whose answer asks for a new login (the server's notice, seen before, whose cancel
// action is a new login) logs in again once, silently, per login: the next one the game hears.
// The account's next login, by the page's switch or by the user centre's own, has its own.
TEST_F(BasePluginPlatformTest, TheNewLoginRequestLogsInAgainOnceSilently) {
  ns::UserDefaults::standardUserDefaults()->setBool(true, kSShowPlatformProtectPromptKey);
  auto askAnew = [&] {
    auto answer = ns::Dictionary{{"errno", 40000},     {"errmsg", "公告"},
                                 {"popout_type", 0},   {"cancel_act", 1},
                                 {"data", GameServiceServer::defaultLoginData()}};
    server.queueAnswer("login", ns::Value(answer));
    const std::size_t before = server.requestCount("login");
    check();
    const std::size_t heard = events.size() + plugin->calls.size();
    EXPECT_TRUE(app->pumpUntil([&] { return events.size() + plugin->calls.size() > heard; }));
    settle();
    EXPECT_EQ(server.requestCount("login"), before + 1);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    events.clear();
    plugin->calls.clear();
    askAnew();
    EXPECT_EQ(plugin->calls, std::vector<std::string>{"doLogin"});
    EXPECT_TRUE(events.empty());
    askAnew();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodeLoginFailure);
    EXPECT_EQ(events[0].result["code"].str(), "30000");
    // A later success of the same login does not give it another.
    logIn();
    events.clear();
    plugin->calls.clear();
    askAnew();
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(plugin->calls.empty());
    dismissHud();
    // The next login: the page's switch first, then the user centre's own (nothing tells the
    // plugin but the login's end).
    plugin->switchLogin();
    if (round == 0) plugin->doAccountSwitchLogoutSuccess();
  }
  // Any other refusal, the same code from the server included, reaches the game at once as the
  // login failure, the server's code beside it.
  for (std::int64_t code : {500, 30000}) {
    SCOPED_TRACE(code);
    events.clear();
    plugin->calls.clear();
    server.queueAnswer("login", ns::Value(ns::Dictionary{{"errno", code}, {"errmsg", "其他"}}));
    check();
    ASSERT_TRUE(app->pumpUntil([&] { return !ui::detail::visibleAlertViews().empty(); }));
    auto alert = std::dynamic_pointer_cast<ui::AlertView>(ui::detail::visibleAlertViews().back());
    ASSERT_TRUE(alert);
    alert->pressButtonAtIndex(0);
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result["code"].str(), "11");
    EXPECT_EQ(events[0].result["serverCode"].str(), std::to_string(code));
    EXPECT_TRUE(plugin->calls.empty());
  }
}

TEST_F(BasePluginPlatformTest, UnsentStatisticsWaitInTheRetryQueue) {
  logIn();
  server.clearLog();
  events.clear();
  sys::NetworkState::shared().setOffline(true);
  ns::LogCapture log;
  plugin->onRoleLevelUpgrade(2);
  ASSERT_TRUE(app->pumpUntil([] { return !SRequestCacheManager::getInstance()->tempRequestCaches().empty(); }));
  EXPECT_TRUE(log.contains("QNSDK:Analytics gamelevelchange 提交失败，error is "));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.requestCount(), 0u);

  sys::NetworkState::shared().setOffline(false);
  plugin->onRoleNameUpdate(std::string("x"));
  // The server may take the request a moment before its answer is read.
  EXPECT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics rolenamechange 提交成功"); }));
  EXPECT_EQ(server.requestCount("rolenamechange"), 1u);
}

// A statistic that failed waits in the retry queue for its login only: when the network returns
// after that login ended, none of it goes out (even while something still holds what the login
// kept); one whose login lasts is sent again.
TEST_F(BasePluginPlatformTest, FailedStatisticsOfALoginThatEndedAreNotSentAgain) {
  auto manager = SRequestCacheManager::getInstance();
  manager->setup();
  ASSERT_TRUE(manager->hostReachability());
  ASSERT_TRUE(app->pumpUntil([&] { return !manager->hostReachability()->isNotifying(); }));
  struct Road {
    const char* name;
    std::function<void()> after;  // once the statistic has failed
    std::size_t replayed;
  };
  objc::ObjectRef kept;  // the ended login's game-service side, which someone still holds
  std::vector<Road> roads = {
      {"the login lasts", [] {}, 1},
      {"the account logs out",
       [&] {
         plugin->switchLogin();
         plugin->doAccountSwitchLogoutSuccess();
       },
       0},
      {"the account logs out while its game-service side is kept",
       [&] {
         kept = plugin->account->gameSide(nullptr);
         ASSERT_TRUE(kept);
         plugin->switchLogin();
         plugin->doAccountSwitchLogoutSuccess();
       },
       0},
      {"the next account logs in",
       [&] {
         plugin->switchLogin();
         logIn();
       },
       0},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    plugin->switchLogin();
    plugin->clearTempData();
    logIn();
    const std::string uid = *plugin->user()->userId;
    server.setAnswer("gamelevelchange", GameServiceAnswer::hangUp());
    app->advance(SStatisticsQueue::kSlotSeconds);
    plugin->onRoleLevelUpgrade(50);
    ASSERT_TRUE(app->pumpUntil([&] { return manager->tempRequestCaches().size() == 1; }));
    server.setAnswer("gamelevelchange", GameServiceAnswer::envelope(0));
    server.clearLog();

    road.after();
    sys::NetworkState::shared().setOffline(true);
    app->pump();
    sys::NetworkState::shared().setOffline(false);
    ASSERT_TRUE(app->pumpUntil([&] { return manager->tempRequestCaches().empty() && !manager->isReplaying(); }));
    settle();
    auto sent = server.requests("gamelevelchange");
    ASSERT_EQ(sent.size(), road.replayed);
    for (const auto& request : sent) EXPECT_EQ(request.param("uid"), uid);
  }
}
