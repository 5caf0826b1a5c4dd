// The facade: role reports (fields, stored "roleInfo", results, threads), logout in order, the
// wallet's return URL, orientation masks, and the code conversions of the login and pay callbacks.
#include <gtest/gtest.h>

#include "platform/foundation/Sandbox.h"
#include "platform/net/URLCache.h"

#include <functional>
#include <thread>

#include "NeighbourDoubles.h"
#include "UserCenterTestSupport.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "usercenter/account/ZenqSDK.h"
#include "usercenter/account/net/ZQRoleReportQueue.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"

namespace {

using uctest::UserCenterAccount;
using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Every test starts with player01 registered on the loopback server and a login session begun for
// it, so ZQLoginSession::loggedInNow() names player01 until a test begins another.
class ZenqSDKTest : public uctest::UserCenterTest {
 protected:
  void SetUp() override {
    UserCenterTest::SetUp();
    server.addAccount(UserCenterAccount{.name = "player01", .password = "pw-001"});
    ZQLoginSession::begin("player01", "sid");
  }

  ns::Value roleInfo() { return ns::UserDefaults::standardUserDefaults()->objectForKey("roleInfo"); }

  // The tests read what the facade did to its neighbours from this member (events, toasts, pay
  // calls, wallet results) and drive the login callbacks through its loginSuccess and loginFailed.
  uctest::NeighbourDoubles doubles;
};

// Ten reports in all: each of the five fields is blanked once as absent and once as an empty
// string, while the others stay filled.
TEST_F(ZenqSDKTest, RoleReportWithAMissingFieldSendsNothing) {
  ns::UserDefaults::standardUserDefaults()->setObject(ns::Dictionary{{"roleId", "old"}}, "roleInfo");
  // The order the facade takes them in: role id, role name, level, zone id, zone name (the keys of
  // the stored "roleInfo" below).
  std::optional<std::string> fields[5] = {"r1", "name", "9", "z1", "一区"};
  for (int missing = 0; missing < 5; ++missing) {
    for (std::optional<std::string> blank : {std::optional<std::string>(), std::optional<std::string>("")}) {
      std::optional<std::string> f[5] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
      f[missing] = blank;
      std::vector<int> results;
      ZenqSDK::SetUserInfoDataWithRoleId(f[0], f[1], f[2], f[3], f[4], "attach", ZQLoginSession::loggedInNow(),
                                         [&](int r) { results.push_back(r); });
      // The result is checked before any pumping, so a refused report answers 2 at once on the
      // calling thread.
      EXPECT_EQ(results, std::vector<int>{2}) << missing;
    }
  }
  // Pumping first lets any request the reports might have queued reach the server before the log
  // is read.
  app.pump();
  EXPECT_TRUE(roleInfo().isEqual(ns::Dictionary{{"roleId", "old"}}));
  EXPECT_TRUE(server.exchangesFor("User/setRole").empty());
}

// A case with no answer leaves the server to handle "User/setRole" itself, which reports 1; a
// coded refusal, an undecodable byte and a hang-up each report 0.
TEST_F(ZenqSDKTest, RoleReportStoresRoleInfoAndReportsTheResult) {
  struct Case {
    const char* name;
    std::optional<UserCenterAnswer> answer;
    int result;
  } cases[] = {
      {"reported", std::nullopt, 1},
      {"refused", UserCenterAnswer::coded(ns::Dictionary{{"code", "0"}}), 0},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'x'}), 0},
      {"no answer", UserCenterAnswer::hangUp(), 0},
  };
  int level = 9;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.advance(ZQRoleReportQueue::kSlotSeconds);  // the report before has had its second
    // An empty Script gives the exchange back to the server's own handling; a set one returns the
    // case's answer for every exchange on the path.
    server.setScript("User/setRole", c.answer ? uctest::UserCenterServer::Script(
                                                    [a = *c.answer](const UserCenterExchange&) { return a; })
                                              : uctest::UserCenterServer::Script());
    std::vector<int> results;
    // A new level each time: a role the server has taken already is not sent again.
    const std::string levelText = std::to_string(level++);
    ZenqSDK::SetUserInfoDataWithRoleId("r1", "名字", levelText, "z1", "一区", std::nullopt,
                                       ZQLoginSession::loggedInNow(), [&](int r) { results.push_back(r); });
    // "roleInfo" is written before the answer arrives, and a nullopt extra is stored as an empty
    // "ext".
    EXPECT_TRUE(roleInfo().isEqual(ns::Dictionary{{"roleId", "r1"},
                                                  {"roleName", "名字"},
                                                  {"roleLevel", levelText},
                                                  {"zoneId", "z1"},
                                                  {"zoneName", "一区"},
                                                  {"ext", ""}}));
    // Unlike a refusal, the server's result comes back only after the main run loop is pumped.
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{c.result});
  }
  EXPECT_EQ(server.account("player01")->role["h"].str(), "");
  EXPECT_EQ(server.account("player01")->role["d"].str(), "名字");
}

// A role goes with the login the game reported it under. The page's role of player01 that
// reaches the user centre after player02 has logged in is answered 0 and names nobody; a role of
// player02's login names player02.
TEST_F(ZenqSDKTest, RoleReportNamesOnlyTheLoginItWasReportedUnder) {
  server.addAccount(UserCenterAccount{.name = "player02", .password = "pw-002"});
  // The tie is taken before player02's login, so it belongs to a session that is no longer the
  // current one.
  const ZQLoginTie reportedUnder = ZQLoginSession::loggedInNow();
  const ZQLoginTie next = ZQLoginSession::begin("player02", "sid-2");
  std::vector<int> results;
  ZenqSDK::SetUserInfoDataWithRoleId("r1", "名字", "9", "z1", "一区", std::nullopt, reportedUnder,
                                     [&](int r) { results.push_back(r); });
  // A report under a login that is no longer current answers 0 at once, without pumping.
  EXPECT_EQ(results, std::vector<int>{0});
  app.pump();
  // Nothing goes out for the stale report even after the queues are pumped.
  EXPECT_TRUE(server.exchangesFor("User/setRole").empty());
  ZenqSDK::SetUserInfoDataWithRoleId("r2", "名字", "9", "z1", "一区", std::nullopt, next,
                                     [&](int r) { results.push_back(r); });
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
  EXPECT_EQ(results.back(), 1);
  // The request of the current login carries player02 under "z".
  EXPECT_EQ(server.lastExchange("User/setRole").text("z"), "player02");
}

TEST_F(ZenqSDKTest, RoleReportFromTheScriptThreadRunsOnMain) {
  std::vector<int> results;
  bool onMain = false;
  // The page's role is reported under the login taken on main.
  const ZQLoginTie login = ZQLoginSession::loggedInNow();
  // The report is made off the main thread; after the join no result has come yet, because it is
  // delivered through the main run loop, which only waitFor pumps.
  std::thread script([&] {
    ZenqSDK::SetUserInfoDataWithRoleId("r1", "n", "1", "z", "zn", "e", login, [&](int r) {
      results.push_back(r);
      onMain = ns::RunLoop::isMainThread();
    });
  });
  script.join();
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(waitFor([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_TRUE(onMain);
  // The extra "e" passed from the script thread is what ends up stored as "ext".
  EXPECT_TRUE(roleInfo()["ext"].isEqual("e"));

  // A missing field is answered on main too.
  results.clear();
  std::thread again([&] {
    // An empty name is a missing field, so the answer is 2, delivered on main like the server's
    // result.
    ZenqSDK::SetUserInfoDataWithRoleId("r1", "", "1", "z", "zn", "e", login, [&](int r) { results.push_back(r); });
  });
  again.join();
  EXPECT_TRUE(waitFor([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<int>{2});
}

TEST_F(ZenqSDKTest, LoginOutInOrder) {
  // A repeating timer on the global queue handed to the doubles as the ball's timer, so the logout
  // has one to cancel.
  auto timer = dispatch::TimerSource::create(dispatch::global());
  timer->setTimer(10, 10);
  timer->setEventHandler([] {});
  timer->resume();
  doubles.ballTimer = timer;
  // A saved password and login style 1 set up front let the test see what the logout clears.
  ShareVale::sharedInstance()->setPassWord("pw-001");
  ShareVale::sharedInstance()->saveAccount("player01", "pw-001");
  ShareVale::sharedInstance()->setLoginStyle(1);
  // The ball's owner reads the session now, so the loggedIn check after LoginOut proves the logout
  // told it.
  ZQFloatingBallOwner::shared().sessionChanged();
  EXPECT_TRUE(ZQFloatingBallOwner::shared().state().loggedIn);

  ZenqSDK::LoginOut();
  // The ball's owner hears that no one is logged in (and hides the ball).
  EXPECT_FALSE(ZQFloatingBallOwner::shared().state().loggedIn);
  // The timer is asked for first and then cleared, in that order, and the real timer is cancelled
  // as well.
  EXPECT_EQ(doubles.events, (std::vector<std::string>{"timer", "setTimer(none)"}));
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2);
  // No password of the logged-out user is left; the name stays for the form.
  EXPECT_TRUE(ShareVale::sharedInstance()->passWord().isNil());
  auto accounts = ShareVale::sharedInstance()->savedAccounts();
  ASSERT_EQ(accounts.size(), 1u);
  // The saved account entry stays but its password is gone.
  EXPECT_FALSE(accounts[0].password);

  // The toast appears only once the logout request has been answered, so after this wait the
  // server's log holds the request.
  ASSERT_TRUE(waitFor([&] { return !doubles.toasts.empty(); }));
  EXPECT_EQ(server.lastExchange("login/logout").text("z"), "player01");
  // The session ended before the answer; the answer writes nothing (a next login may be in).
  EXPECT_TRUE(ShareVale::sharedInstance()->userName().isEqual("player01"));
}

// The logout request names the account that leaves, taken from its session before it ends; with
// nobody logged in (the session ended by another road, or a second logout) nobody leaves and
// nothing is sent, not the saved name of the account that left before.
TEST_F(ZenqSDKTest, TheLogoutNamesTheAccountThatLeavesAndNobodyElse) {
  // Each case begins from player01 logged in, runs before, then logs out; named lists the "z"
  // values the logout requests must carry.
  struct Case {
    const char* name;
    std::function<void()> before;  // from player01 logged in
    std::vector<std::string> named;
  } cases[] = {
      {"logged in", [] {}, {"player01"}},
      {"after another account's login", [] { ZQLoginSession::begin("player02", "sid-2"); }, {"player02"}},
      {"after the user centre's account switch", [] { ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch"); }, {}},
      {"after a logout", [] { ZenqSDK::LoginOut(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZQLoginSession::begin("player01", "sid");
    c.before();
    // Waiting for idle sessions lets any request that before sent, such as the earlier logout,
    // finish before the log is cleared, so only this LoginOut is counted.
    ASSERT_TRUE(waitFor([] { return uctest::sessionsIdle(); }));
    server.clearLog();
    ZenqSDK::LoginOut();
    // With no name expected the count holds at once, and the wait only lets a request that was
    // sent anyway finish, so a stray one still shows in named.
    ASSERT_TRUE(waitFor(
        [&] { return server.exchangesFor("login/logout").size() >= c.named.size() && uctest::sessionsIdle(); }));
    std::vector<std::string> named;
    for (const auto& x : server.exchangesFor("login/logout")) named.push_back(x.text("z"));
    EXPECT_EQ(named, c.named);
    // Whichever case ran, the session is over after LoginOut.
    EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  }
}

// Every road that ends a session ends it at once and locally, whatever the server answers: the
// login's handles stop lasting and its work hears the end, nobody is logged in, and a logout the
// server never heard of is logged.
TEST_F(ZenqSDKTest, EveryRoadEndsTheSessionAtOnce) {
  int ended = 0;
  struct Case {
    const char* name;
    std::optional<UserCenterAnswer> logoutAnswer;
    std::function<void()> end;
    bool logoutSent;
  };
  const std::vector<Case> cases = {
      {"logout, answered", std::nullopt, [] { ZenqSDK::LoginOut(); }, true},
      {"logout, no answer", UserCenterAnswer::hangUp(), [] { ZenqSDK::LoginOut(); }, true},
      {"the user centre's account switch", std::nullopt,
       [&] {
         // (the window's run logged this account in; its user centre's switch ends that login)
         ZenqSDK::loadLoginViewResultSuccess(nullptr, [](long, const ns::Value&) {});
         doubles.loginSuccess(ns::Value("1767225600"), ns::Value("player01"), ns::Value("sig"), ns::Value("1"));
         doubles.loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScript("login/logout", c.logoutAnswer ? uctest::UserCenterServer::Script(
                                                          [a = *c.logoutAnswer](const UserCenterExchange&) { return a; })
                                                    : uctest::UserCenterServer::Script());
    // The server's log is not cleared between cases, so new logouts are counted from this mark.
    const std::size_t logoutsBefore = server.exchangesFor("login/logout").size();
    const ZQLoginTie session = ZQLoginSession::begin("player01", "sid-1");
    ended = 0;
    auto watch = session.whenEnded([&] { ++ended; });
    // The facade's current login is the one just begun.
    EXPECT_TRUE(ZenqSDK::login().sameLogin(session));
    // The capture starts before the end, so a line logged while the session ends is caught.
    ns::LogCapture log;
    c.end();
    // All four checks run without pumping: the session ends at once and its watcher is told
    // exactly once.
    EXPECT_FALSE(ZQLoginSession::current().loggedIn);
    EXPECT_FALSE(session.lasts());
    EXPECT_FALSE(ZenqSDK::login().lasts());
    EXPECT_EQ(ended, 1);
    if (c.logoutSent) {
      ASSERT_TRUE(waitFor([&] { return server.exchangesFor("login/logout").size() > logoutsBefore; }));
      // Only the hang-up case sets a logout answer, and only that case waits for the line saying
      // the server never heard of the logout.
      if (c.logoutAnswer) {
        EXPECT_TRUE(waitFor([&] { return log.contains("The logout was not reported to the user center"); }));
      }
    }
    // A later login is a new session.
    EXPECT_FALSE(ZQLoginSession::begin("player02", "sid-2").sameLogin(session));
    // Ends player02's session so the next case begins with nobody logged in.
    ZQLoginSession::end(ZQLoginSession::loggedInNow(), "test");
  }
  // A plain login failure ends nothing.
  ZQLoginSession::begin("player01", "sid-1");
  ZenqSDK::loadLoginViewResultSuccess(nullptr, [](long, const ns::Value&) {});
  doubles.loginFailed(ns::Value("密码错误"), ns::Value("0"), ZQLoginEnd::Refused);
  // A refusal coded "0" that is not an account switch leaves the login standing.
  EXPECT_TRUE(ZQLoginSession::current().loggedIn);
}

// The user centre's "切换账号" is a signal of its own, not a code: a server's refusal coded "-9"
// (the switch's code) ends nothing, and the switch itself still ends the login and tells the game
// with that code.
TEST_F(ZenqSDKTest, AServersRefusalWithTheSwitchsCodeEndsNothingTheSwitchDoes) {
  std::vector<long> heard;
  ZenqSDK::loadLoginViewResultSuccess(nullptr, [&](long code, const ns::Value&) { heard.push_back(code); });
  const ZQLoginTie session = ZQLoginSession::begin("player01", "sid-1");
  doubles.loginSuccess(ns::Value("1767225600"), ns::Value("player01"), ns::Value("sig"), ns::Value("1"));

  // A string, a number and a string padded with spaces: each reads as -9, and none of them ends
  // the session.
  for (const ns::Value& code : {ns::Value("-9"), ns::Value(-9), ns::Value(" -9 ")}) {
    doubles.loginFailed(ns::Value("已在别处登录"), code, ZQLoginEnd::Refused);
    EXPECT_TRUE(session.lasts()) << code.description();
  }
  EXPECT_EQ(heard, (std::vector<long>{-9, -9, -9}));

  // The account switch ends the session and is passed on with kUserCenterLogoutCode, making four
  // codes heard in all.
  doubles.loginFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
  EXPECT_FALSE(session.lasts());
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_EQ(heard.back(), ZenqSDK::kUserCenterLogoutCode);
  EXPECT_EQ(heard.size(), 4u);
}

// A pay asked under a session that has ended opens no pay center for the next one: it fails at
// once with the plain pay failure.
TEST_F(ZenqSDKTest, APayOfAnEndedSessionOpensNothing) {
  const ZQLoginTie asked = ZQLoginSession::begin("player01", "sid-1");
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
  ZQLoginSession::begin("player02", "sid-2");
  std::vector<std::pair<std::string, long>> failures;
  // The tie of the first session is passed after player02 has logged in, so the pay belongs to an
  // ended session.
  ZenqSDK::loadToPayVCWithroleid("role", "6.00", "server", "钻石", "60钻石", std::string("GS-1"), asked,
                                 [](const ns::Value&, const ns::Value&) { FAIL() << "paid"; },
                                 [&](const ns::Value& message, long code, const ns::Value&) {
                                   failures.emplace_back(message.str(), code);
                                 });
  // No pay center call was made, and the failure, code 21, came before any pumping.
  EXPECT_TRUE(doubles.payCalls.empty());
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, long>>{{"支付失败", 21}}));
}

TEST_F(ZenqSDKTest, LoginOutWithoutATimer) {
  ZenqSDK::LoginOut();
  // With no timer there is nothing to clear, so only the "timer" request is recorded; the login
  // style still becomes 2 and one logout is sent.
  EXPECT_EQ(doubles.events, (std::vector<std::string>{"timer"}));
  EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2);
  ASSERT_TRUE(waitFor([&] { return !doubles.toasts.empty(); }));
  EXPECT_EQ(server.exchangesFor("login/logout").size(), 1u);
}

TEST_F(ZenqSDKTest, WalletReturnURLRouting) {
  struct Case {
    const char* url;
    // Only scheme "ZenqorAPayScheme1001" in that exact case with host "safepay" is routed; another
    // number, lower case, another host or https are not.
    bool routed;
  } cases[] = {
      {"ZenqorAPayScheme1001://safepay/?ResultStatus=9000", true},
      {"ZenqorAPayScheme1002://safepay/", false},
      {"zenqorapayscheme1001://safepay/", false},
      {"ZenqorAPayScheme1001://other/", false},
      {"https://safepay/", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The same URL goes through each of the three open-URL entry points in turn; the doubles are
    // cleared before each one.
    for (int form = 0; form < 3; ++form) {
      doubles.events.clear();
      doubles.payResults.clear();
      auto url = ns::URL::URLWithString(c.url);
      if (form == 0) ZenqSDK::applicationHandleOpenURL(nullptr, url);
      if (form == 1) ZenqSDK::applicationOpenURLSourceApplicationAnnotation(nullptr, url, "com.wallet", ns::Value());
      if (form == 2) ZenqSDK::applicationOpenURLOptions(nullptr, url, ns::Dictionary());
      if (c.routed) {
        // A routed URL hands the order to processing first and then stores the result, which is
        // the doubles' wallet result, and the URL processed is the one opened.
        EXPECT_EQ(doubles.events, (std::vector<std::string>{"processOrderWithPaymentResult", "setAPayResultDic"}));
        ASSERT_EQ(doubles.payResults.size(), 1u);
        EXPECT_TRUE(doubles.payResults[0].isEqual(doubles.walletResult));
        EXPECT_EQ(doubles.processedURLs.back(), c.url);
      } else {
        EXPECT_TRUE(doubles.events.empty());
      }
    }
  }
  // The call with a null URL is made with nothing checked afterwards.
  ZenqSDK::applicationHandleOpenURL(nullptr, nullptr);
}

TEST_F(ZenqSDKTest, LoginCallbacksTurnCodesIntoIntegers) {
  std::vector<std::pair<long, std::string>> failures;
  int successes = 0;
  ZenqSDK::loadLoginViewResultSuccess(
      [&](const ns::Value& time, const ns::Value& name, const ns::Value& sign, const ns::Value& rz) {
        successes++;
        EXPECT_TRUE(time.isEqual("1767225600"));
        EXPECT_TRUE(name.isEqual("player01_1"));
        EXPECT_TRUE(sign.isEqual("abc"));
        EXPECT_TRUE(rz.isEqual("2"));
      },
      [&](long code, const ns::Value& message) { failures.emplace_back(code, message.str()); });
  // Registering the callbacks opens the login screen once, before any result.
  ASSERT_EQ(doubles.events, std::vector<std::string>{"loadAlterLoginVC"});
  struct Case {
    ns::Value code;
    long expected;
  } cases[] = {{"-9", -9}, {"501", 501}, {" -8", -8}, {"abc", 0}, {ns::Value(), 0}, {"0", 0}, {7, 7},
                // read wholly: a code with anything after it is none
                {"1abc", 0}, {"-9abc", 0}, {"501.5", 0}, {true, 0}};
  // Fed as plain refusals, so none of them ends the login and every case reaches the failure
  // callback, in order.
  for (auto& c : cases) doubles.loginFailed("msg", c.code, ZQLoginEnd::Refused);
  ASSERT_EQ(failures.size(), std::size(cases));
  for (std::size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i].first, cases[i].expected) << i;
  doubles.loginSuccess("1767225600", "player01_1", "abc", "2");
  EXPECT_EQ(successes, 1);
}

TEST_F(ZenqSDKTest, PayCenterArgumentsAndCallbacks) {
  std::vector<long> codes;
  std::vector<std::string> paid;
  ZQLoginSession::begin("player01", "sid-1");
  ZenqSDK::loadToPayVCWithroleid(
      "role", "6.00", "server", "钻石", "60钻石", std::nullopt, ZenqSDK::login(),
      [&](const ns::Value& message, const ns::Value& amount) { paid.push_back(message.str() + "/" + amount.str()); },
      [&](const ns::Value&, long code, const ns::Value&) { codes.push_back(code); });
  ASSERT_EQ(doubles.payCalls.size(), 1u);
  auto& call = doubles.payCalls[0];
  EXPECT_EQ(call.roleId, "role");
  EXPECT_EQ(call.serviceId, "server");
  EXPECT_EQ(call.money, "6.00");
  // A nullopt extra reaches the pay center as an empty cpExtend.
  EXPECT_EQ(call.cpExtend, "");
  EXPECT_EQ(call.productName, "钻石");
  EXPECT_EQ(call.productDesc, "60钻石");
  // The pay center's codes (3, 23) reach the game unchanged, and a success passes its message and
  // amount.
  call.failed("失败", 3, "6.00");
  call.failed("失败", 23, "6.00");
  call.success("充值成功", "6.00");
  EXPECT_EQ(codes, (std::vector<long>{3, 23}));
  EXPECT_EQ(paid, std::vector<std::string>{"充值成功/6.00"});
}

TEST_F(ZenqSDKTest, TheLaunchInstallsItsURLCacheAsTheSharedOne) {
  auto before = ns::URLCache::sharedURLCache();
  ZenqSDK::didFinishLaunching();
  auto cache = ns::URLCache::sharedURLCache();
  ASSERT_TRUE(cache);
  EXPECT_NE(cache, before);
  // 4194304 is 4 × 1024 × 1024 (4 MiB) of memory and 33554432 is 32 MiB of disk, under
  // "nsurlcache" in the caches directory.
  EXPECT_EQ(cache->memoryCapacity(), 4194304u);
  EXPECT_EQ(cache->diskCapacity(), 33554432u);
  EXPECT_EQ(cache->diskDirectory(), ns::Sandbox::cachesDirectory() + "/nsurlcache");
}

struct OrientationCase {
  const char* name;
  ns::Value orientations;
  unsigned long mask;
  // Lets gtest print the case by its name in failure messages.
  friend void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }
};

class OrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, MaskFromInfoPlist) {
  ns::Dictionary info;
  // The key is written only for a non-nil value, so the "absent" case runs with no entry at all.
  if (!GetParam().orientations.isNil()) info.setObject(GetParam().orientations, "UISupportedInterfaceOrientations");
  // Each case gets its own app, so the mask comes from this case's info dictionary.
  testing::AppHarness app(uctest::harnessOptions(info));
  EXPECT_EQ(ZenqSDK::applicationSupportedInterfaceOrientationsForWindow(nullptr, nullptr), GetParam().mask);
}

// One landscape entry gives 24 and a portrait entry 2, so "both" is 2 + 24 = 26; an
// upside-down-only list gives 2, and an empty or absent list falls back to 24.
INSTANTIATE_TEST_SUITE_P(
    Masks, OrientationTest,
    ::testing::Values(OrientationCase{"landscape", ns::Array{"UIInterfaceOrientationLandscapeLeft"}, 24},
                      OrientationCase{"portrait", ns::Array{"UIInterfaceOrientationPortrait"}, 2},
                      OrientationCase{"both", ns::Array{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeRight"}, 26},
                      OrientationCase{"upside down counts", ns::Array{"UIInterfaceOrientationPortraitUpsideDown"}, 2},
                      OrientationCase{"empty", ns::Array(), 24},
                      OrientationCase{"absent", ns::Value(), 24}),
    [](const auto& info) {
      // Case names become test names with every non-alphanumeric character turned to '_', e.g.
      // "upside down counts" becomes "upside_down_counts"; the cast to unsigned char keeps isalnum
      // defined for bytes above 127.
      std::string name = info.param.name;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
