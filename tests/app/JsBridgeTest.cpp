/*
 * Tests SJsBridge, which turns SDK callbacks into scripts for a page and turns the page's JSON
 * commands into calls on a platform plugin. Each fixture test resets the SDK, builds an app
 * harness, loads RecordingPlatform through the plugin manager, and creates a bridge whose script
 * sink keeps scripts only while `accepting` is set. Commands are sent from a separate thread
 * through fromPage, and then the harness is pumped so that work queued for the main thread runs.
 * Tests then check the platform's recorded calls, arguments and thread, the delivered scripts, and
 * the log. Two plain tests check the static event-text and script builders on their own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/SJsBridge.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "sdk/QNSDK.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"
#include "support/platform/AppHarness.h"

namespace {

// A platform plugin that records each call with its argument and whether it ran on main.
class RecordingPlatform : public SPluginPlatform {
 public:
  // Together with OBJC_REGISTER at file scope, this lets SetUp's
  // loadPlugins({"RecordingPlatform"}) find this class by its name.
  OBJC_CLASS(RecordingPlatform)
  std::optional<ns::Dictionary> getUser() override { return user; }
  // While `paying` is true, a pay command is refused as busy (code "24") instead of reaching
  // doPay.
  bool isPaying() const override { return paying; }
  void doLogin() override { record("doLogin"); }
  void doAccountSwitch() override { record("doAccountSwitch"); }
  // An absent dictionary is recorded as an empty Value, so `arguments` keeps one entry per call
  // even when there is no payload.
  void doPay(const std::optional<ns::Dictionary>& p) override { record("doPay", p ? ns::Value(*p) : ns::Value()); }
  void doAntiAddictionQuery() override { record("doAntiAddictionQuery"); }
  void doEnterPlatform() override { record("doEnterPlatform"); }
  void onRoleLevelUpgrade(std::uint64_t level) override { record("onRoleLevelUpgrade", ns::Value(level)); }
  void onRoleNameUpdate(const std::optional<std::string>& name) override {
    record("onRoleNameUpdate", name ? ns::Value(*name) : ns::Value());
  }
  void setRoleInfo(const std::optional<ns::Dictionary>& p) override {
    record("setRoleInfo", p ? ns::Value(*p) : ns::Value());
  }
  // Both vectors are pushed together, so arguments[i] always belongs to calls[i]. Tests clear both
  // together for the same reason.
  void record(const std::string& name, const ns::Value& argument = ns::Value()) {
    calls.push_back(name);
    arguments.push_back(argument);
    // This only ever sets the flag, so one call off the main thread marks the whole test, even if
    // later calls run on main.
    if (!ns::RunLoop::isMainThread()) offMain = true;
  }
  std::optional<ns::Dictionary> user;
  bool paying = false;
  std::vector<std::string> calls;
  std::vector<ns::Value> arguments;
  bool offMain = false;
};

class JsBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before the harness exists and again in TearDown, so SDK state from one test cannot
    // reach the next.
    QNSDK::resetForTesting();
    app = std::make_unique<testing::AppHarness>();
    SPluginManager::getInstance()->loadPlugins({"RecordingPlatform"});
    // Index 0 is the only plugin loaded. dynamic_pointer_cast gives null if that plugin is not a
    // RecordingPlatform, and every test dereferences `platform`.
    platform = std::dynamic_pointer_cast<RecordingPlatform>(SPluginManager::getInstance()->getPlugin(0));
    // Returning false tells the bridge that the page did not take the script. The tests show such
    // events are then held until pageDidExport.
    bridge = std::make_shared<SJsBridge>([this](const std::string& script) {
      if (!accepting) return false;
      scripts.push_back(script);
      return true;
    });
  }
  void TearDown() override {
    QNSDK::resetForTesting();
    app.reset();
  }
  // A command as the page sends it, from the page's own thread.
  void fromPage(const std::string& text) {
    // The thread captures by reference and is joined at once, so bridge->call has returned before
    // the main loop is pumped.
    std::thread page([&] { bridge->call(text); });
    page.join();
    // Three pumps rather than one, so that work which posts further main-thread work also finishes
    // before the test checks results.
    for (int i = 0; i < 3; ++i) app->pump();
  }

  std::unique_ptr<testing::AppHarness> app;
  std::shared_ptr<RecordingPlatform> platform;
  std::shared_ptr<SJsBridge> bridge;
  std::vector<std::string> scripts;
  bool accepting = false;  // whether a page of the game's origin takes events now
};

}  // namespace

OBJC_REGISTER(RecordingPlatform, SPluginPlatform) {}

// Each result code maps to a page action. An empty dictionary adds no "param" key (code 3), and
// unknown codes such as 42 or -1 give "{}".
TEST(JsBridgeEventText, IsCompactJsonWithThePageAction) {
  struct Case {
    std::int64_t code;
    std::optional<ns::Dictionary> result;
    const char* text;
  };
  std::vector<Case> cases = {
      {0, std::nullopt, R"({"action":"1"})"},
      {2, ns::Dictionary{{"userId", "a b"}}, R"({"action":"3","param":{"userId":"a b"}})"},
      {3, ns::Dictionary{}, R"({"action":"4"})"},
      {8, ns::Dictionary{{"result", "2"}}, R"({"action":"13","param":{"result":"2"}})"},
      {9, std::nullopt, R"({"action":"14"})"},
      {42, std::nullopt, "{}"},
      {-1, std::nullopt, "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(SJsBridge::eventText(c.code, c.result), c.text) << c.code;
}

TEST(JsBridgeEventText, ScriptsCarryTheTextAsAStringLiteral) {
  struct Case {
    const char* text;
    const char* script;
  };
  std::vector<Case> cases = {
      {R"({"a":"b"})", R"(javascript:SClientToJs('{"a":"b"}'))"},
      {R"({"a":"it's"})", R"(javascript:SClientToJs('{"a":"it\'s"}'))"},
      {R"({"a":"x\ny"})", R"(javascript:SClientToJs('{"a":"x\\ny"}'))"},
      {"line\nbreak", R"(javascript:SClientToJs('line\nbreak'))"},
      {"a\xE2\x80\xA8" "b", R"(javascript:SClientToJs('a\u2028b'))"},
  };
  for (const auto& c : cases) EXPECT_EQ(SJsBridge::scriptForEvent(c.text), c.script) << c.text;
}

// With `accepting` false the sink refuses every script, so both events stay held. They come out in
// arrival order once the page exports.
TEST_F(JsBridgeTest, EventsBeforeThePageIsReadyAreHeldInOrder) {
  bridge->sdkCallback(0, std::nullopt);
  bridge->sdkCallback(9, ns::Dictionary{{"code", "-1"}});
  app->pump();
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(bridge->heldCount(), 2u);
  accepting = true;
  // Held events are delivered inside pageDidExport itself; no pump is needed before the checks
  // below.
  bridge->pageDidExport();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], R"(javascript:SClientToJs('{"action":"1"}'))");
  EXPECT_EQ(scripts[1], R"(javascript:SClientToJs('{"action":"14","param":{"code":"-1"}}'))");
  // Events from another thread arrive on main, after the ready page has them.
  std::thread sdk([&] { bridge->sdkCallback(6, std::nullopt); });
  sdk.join();
  EXPECT_EQ(scripts.size(), 2u);
  app->pump();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[2], R"(javascript:SClientToJs('{"action":"7"}'))");
}

// 1005 events against a limit of 1000 drop five, one log line each. Codes 0 to 4 are the ones
// dropped, so the first delivered carries code "5" and the last "1004".
TEST_F(JsBridgeTest, AtMostAThousandEventsAreHeldAndTheOldestGoFirst) {
  ns::LogCapture log;
  for (int i = 0; i < 1005; ++i) bridge->sdkCallback(9, ns::Dictionary{{"code", std::to_string(i)}});
  app->pump();
  EXPECT_EQ(bridge->heldCount(), SJsBridge::kMaxHeld);
  EXPECT_EQ(log.count("SJsBridge: too many events held; the oldest was dropped"), 5u);
  accepting = true;
  bridge->pageDidExport();
  ASSERT_EQ(scripts.size(), SJsBridge::kMaxHeld);
  EXPECT_EQ(scripts.front(), R"(javascript:SClientToJs('{"action":"14","param":{"code":"5"}}'))");
  EXPECT_EQ(scripts.back(), R"(javascript:SClientToJs('{"action":"14","param":{"code":"1004"}}'))");
}

// The login waits one second: at 0.9 s nothing has reached the platform, and the extra 0.1 s
// brings it to exactly 1.0 s.
TEST_F(JsBridgeTest, LoginReachesTheSdkOneSecondLater) {
  fromPage(R"({"action":"login"})");
  app->advance(0.9);
  EXPECT_TRUE(platform->calls.empty());
  app->advance(0.1);
  EXPECT_EQ(platform->calls, std::vector<std::string>{"doLogin"});
}

// Without a user, both commands are refused and logged. Only the pay gives the page an outcome,
// code "21".
TEST_F(JsBridgeTest, RoleAndPayNeedALogin) {
  ns::LogCapture log;
  accepting = true;
  fromPage(R"({"action":"setRoleInfo","param":{"roleId":"r"}})");
  fromPage(R"({"action":"pay","param":{"productPrice":6}})");
  EXPECT_TRUE(platform->calls.empty());
  EXPECT_TRUE(log.contains("未登录不能调用setRoleInfo"));
  EXPECT_TRUE(log.contains("未登录不能调用doPay"));
  // The refused pay still has its one outcome, the plain pay failure, as every refused pay has.
  EXPECT_EQ(scripts, std::vector<std::string>{SJsBridge::scriptForEvent(
                         SJsBridge::eventText(7, ns::Dictionary{{"code", "21"}, {"message", "支付失败"}}))});
  scripts.clear();

  // Once a user exists, the same kinds of command pass. Unknown keys such as "unknown" are
  // dropped, and numbers and true become texts ("6.5", "12", "1").
  platform->user = ns::Dictionary{{"userId", "u"}};
  fromPage(R"({"action":"setRoleInfo","param":{"roleId":"r","roleLevel":12,"isNewRole":true,"zoneName":"一 区"}})");
  fromPage(R"({"action":"pay","param":{"productPrice":6.5,"productCount":"2","unknown":"x"}})");
  // Asserted, so that indexing arguments[0] and arguments[1] below is only reached when both calls
  // exist.
  ASSERT_EQ(platform->calls, (std::vector<std::string>{"setRoleInfo", "doPay"}));
  // Keys the page left out stay out; numbers and true arrive as texts.
  EXPECT_TRUE(platform->arguments[0].isEqual(ns::Value(
      ns::Dictionary{{"roleId", "r"}, {"zoneName", "一 区"}, {"roleLevel", "12"}, {"isNewRole", "1"}})))
      << platform->arguments[0].description();
  EXPECT_TRUE(platform->arguments[1].isEqual(
      ns::Value(ns::Dictionary{{"productPrice", "6.5"}, {"productCount", "2"}})))
      << platform->arguments[1].description();
  EXPECT_FALSE(platform->offMain);
}

// A page sending role and pay commands before login (or after logout) in a loop: the refusals are
// counted, and only the first ten and then one a thousand are written.
TEST_F(JsBridgeTest, RefusalsForWantOfALoginAreCounted) {
  ns::LogCapture log;
  // 20 rounds of 50 iterations with two commands each give 2000 refusals. Pumping after each round
  // keeps at most 100 commands waiting, below the 256-command cap tested later, so none are
  // dropped.
  for (int round = 0; round < 20; ++round) {
    std::thread page([&] {
      for (int i = 0; i < 50; ++i) {
        bridge->call(R"({"action":"setRoleInfo","param":{"roleId":"r"}})");
        bridge->call(R"({"action":"pay","param":{"productPrice":6}})");
      }
    });
    page.join();
    for (int i = 0; i < 3; ++i) app->pump();
  }
  EXPECT_TRUE(platform->calls.empty());
  std::size_t lines = 0;
  // Counts every logged line that holds the refusal phrase, whichever command it names.
  for (const auto& line : log.lines()) lines += line.find("未登录不能调用") != std::string::npos;
  EXPECT_EQ(lines, 10u + 2u);  // 2,000 refusals: ten, then the thousandth and the two thousandth
  // Each iteration ends with a pay, so the 2000th refusal, the last line logged, names doPay.
  EXPECT_TRUE(log.contains("SJsBridge: command refused: 未登录不能调用doPay (2000 refused so far)"));
}

// A string level "12" becomes 12 and a missing one becomes 0. A param that is not an object leaves
// the name absent. Unreadable text, a non-object, an unknown action and a non-string action all
// produce no call.
TEST_F(JsBridgeTest, CommandsRunOnTheMainThreadAndBadOnesDoNothing) {
  struct Case {
    const char* command;
    std::vector<std::string> calls;
    ns::Value argument;
  };
  std::vector<Case> cases = {
      {R"({"action":"roleLevelUpgrade","param":{"roleLevel":"12"}})", {"onRoleLevelUpgrade"}, ns::Value(12u)},
      {R"({"action":"roleLevelUpgrade"})", {"onRoleLevelUpgrade"}, ns::Value(0u)},
      {R"({"action":"roleNameUpdate","param":{"newRoleName":"新"}})", {"onRoleNameUpdate"}, ns::Value("新")},
      {R"({"action":"roleNameUpdate","param":[1]})", {"onRoleNameUpdate"}, ns::Value()},
      {R"({"action":"antiAddictionQuery"})", {"doAntiAddictionQuery"}, ns::Value()},
      {R"({"action":"accountSwitch"})", {"doAccountSwitch"}, ns::Value()},
      {R"({"action":"enterPlatform"})", {"doEnterPlatform"}, ns::Value()},
      {"not json", {}, ns::Value()},
      {"", {}, ns::Value()},
      {R"(["login"])", {}, ns::Value()},
      {R"({"action":"dance"})", {}, ns::Value()},
      {R"({"action":7})", {}, ns::Value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    platform->calls.clear();
    platform->arguments.clear();
    fromPage(c.command);
    // Advancing two seconds lets any delayed command (login waits one second) fire, so a command
    // that was wrongly accepted would still show up.
    app->advance(2);
    EXPECT_EQ(platform->calls, c.calls);
    if (!c.calls.empty()) {
      EXPECT_TRUE(platform->arguments[0].isEqual(c.argument)) << platform->arguments[0].description();
    }
  }
  EXPECT_FALSE(platform->offMain);
}

// Every command the bridge does not carry out is logged with its reason (the first ten, then one
// a thousand), whether or not it could be read; none reaches the SDK, and only a pay hears an
// outcome.
TEST_F(JsBridgeTest, EveryRefusedCommandIsLogged) {
  // Setting a user and `accepting` means no refusal below is for want of a login, and any outcome
  // script would be kept. The final scripts.empty() shows that none of these non-pay commands sent
  // one.
  platform->user = ns::Dictionary{{"userId", "u"}};
  accepting = true;
  struct Case {
    std::string command;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"", "an empty command"},
      {"not json", "unreadable JSON (JSON text did not start with array or object and option to allow fragments not set.)"},
      {R"({"action":"login"} x)", "unreadable JSON (Garbage at end.)"},
      {R"(["login"])", "no JSON object"},
      {R"({"action":"dance"})", "no known action"},
      {R"({"param":{}})", "no known action"},
      {R"({"action":"setRoleInfo","param":{"roleId":"r","roleLevel":1e400}})",
       "unreadable JSON (Number wound up as NaN around character 58.)"},
      {R"({"action":"roleNameUpdate","param":{"newRoleName":"\ud800"}})",
       "unreadable JSON (Unable to convert hex escape sequence (no low character) to UTF8-encoded character around "
       "character 51.)"},
  };
  ns::LogCapture log;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.command);
    fromPage(c.command);
    app->advance(2);
    // The refusal counter runs across all reasons on one bridge, so case i is logged as refusal i
    // + 1. All eight fall within the first ten, which are always written.
    EXPECT_TRUE(log.contains("SJsBridge: command refused: " + c.logged + " (" + std::to_string(i + 1) +
                             " refused so far)"))
        << ::testing::PrintToString(log.lines());
  }
  EXPECT_TRUE(platform->calls.empty());
  EXPECT_TRUE(scripts.empty());
}

// A pay refused for want of a login while another is under way (its login's check still out, say)
// is heard as busy, never as a failure of the pay under way.
TEST_F(JsBridgeTest, APayRefusedWhileAnotherIsUnderWayIsHeardAsBusy) {
  // No user is set and another pay is under way. The page must hear code "24" with its own
  // extendInfo, not the plain failure "21".
  accepting = true;
  platform->paying = true;
  fromPage(R"({"action":"pay","param":{"productPrice":6,"extendInfo":"R-1"}})");
  EXPECT_TRUE(platform->calls.empty());
  EXPECT_EQ(scripts, std::vector<std::string>{SJsBridge::scriptForEvent(SJsBridge::eventText(
                         7, ns::Dictionary{{"code", "24"}, {"message", "已有支付进行中"}, {"extendInfo", "R-1"}}))});
}

// Ids the page writes as JSON numbers reach the SDK, and come back in a refused pay's outcome, as
// the digits the page wrote: never as their double's text ("1.2345678901234568e+22").
TEST_F(JsBridgeTest, IdsThePageWritesAsNumbersReachTheSdkAsWritten) {
  accepting = true;
  platform->user = ns::Dictionary{{"userId", "u"}};
  // Numbers keep their source text: "1.10" keeps its trailing zero, "1e2" is not expanded, and
  // 9007199254740993, which a double cannot hold exactly, arrives digit for digit.
  fromPage(R"({"action":"setRoleInfo","param":{"roleId":20240601123456789012,"zoneId":1.10,"roleLevel":1e2}})");
  fromPage(R"({"action":"pay","param":{"productPrice":"6","productId":9007199254740993,)"
           R"("extendInfo":12345678901234567890123}})");
  fromPage(R"({"action":"pay","param":{"productPrice":"6","extendInfo":{"order":20240601123456789013}}})");
  ASSERT_EQ(platform->calls, (std::vector<std::string>{"setRoleInfo", "doPay", "doPay"}));
  EXPECT_TRUE(platform->arguments[0].isEqual(ns::Value(
      ns::Dictionary{{"roleId", "20240601123456789012"}, {"zoneId", "1.10"}, {"roleLevel", "1e2"}})))
      << platform->arguments[0].description();
  EXPECT_TRUE(platform->arguments[1].isEqual(ns::Value(ns::Dictionary{
      {"productId", "9007199254740993"}, {"productPrice", "6"}, {"extendInfo", "12345678901234567890123"}})))
      << platform->arguments[1].description();
  // An object extendInfo reaches the SDK as compact JSON text, with the large number inside left
  // as written.
  EXPECT_EQ(platform->arguments[2]["extendInfo"].str(), R"({"order":20240601123456789013})");

  // Refused (before a login, while another pay is under way, or unread), the pay is named as written.
  platform->user = std::nullopt;
  platform->paying = true;
  // The first pay is refused as busy. The second is unreadable because of the trailing text, yet
  // it still hears "21" with its extendInfo digits intact.
  fromPage(R"({"action":"pay","param":{"productPrice":"6","extendInfo":12345678901234567890123}})");
  platform->paying = false;
  fromPage(R"({"action":"pay","param":{"extendInfo":20240601123456789012}} and more)");
  EXPECT_EQ(scripts,
            (std::vector<std::string>{
                SJsBridge::scriptForEvent(SJsBridge::eventText(
                    7, ns::Dictionary{{"code", "24"}, {"message", "已有支付进行中"}, {"extendInfo", "12345678901234567890123"}})),
                SJsBridge::scriptForEvent(SJsBridge::eventText(
                    7, ns::Dictionary{{"code", "21"}, {"message", "支付失败"}, {"extendInfo", "20240601123456789012"}}))}));
}

// This shows that taken-back scripts run ahead of events held earlier. In the expected order, "a"
// and "b" precede the code-6 event (action "7") that was held before takeBack was called.
TEST_F(JsBridgeTest, EventsAPageNeverRanGoFirstToTheNextPage) {
  ns::LogCapture log;
  accepting = true;
  bridge->pageDidExport();
  // The page goes away; what it had been given but had not run comes back.
  accepting = false;
  // The page exported, but the sink now refuses, so the bridge logs that no page can take events
  // and holds this event.
  bridge->sdkCallback(6, std::nullopt);
  app->pump();
  EXPECT_TRUE(log.contains("SJsBridge: no page of the game's origin can take events now"));
  bridge->takeBack({SJsBridge::scriptForEvent("a"), SJsBridge::scriptForEvent("b")});
  bridge->sdkCallback(7, std::nullopt);
  app->pump();
  EXPECT_TRUE(scripts.empty());
  accepting = true;
  bridge->pageDidExport();
  EXPECT_EQ(scripts, (std::vector<std::string>{"javascript:SClientToJs('a')", "javascript:SClientToJs('b')",
                                               R"(javascript:SClientToJs('{"action":"7"}'))",
                                               R"(javascript:SClientToJs('{"action":"8"}'))"}));
  EXPECT_EQ(bridge->heldCount(), 0u);
}

TEST_F(JsBridgeTest, LongCommandsAndRoleTextsAreRefused) {
  platform->user = ns::Dictionary{{"userId", "u"}};
  // A level command of exactly `size` bytes.
  auto levelCommand = [](std::size_t size) {
    std::string head = R"({"action":"roleLevelUpgrade","param":{"roleLevel":3},"pad":")";
    std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  auto role = [](const std::string& key, const std::string& text) {
    ns::Dictionary param{{"roleId", "r"}, {"roleLevel", 3}, {"isNewRole", 1}};
    // setObject takes the value first and the key second, so this puts `text` under `key`, adding
    // it or replacing what was there.
    param.setObject(text, key);
    return SJsBridge::jsonStringFromDictionary(ns::Dictionary{{"action", "setRoleInfo"}, {"param", param}});
  };
  auto rename = [](const std::string& name) {
    return SJsBridge::jsonStringFromDictionary(
        ns::Dictionary{{"action", "roleNameUpdate"}, {"param", ns::Dictionary{{"newRoleName", name}}}});
  };
  // `fits` is exactly the limit in bytes and `tooLong` is one byte over, so each limit is probed
  // from both sides.
  const std::string fits(SJsBridge::kMaxRoleTextBytes, 'n');
  const std::string tooLong(SJsBridge::kMaxRoleTextBytes + 1, 'n');
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"command at the limit", levelCommand(SJsBridge::kMaxCommandBytes), {"onRoleLevelUpgrade"}},
      {"command over the limit", levelCommand(SJsBridge::kMaxCommandBytes + 1), {}},
      {"role name at the limit", role("roleName", fits), {"setRoleInfo"}},
      {"role name over the limit", role("roleName", tooLong), {}},
      {"zone name over the limit", role("zoneName", tooLong), {}},
      {"new name at the limit", rename(fits), {"onRoleNameUpdate"}},
      {"new name over the limit", rename(tooLong), {}},
  };
  ns::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform->calls.clear();
    fromPage(c.command);
    EXPECT_EQ(platform->calls, c.calls);
  }
  // The log shows the command limit as 65536 bytes. The over-limit command is the first refusal in
  // this test.
  EXPECT_TRUE(log.contains("SJsBridge: command refused: 65537 bytes, more than 65536 (1 refused so far)"));
  // The refusals run as command over, role name over, zone name over, new name over, so the rename
  // is the fourth.
  EXPECT_TRUE(log.contains("SJsBridge: command refused: roleNameUpdate with a name over the role-text limit (4 refused so far)"));
}

// Values the SDK gets as JSON text: a value nested past the limit refuses its command (a refused
// pay still hears the plain pay failure) before anything is written.
TEST_F(JsBridgeTest, DeeplyNestedValuesAreRefused) {
  platform->user = ns::Dictionary{{"userId", "u"}};
  accepting = true;
  // Each case nests `levels` empty arrays: nested(2) is "[[]]".
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const int limit = SJsBridge::kMaxValueNesting;
  struct Case {
    std::string command;
    std::vector<std::string> calls;
    std::size_t failures;  // pay failure events the page hears
  };
  // extendInfo nested to exactly the limit passes, and one level more is refused with one pay
  // failure. An object around a limit-deep array is also limit + 1. A refused setRoleInfo gives
  // the page no script.
  const std::vector<Case> cases = {
      {R"({"action":"pay","param":{"extendInfo":)" + nested(limit) + "}}", {"doPay"}, 0},
      {R"({"action":"pay","param":{"extendInfo":)" + nested(limit + 1) + "}}", {}, 1},
      {R"({"action":"pay","param":{"productId":{"a":)" + nested(limit) + "}}}", {}, 1},
      {R"({"action":"setRoleInfo","param":{"roleId":"r","balance":)" + nested(limit) + "}}", {"setRoleInfo"}, 0},
      {R"({"action":"setRoleInfo","param":{"roleId":"r","balance":)" + nested(400) + "}}", {}, 0},
  };
  ns::LogCapture log;
  for (const auto& c : cases) {
    // Only the first 60 characters are traced, so the very long nested commands do not flood
    // failure messages.
    SCOPED_TRACE(c.command.substr(0, 60));
    platform->calls.clear();
    scripts.clear();
    fromPage(c.command);
    EXPECT_EQ(platform->calls, c.calls);
    EXPECT_EQ(scripts.size(), c.failures);
  }
  EXPECT_TRUE(log.contains("SJsBridge: command refused: pay with a value nested too deeply"));
  EXPECT_TRUE(log.contains("SJsBridge: command refused: setRoleInfo with a value nested too deeply"));
}

TEST_F(JsBridgeTest, CommandsWaitingForTheMainThreadAreBounded) {
  ns::LogCapture log;
  // The page thread sends 25000 commands with no pump in between. Only kMaxWaitingCommands of them
  // are kept, and the rest are dropped with a single log line.
  std::thread page([&] {
    for (int i = 0; i < 25000; ++i) bridge->call(R"({"action":"roleLevelUpgrade","param":{"roleLevel":2}})");
  });
  page.join();
  EXPECT_EQ(bridge->waitingCommands(), SJsBridge::kMaxWaitingCommands);
  // ASSERT stops the test if pumpUntil does not report that the queue drained, so the checks below
  // only see a drained queue.
  ASSERT_TRUE(app->pumpUntil([&] { return bridge->waitingCommands() == 0; }));
  EXPECT_EQ(platform->calls.size(), SJsBridge::kMaxWaitingCommands);
  EXPECT_EQ(log.count("SJsBridge: 256 commands are waiting for the main thread; later ones are dropped until they have run"),
            1u);
  // Once they have run, commands are taken again.
  fromPage(R"({"action":"enterPlatform"})");
  EXPECT_EQ(platform->calls.back(), "doEnterPlatform");
}

// A pay too long to read is answered with what its outline read: the extendInfo whole in its
// first 64 KB names its failure, one cut by the limit or after it names none.
TEST_F(JsBridgeTest, APayTooLongToReadIsNamedByTheExtendInfoItOpensWith) {
  platform->user = ns::Dictionary{{"userId", "u"}};
  accepting = true;
  // The pad alone is kMaxCommandBytes long, so every command below exceeds the limit, whatever
  // surrounds it.
  const std::string pad(SJsBridge::kMaxCommandBytes, 'x');
  auto pay = [](const std::string& param) { return R"({"action":"pay","param":{)" + param + "}}"; };
  struct Case {
    const char* name;
    std::string command;
    std::optional<std::string> extendInfo;  // as the page hears it
  };
  // Each command is over the limit. Its extendInfo is named only if it lies whole in the part
  // within the limit; one that starts after the limit, or is cut by it, names nothing.
  const std::vector<Case> cases = {
      {"extendInfo first", pay(R"("extendInfo":"R-8","productDesc":")" + pad + "\""), "R-8"},
      {"extendInfo an object", pay(R"("extendInfo":{"o":[1,"R-9"]},"productDesc":")" + pad + "\""),
       R"({"o":[1,"R-9"]})"},
      {"extendInfo after the limit", pay(R"("productDesc":")" + pad + R"(","extendInfo":"R-10")"), std::nullopt},
      {"extendInfo cut by the limit", pay(R"("extendInfo":")" + pad + "\""), std::nullopt},
      {"extendInfo an object cut by the limit", pay(R"("extendInfo":{"d":")" + pad + "\"}"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripts.clear();
    fromPage(c.command);
    EXPECT_TRUE(platform->calls.empty());
    ns::Dictionary failure{{"code", "21"}, {"message", "支付失败"}};
    // Only cases whose extendInfo was read whole add it to the expected failure. The others expect
    // the bare "21" failure.
    if (c.extendInfo) failure.setObject(*c.extendInfo, "extendInfo");
    EXPECT_EQ(scripts, std::vector<std::string>{SJsBridge::scriptForEvent(SJsBridge::eventText(7, failure))});
  }
}

// A command is UTF-8, as the page's script writes it: one in UTF-16 or UTF-32, with its mark or
// without, is no command to the reader of the whole as to its outline, and a pay in it hears
// nothing, as any text that is no command.
TEST_F(JsBridgeTest, ACommandThatIsNotUtf8IsNone) {
  platform->user = ns::Dictionary{{"userId", "u"}};
  accepting = true;
  const std::u16string command = uR"({"action":"pay","param":{"productPrice":"6","extendInfo":"R-1"}})";
  auto utf16 = [&](bool big, bool mark) {
    // The optional two-byte mark gives the byte order, big-endian or little-endian, and each code
    // unit is then split into its two bytes in that order.
    std::string out = mark ? (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (char16_t u : command) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
  };
  auto utf32 = [&](bool big) {
    std::string out;
    // Each unit keeps only its low byte, padded with three zero bytes on one side. This works
    // because every character of `command` is ASCII.
    for (char16_t u : command) out += big ? std::string{0, 0, 0, static_cast<char>(u)} : std::string{static_cast<char>(u), 0, 0, 0};
    return out;
  };
  ns::LogCapture log;
  for (const std::string& text : {utf16(false, false), utf16(true, false), utf16(false, true), utf16(true, true),
                                  utf32(false), utf32(true)}) {
    fromPage(text);
    EXPECT_TRUE(platform->calls.empty());
    EXPECT_TRUE(scripts.empty());
  }
  std::size_t refused = 0;
  for (const auto& line : log.lines())
    refused += line.find("SJsBridge: command refused: unreadable JSON (JSON text is not UTF-8)") != std::string::npos;
  EXPECT_EQ(refused, 6u) << ::testing::PrintToString(log.lines());
  // With the UTF-8 mark it is the page's pay.
  std::string marked = "\xEF\xBB\xBF";
  // Every unit of `command` is ASCII, so copying each as one byte gives valid UTF-8 behind the
  // UTF-8 mark, which the bridge accepts as a pay.
  for (char16_t u : command) marked += static_cast<char>(u);
  fromPage(marked);
  EXPECT_EQ(platform->calls, std::vector<std::string>{"doPay"});
}
