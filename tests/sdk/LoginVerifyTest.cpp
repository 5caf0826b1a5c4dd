#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Exit.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EmulatedApps.h"
#include "sdk/SLoginVerify.h"
#include "support/text/AnswerCodeTexts.h"

using namespace sdktest;
using testing::GameServiceAnswer;
using testing::GameServiceServer;

namespace {

class LoginVerifyTest : public PlatformPluginTest {
 protected:
  void SetUp() override {
    PlatformPluginTest::SetUp();
    sys::setExitHandler([this](int status) { exits.push_back(status); });
  }
  void TearDown() override {
    sys::setExitHandler(nullptr);
    PlatformPluginTest::TearDown();
  }
  static ui::AlertViewRef shownAlert() {
    auto alerts = ui::detail::visibleAlertViews();
    return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertView>(alerts.back());
  }
  // Starts a verification and waits until it reported or showed an alert.
  void verify() {
    plugin->doLoginVerify(ns::Dictionary{{"username", "zq_20001"}, {"sign", "s"}, {"logintime", "1767225600"}});
    EXPECT_TRUE(app->pumpUntil([&] { return !events.empty() || shownAlert() != nullptr || settledWithout(); }));
    settle();
  }
  // True once the login request was answered and nothing else is pending (a silent outcome).
  bool settledWithout() {
    return server.requestCount("login") > loginsBefore && !SPWProgressHUD::isVisible() && (settle(), true) &&
           !SPWProgressHUD::isVisible();
  }
  void press(long index) {
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    alert->pressButtonAtIndex(static_cast<std::size_t>(index));
    settle();
  }
  std::vector<std::string> browserURLs() { return ui::EmulatedApps::shared().browser()->openedURLs(); }
  static ns::Dictionary withData(ns::Dictionary answer) {
    answer.setObject(GameServiceServer::defaultLoginData(), "data");
    return answer;
  }

  std::size_t loginsBefore = 0;
  std::vector<int> exits;
};

}  // namespace

TEST_F(LoginVerifyTest, AcceptedLoginsReportTheUser) {
  verify();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodeLoginSuccess);
  EXPECT_EQ(events[0].result["userId"].str(), "10001");
  EXPECT_EQ(events[0].result["platformUserId"].str(), "zq_20001");
  ASSERT_TRUE(plugin->loginVerify());
  EXPECT_EQ(plugin->loginVerify()->user()->platformId, 7u);
  auto login = server.requests("login").at(0);
  EXPECT_EQ(login.param("username"), "zq_20001");
  EXPECT_EQ(login.param("logintime"), "1767225600");

  // An accepted answer without a user id is no login.
  server.setAnswer("login", GameServiceAnswer::envelope(0, "ok", ns::Dictionary{{"puid", "x"}}));
  events.clear();
  verify();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"code", "11"}, {"message", "登录失败"}})));
  // A failed check leaves the login without a game user: nothing of the earlier one is paid with.
  EXPECT_FALSE(plugin->user());
}

TEST_F(LoginVerifyTest, AlertsAndTheirButtons) {
  struct Case {
    const char* name;
    ns::Dictionary answer;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    long press;
    std::int64_t action;  // -1: nothing reported
    std::string code;
    std::vector<std::string> opened;
    bool relogin = false;
    bool exit = false;
  };
  std::vector<Case> cases = {
      // Only the notice's cancel asks for a new login; the server's own 30000 is a refusal
      // (first, while the one silent new login is still unused).
      {"refusal with the new-login code", ns::Dictionary{{"errno", 30000}, {"errmsg", "请重新登录"}}, "提示",
       "请重新登录", {"确定"}, 0, SDKActionCodeLoginFailure, "11", {}},
      {"forced update", withData({{"errno", 30002}, {"errmsg", "新版|更快"}, {"isforce", 1}, {"updateurl", "https://u.example/app"}}),
       "提示", "新版|更快", {"立即更新"}, 0, -1, "", {"https://u.example/app"}},
      {"update declined", withData({{"errno", 30002}, {"errmsg", "新版"}, {"isforce", "0"}, {"title", "更新"}}),
       "更新", "新版", {"取消", "立即更新"}, 0, SDKActionCodeLoginSuccess, "", {}},
      {"update without data", ns::Dictionary{{"errno", 30002}, {"errmsg", "新版"}}, "提示", "新版", {"取消", "立即更新"},
       1, -1, "", {}},
      {"notice, go on", withData({{"errno", 40000}, {"errmsg", "公告"}, {"cancel_act", 0}}), "提示", "公告",
       {"取消", "确定"}, 0, SDKActionCodeLoginSuccess, "", {}},
      {"notice shown again on request, log in again",
       withData({{"errno", 40000}, {"errmsg", "公告"}, {"popout_type", 1}, {"cancel_act", 1}}), "提示", "公告",
       {"取消", "确定"}, 0, -1, "", {}, true},
      {"notice confirmed", withData({{"errno", 40000}, {"errmsg", "公告"}, {"popout_type", 1}, {"dl_url", "https://d.example/"}}),
       "提示", "公告", {"取消", "确定"}, 1, SDKActionCodeLoginFailure, "11", {"https://d.example/"}},
      {"notice ends the app", withData({{"errno", 40000}, {"errmsg", "停服"}, {"popout_type", 1}, {"cancel_act", 2}}),
       "提示", "停服", {"取消", "确定"}, 0, -1, "", {}, false, true},
      {"closed by the server", ns::Dictionary{{"errno", 30001}, {"errmsg", "封号"}}, "提示", "封号", {"确定"}, 0,
       SDKActionCodeLoginFailure, "-1", {}, false, true},
      {"other refusal", ns::Dictionary{{"errno", 500}, {"errmsg", "忙"}, {"title", "错误"}}, "错误", "忙", {"确定"}, 0,
       SDKActionCodeLoginFailure, "11", {}},
      // The number that tags the host's own retry alert is only a refusal when the server sends it.
      {"refusal numbered as the retry alert", ns::Dictionary{{"errno", -1000}, {"errmsg", "拒绝"}}, "提示", "拒绝",
       {"确定"}, 0, SDKActionCodeLoginFailure, "11", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    exits.clear();
    plugin->calls.clear();
    ui::EmulatedApps::shared().browser()->clear();
    loginsBefore = server.requestCount("login");
    server.queueAnswer("login", ns::Value(c.answer));
    verify();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), c.title);
    EXPECT_EQ(alert->message(), c.message);
    EXPECT_EQ(alert->buttonTitles(), c.buttons);
    EXPECT_TRUE(events.empty());
    press(c.press);
    EXPECT_FALSE(shownAlert());
    if (c.action < 0) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].action, c.action);
      if (!c.code.empty()) { EXPECT_EQ(events[0].result["code"].str(), c.code); }
    }
    EXPECT_EQ(browserURLs(), c.opened);
    EXPECT_EQ(plugin->calls, c.relogin ? std::vector<std::string>{"doLogin"} : std::vector<std::string>{});
    EXPECT_EQ(exits, c.exit ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(server.requestCount("login"), loginsBefore + 1);  // no button sends the check again
  }
  // The last check failed: no verified login is left from an earlier one.
  EXPECT_FALSE(plugin->loginVerify());
  EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->boolForKey(kSShowPlatformProtectPromptKey));
}

TEST_F(LoginVerifyTest, TheNoticeShowsOnceUnlessTheServerAsks) {
  auto notice = [](int cancelAct) {
    return withData({{"errno", 40000}, {"errmsg", "公告"}, {"popout_type", 0}, {"cancel_act", cancelAct}});
  };
  server.queueAnswer("login", ns::Value(notice(0)));
  verify();
  ASSERT_TRUE(shownAlert());
  press(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodeLoginSuccess);

  // Not shown again: its cancel action runs as if chosen. Going on succeeds at once; a new login
  // is the login's one silent login again; ending the application ends it.
  for (int act : {0, 1, 2}) {
    SCOPED_TRACE(act);
    events.clear();
    plugin->calls.clear();
    loginsBefore = server.requestCount("login");
    server.queueAnswer("login", ns::Value(notice(act)));
    verify();
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(events.size(), act == 0 ? 1u : 0u);
    EXPECT_EQ(plugin->calls, act == 1 ? std::vector<std::string>{"doLogin"} : std::vector<std::string>{});
    EXPECT_EQ(exits, act == 2 ? std::vector<int>{0} : std::vector<int>{});
  }
}

TEST_F(LoginVerifyTest, TransportFailuresOfferOneRetry) {
  SLoginVerifyRef answer = std::make_shared<SLoginVerify>(ns::Value(
      ns::Dictionary{{"errno", 30002}, {"errmsg", "a|b"}, {"data", ns::Dictionary{}}, {"isforce", "1"}}));
  ASSERT_TRUE(answer->appUpdateInfo());
  EXPECT_EQ(answer->appUpdateInfo()->content.value_or(""), "a\nb");
  EXPECT_EQ(answer->appUpdateInfo()->getPropertys()->objectForKey("isForce").str(), "1");

  server.queueAnswer("login", GameServiceAnswer::hangUp());
  server.queueAnswer("login", GameServiceAnswer::hangUp());
  verify();
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "提示");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"重试"});
  EXPECT_TRUE(events.empty());
  std::string shown = alert->message();
  press(0);
  ASSERT_TRUE(app->pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].action, SDKActionCodeLoginFailure);
  // The host's own login failure; the platform's code and words only beside it.
  EXPECT_EQ(events[0].result["code"].str(), "11");
  EXPECT_EQ(events[0].result["message"].str(), "登录失败");
  EXPECT_EQ(events[0].result["transportCode"].str(), "-1005");
  EXPECT_EQ(events[0].result["transportMessage"].str(), shown);
  EXPECT_FALSE(shownAlert());
  EXPECT_EQ(server.requestCount("login"), 2u);
}

// Only an errno that is wholly 0 is a login: any other form of it is a refusal, however it reads.
TEST_F(LoginVerifyTest, OnlyAnErrnoThatIsWhollyZeroIsALogin) {
  struct Case {
    const char* errnoJson;
    bool login;
  };
  const Case cases[] = {
      {"0", true},          {"\"0\"", true},     {"\" 0 \"", true},   {"\"E1001\"", false}, {"\"失败\"", false},
      {"\"0x1f\"", false},  {"\"\"", false},     {"\"1e5\"", false},  {"\"1.5\"", false},   {"\"1abc\"", false},
      {"\"0abc\"", false},  {"1.9", false},      {"0.0", false},      {"0.5", false},       {"true", false},
      {"false", false},     {"null", false},     {"\"00\"", false},   {"\"+0\"", false},    {"\"-0\"", false},
      {"[]", false},        {"{}", false},
  };
  const std::string data = ns::jsonString(ns::Value(GameServiceServer::defaultLoginData()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnoJson);
    events.clear();
    loginsBefore = server.requestCount("login");
    server.queueAnswer("login", GameServiceAnswer::text(std::string("{\"errno\":") + c.errnoJson +
                                                            ",\"errmsg\":\"登录失败了\",\"data\":" + data + "}",
                                                        "application/json"));
    verify();
    if (c.login) {
      EXPECT_FALSE(shownAlert());
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].action, SDKActionCodeLoginSuccess);
      EXPECT_TRUE(plugin->loginVerify());
      continue;
    }
    // The server's refusal alert, and after it a failure: never a login.
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "登录失败了");
    EXPECT_TRUE(events.empty());
    press(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, SDKActionCodeLoginFailure);
    EXPECT_EQ(events[0].result["code"].str(), "11");
    EXPECT_EQ(events[0].result["serverCode"].str(), "-1");
    EXPECT_FALSE(plugin->loginVerify());
    EXPECT_FALSE(plugin->user());
    EXPECT_TRUE(exits.empty());
  }
}

// The check's flags ("isforce", "popout_type") and its statuses and actions ("anti_addiction",
// the activation's "status", "cancel_act") are read wholly, each through the reader of its kind:
// "1abc" forces no update and asks for no new login, and every form reads the same in each.
TEST(LoginVerifyFieldsTest, FlagsAndStatusesReadEveryCodeTextAlike) {
  for (const auto& c : answertexts::codeTexts()) {
    SCOPED_TRACE(c.id);
    const bool flag = c.flag.value_or(false);
    const std::uint64_t count = c.code && *c.code >= 0 ? static_cast<std::uint64_t>(*c.code) : 0;
    ns::Dictionary data = GameServiceServer::defaultLoginData().mutableCopy();
    data.setObject(c.value, "anti_addiction");
    data.setObject(ns::Dictionary{{"status", c.value}, {"title", "激活"}}, "activate");

    SLoginVerify update(ns::Value(ns::Dictionary{{"errno", 30002}, {"errmsg", "新版"}, {"isforce", c.value}, {"data", data}}));
    ASSERT_TRUE(update.appUpdateInfo());
    EXPECT_EQ(update.appUpdateInfo()->isForce, flag);
    EXPECT_EQ(update.antiAddictionStatus(), count);
    ASSERT_TRUE(update.loginActivate());
    EXPECT_EQ(update.loginActivate()->status, count);

    SLoginVerify notice(ns::Value(
        ns::Dictionary{{"errno", 40000}, {"errmsg", "公告"}, {"popout_type", c.value}, {"cancel_act", c.value}, {"data", data}}));
    ASSERT_TRUE(notice.platformProtect());
    EXPECT_EQ(notice.platformProtect()->showMessageBox, flag);
    // No action at all when the value is no count: the handler knows it is none it can name.
    EXPECT_EQ(notice.platformProtect()->cancelAction,
              c.code && *c.code >= 0 ? std::optional<std::uint64_t>(count) : std::nullopt);
  }
}

// A notice that is not shown again runs its cancel action as the server wrote it, wholly: "1abc"
// is no action, so the login neither goes on nor asks for a new one; it fails, the server's word
// beside the failure.
TEST_F(LoginVerifyTest, ANoticesCancelActionWithLettersIsALoginFailure) {
  ns::UserDefaults::standardUserDefaults()->setBool(true, kSShowPlatformProtectPromptKey);
  server.queueAnswer("login", ns::Value(withData({{"errno", 40000}, {"errmsg", "公告"}, {"popout_type", "1abc"},
                                                   {"cancel_act", "1abc"}})));
  verify();
  EXPECT_FALSE(shownAlert());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, SDKActionCodeLoginFailure);
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{
      {"code", "11"}, {"message", "登录失败"}, {"serverCode", "40000"}, {"serverMessage", "公告"}})))
      << events[0].result.description();
  EXPECT_TRUE(plugin->calls.empty());
  EXPECT_FALSE(plugin->user());
}

// Every press on an alert of the login check, and a notice that is not shown again, ends the
// login in the one outcome named for it, whatever the server wrote: only the notice's cancel
// action 0 written wholly goes on, 1 and 2 log in again and end the application, and any other
// value (3, "1abc", null) is the login failure with the server's word beside it, never silence; a
// notice that names none goes on.
// The update offer's "立即更新" alone leaves the game without a result, as the check's table asks.
TEST_F(LoginVerifyTest, EveryPressOnALoginAlertEndsInTheOutcomeItNames) {
  struct Written {
    const char* json;  // nullptr: the field is left out
    std::optional<int> action;  // the notice's cancel action it names
    bool forces;                // as "isforce"
  };
  const Written values[] = {
      {"0", 0, false},        {"\"0\"", 0, false},     {"\" 0 \"", 0, false},   {"1", 1, true},
      {"\"1\"", 1, true},     {"\" 1\"", 1, true},     {"2", 2, false},         {"\"2\"", 2, false},
      {"3", {}, false},       {"\"3\"", {}, false},    {"4294967296", {}, false}, {"-1", {}, false},
      {"\"-1\"", {}, false},  {"\"\"", {}, false},     {"\"1.5\"", {}, false},  {"1.5", {}, false},
      {"1.0", {}, false},     {"0.0", {}, false},      {"true", {}, true},      {"false", {}, false},
      {"null", {}, false},    {"\"1abc\"", {}, false}, {"\"0abc\"", {}, false}, {"\"E1001\"", {}, false},
      {"\"00\"", {}, false},  {"\"+1\"", {}, false},   {"[]", {}, false},       {"{}", {}, false},
      {nullptr, 0, false},  // a notice without one goes on
  };
  const std::string data = ns::jsonString(ns::Value(GameServiceServer::defaultLoginData()));
  auto answer = [&](const std::string& errnoJson, const std::string& key, const Written& value,
                    const std::string& more) {
    std::string text = "{\"errno\":" + errnoJson + ",\"errmsg\":\"公告\"" + more;
    if (value.json) text += ",\"" + key + "\":" + value.json;
    return GameServiceAnswer::text(text + ",\"data\":" + data + "}", "application/json");
  };
  // What the game and the player got from the check, in one word.
  auto outcome = [&]() -> std::string {
    std::string heard;
    for (const auto& event : events) {
      heard += std::to_string(event.action);
      for (const char* key : {"code", "serverCode"})
        if (!event.result[key].isNil()) heard += "/" + event.result[key].str();
      heard += " ";
    }
    if (plugin->calls == std::vector<std::string>{"doLogin"}) heard += "new login ";
    if (!exits.empty()) heard += "end ";
    if (!browserURLs().empty()) heard += "browser ";
    return heard.empty() ? "nothing" : heard.substr(0, heard.size() - 1);
  };
  // Sends one check with a fresh login (its one silent new login unused) and presses `index` on
  // the alert with `buttons`; -1: no alert is shown.
  auto run = [&](const std::string& name, const GameServiceAnswer& reply, std::vector<std::string> buttons, long index,
                 const std::string& expected) {
    SCOPED_TRACE(name);
    plugin->switchLogin();
    events.clear();
    exits.clear();
    plugin->calls.clear();
    ui::EmulatedApps::shared().browser()->clear();
    loginsBefore = server.requestCount("login");
    server.queueAnswer("login", reply);
    verify();
    if (index >= 0) {
      auto alert = shownAlert();
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->buttonTitles(), buttons);
      EXPECT_TRUE(events.empty());
      press(index);
    }
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(outcome(), expected);
    EXPECT_EQ(server.requestCount("login"), loginsBefore + 1);
  };
  const std::string failure = std::to_string(SDKActionCodeLoginFailure) + "/11";
  const std::string success = std::to_string(SDKActionCodeLoginSuccess);
  auto byAction = [&](const Written& value) -> std::string {
    if (value.action == 0) return success;
    if (value.action == 1) return "new login";
    if (value.action == 2) return "end";
    return failure + "/40000";
  };
  for (const Written& value : values) {
    const std::string written = value.json ? value.json : "(none)";
    run("notice, 取消, cancel_act " + written, answer("40000", "cancel_act", value, ",\"popout_type\":1"),
        {"取消", "确定"}, 0, byAction(value));
    run("notice, 确定, cancel_act " + written,
        answer("40000", "cancel_act", value, ",\"popout_type\":1,\"dl_url\":\"https://d.example/\""), {"取消", "确定"}, 1,
        failure + " browser");
    ASSERT_TRUE(ns::UserDefaults::standardUserDefaults()->boolForKey(kSShowPlatformProtectPromptKey));
    run("notice not shown again, cancel_act " + written, answer("40000", "cancel_act", value, ",\"popout_type\":0"), {},
        -1, byAction(value));
    const std::string update = ",\"updateurl\":\"https://u.example/app\"";
    if (value.forces) {
      run("forced update, isforce " + written, answer("30002", "isforce", value, update), {"立即更新"}, 0, "browser");
      continue;
    }
    run("update, 取消, isforce " + written, answer("30002", "isforce", value, update), {"取消", "立即更新"}, 0, success);
    run("update, 立即更新, isforce " + written, answer("30002", "isforce", value, update), {"取消", "立即更新"}, 1,
        "browser");
  }
  // The alert is the one of the errno read wholly: any other form of it is a refusal.
  const Written none{nullptr, {}, false};
  const Written goOn{"0", 0, false};
  run("errno \"40000\"", answer("\"40000\"", "cancel_act", goOn, ",\"popout_type\":1"), {"取消", "确定"}, 0, success);
  run("errno \"30002\"", answer("\"30002\"", "isforce", none, ""), {"取消", "立即更新"}, 0, success);
  run("errno \"30001\"", answer("\"30001\"", "isforce", none, ""), {"确定"}, 0, std::to_string(SDKActionCodeLoginFailure) + "/-1 end");
  for (const char* errnoJson : {"40000.0", "\"40000abc\"", "\"3e4\"", "30002.5", "\"30002 x\"", "\"30001abc\"", "3", "\"3\""}) {
    const std::string serverCode = std::string(errnoJson) == "3" || std::string(errnoJson) == "\"3\"" ? "3" : "-1";
    run(std::string("errno ") + errnoJson, answer(errnoJson, "cancel_act", goOn, ",\"popout_type\":1"), {"确定"}, 0,
        failure + "/" + serverCode);
  }
}
