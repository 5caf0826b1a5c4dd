// The account API end to end against the loopback user-center server: every request's keys and
// values as the server decodes them, the success and failure rules of each answer, the saved
// accounts, and what reaches the log.
#include <gtest/gtest.h>

#include "usercenter/account/NeighbourDoubles.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Device.h"
#include "platform/system/NetworkState.h"
#include "support/platform/DrippingAnswer.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "support/usercenter/AnswerGate.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/session/ZQLoginTie.h"

namespace {

using uctest::UserCenterAccount;
using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// What one request handed to its callbacks.
struct Result {
  // successes and failures count callback runs. The tests check that exactly one of them reaches 1
  // for each request.
  int successes = 0;
  int failures = 0;
  ns::Value message;
  ns::Value code;
  std::shared_ptr<LoginResult> login;
  std::shared_ptr<RegisterResult> registration;
  std::shared_ptr<rzResult> realName;
  std::shared_ptr<GetNotice> notice;
  std::vector<std::shared_ptr<CXRSubNameModel>> subNames;
  // done() turns true once either callback has run, which is what finish and waitFor poll.
  bool done() const { return successes + failures > 0; }
};

class LoginAPITest : public uctest::UserCenterTest {
 protected:
  // Registering player01 / pw-001 on the loopback server lets the built-in answers accept that
  // login in every test.
  void SetUp() override {
    UserCenterTest::SetUp();
    server.addAccount(UserCenterAccount{.name = "player01", .password = "pw-001"});
  }

  std::shared_ptr<Result> login(const std::string& name, const std::string& password) {
    auto r = std::make_shared<Result>();
    // Both callbacks hold the shared Result, so it outlives this call until the asynchronous
    // answer arrives.
    api.LonginWithUsername(
        name, password,
        [r](const std::shared_ptr<LoginResult>& result) {
          r->successes++;
          r->login = result;
        },
        [r](const ns::Value& message, const ns::Value& code) {
          r->failures++;
          r->message = message;
          r->code = code;
        });
    return r;
  }

  // This adapter and the next fit the callback types that registration and the SMS code share.
  NSObjectZQLoginAPI::RegisterSuccess registered(const std::shared_ptr<Result>& r) {
    return [r](const std::shared_ptr<RegisterResult>& result) {
      r->successes++;
      r->registration = result;
    };
  }
  NSObjectZQLoginAPI::MessageFailed failedWithMessage(const std::shared_ptr<Result>& r) {
    return [r](const ns::Value& message) {
      r->failures++;
      r->message = message;
    };
  }

  // finish waits for a callback, then pumps the app once more. Work queued after the callback,
  // such as saving the account or showing a toast, is done before the test asserts. The return
  // value is whether the wait succeeded.
  bool finish(const std::shared_ptr<Result>& r) {
    bool done = waitFor([&] { return r->done(); });
    app.pump();
    return done;
  }

  // A script answering one path with a fixed answer.
  void answer(const std::string& path, UserCenterAnswer a) {
    // The script replaces the built-in answer for this path until it is set again.
    server.setScript(path, [a](const UserCenterExchange&) { return a; });
  }

  // The identifier and system version come from the device at run time, so the expected
  // dictionaries match on any machine.
  static std::string adid() { return sys::AdvertisingIdentifier::advertisingIdentifier(); }
  static std::string osVersion() { return sys::Device::currentDevice()->systemVersion(); }

  uctest::NeighbourDoubles doubles;
  NSObjectZQLoginAPI api;
};

TEST_F(LoginAPITest, EveryRequestCarriesItsKeysAndValues) {
  auto store = ShareVale::sharedInstance();
  // Beginning a session and choosing a sub-account, then saving role info, supplies the "xh" and
  // role values the role report carries.
  ZQLoginSession::begin("player01", "sid");
  ZQLoginSession::chooseSubAccount("player01_1");
  ns::UserDefaults::standardUserDefaults()->setObject(
      ns::Dictionary{{"roleId", "r1"}, {"roleName", "名字"}, {"roleLevel", "9"}, {"zoneId", "z1"}, {"zoneName", "一区"}, {"ext", "e"}},
      "roleInfo");
  server.setNotice(ns::Dictionary{{"content", "c"}, {"status", "0"}, {"id", "1"}});

  // Each request marks its result when its callbacks have run (at once for those without), so
  // nothing it does afterwards reaches the next case or test.
  auto mark = [](std::shared_ptr<Result> r) { return [r](const auto&...) { r->successes++; }; };
  struct Case {
    const char* path;
    std::function<void(std::shared_ptr<Result>)> send;
    ns::Dictionary expected;
  } cases[] = {
      {"login/dologin",
       [&](auto r) { api.LonginWithUsername("player01", "pw-001", mark(r), mark(r)); },
       ns::Dictionary{{"z", "player01"}, {"b", "pw-001"}, {"c", "3"}, {"d", "1001"}, {"e", adid()}, {"f", "agent-plist"}, {"x", "2002"}}},
      {"login/register", [&](auto r) { api.registerNewWithUsername("newbie", "pw-new1", mark(r), mark(r)); },
       ns::Dictionary{{"z", "newbie"}, {"b", "pw-new1"}, {"c", "3"}, {"d", "1001"}, {"e", adid()}, {"f", "agent-plist"},
                      {"x", "2002"}, {"h", osVersion()}}},
      {"login/yzm", [&](auto r) { api.getAuthCodeWithPhoneNumber("13800138000", mark(r), mark(r)); },
       ns::Dictionary{{"z", "2002"}, {"b", "13800138000"}, {"c", 4}}},
      {"login/phoneRegister",
       [&](auto r) { api.registerNewWithPhoneNumber("13800138000", "0000", "pw-ph1", mark(r), mark(r)); },
       ns::Dictionary{{"z", "13800138000"}, {"i", "0000"}, {"b", "pw-ph1"}, {"c", "3"}, {"d", "1001"}, {"e", adid()},
                      {"f", "agent-plist"}, {"x", "2002"}, {"h", osVersion()}}},
      {"login/idcheck", [&](auto r) { api.postRealNameToServerWithRealName("张三", "110101199001011234", mark(r), mark(r), ZQLoginSession::loggedInNow()); },
       ns::Dictionary{{"r", "张三"}, {"i", "player01"}, {"id", "110101199001011234"}}},
      {"Sdkmsg/indexios", [&](auto r) { api.GetNoticeWithSuccess(mark(r), mark(r), ZQLoginSession::loggedInNow()); },
       ns::Dictionary{{"z", "player01"}, {"b", "agent-plist"}, {"c", "1001"}}},
      {"User/setRole", [&](auto r) { api.SetRoleInfoWithInfosuccess([r] { r->successes++; }, mark(r), ZQLoginSession::loggedInNow()); },
       ns::Dictionary{{"z", "player01"}, {"b", "1001"}, {"c", "r1"}, {"d", "名字"}, {"e", "9"}, {"f", "z1"}, {"x", "一区"},
                      {"h", "e"}, {"i", "2002"}, {"xh", "player01_1"}}},
      {"login/iosxiaohao", [&](auto r) { api.getSubNameListWithUserName("player01", mark(r), [r] { r->failures++; }); },
       ns::Dictionary{{"z", "player01"}, {"c", "1001"}, {"e", "agent-plist"}, {"f", "2002"}}},
      {"login/setTime", [&](auto r) { api.doUploadUserOlineTime(ZQLoginSession::loggedInNow()); r->successes++; },
       ns::Dictionary{{"n", "player01"}, {"g", "1001"}}},
      {"login/logout", [&](auto r) { api.LonginOutSendToService("player01"); },
       ns::Dictionary{{"z", "player01"}, {"b", "3"}, {"c", "1001"}, {"e", "agent-plist"}, {"f", "2002"}, {"h", osVersion()},
                      {"d", adid()}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::size_t before = server.exchangesFor(c.path).size();
    auto r = std::make_shared<Result>();
    c.send(r);
    // Logout takes no callbacks, so its completion is judged by the toast it shows instead of by
    // the Result.
    bool logout = std::string(c.path) == "login/logout";
    ASSERT_TRUE(waitFor([&] {
      return server.exchangesFor(c.path).size() > before && (logout ? !doubles.toasts.empty() : r->done());
    }));
    UserCenterExchange x = server.lastExchange(c.path);
    EXPECT_TRUE(x.decoded) << x.failure;
    EXPECT_TRUE(x.parameters.isEqual(c.expected)) << x.parametersJSON;
    // Only the announcement goes out as a plain form; every other request is sent coded.
    EXPECT_EQ(x.form, std::string(c.path) == "Sdkmsg/indexios" ? uctest::RequestForm::Form : uctest::RequestForm::Coded);
  }
  // The SMS code's "c" is the JSON number 4, not a text.
  EXPECT_NE(server.lastExchange("login/yzm").parametersJSON.find("\"c\":4"), std::string::npos);
}

TEST_F(LoginAPITest, LoginSuccessSavesTheAccountOnceNewestLast) {
  server.addAccount(UserCenterAccount{.name = "other", .password = "pw-o"});
  // After this login, player01 is saved first and other second.
  auto first = login("player01", "pw-001");
  ASSERT_TRUE(finish(first));
  ASSERT_EQ(first->successes, 1);
  EXPECT_TRUE(first->login->userName.isEqual("player01"));
  EXPECT_TRUE(first->login->sid.isString());
  ASSERT_TRUE(finish(login("other", "pw-o")));
  // Re-adding player01 changes the password on the server. Logging in again must then replace the
  // saved entry and move it last, not add a second one: the result is other, then player01 with
  // pw-002.
  server.addAccount(UserCenterAccount{.name = "player01", .password = "pw-002"});
  auto again = login("player01", "pw-002");
  ASSERT_TRUE(finish(again));
  ASSERT_EQ(again->successes, 1);
  auto accounts = ShareVale::sharedInstance()->savedAccounts();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].userName, "other");
  EXPECT_EQ(accounts[1].userName, "player01");
  EXPECT_EQ(accounts[1].password.value_or(""), "pw-002");
}

TEST_F(LoginAPITest, LoginFailures) {
  struct Case {
    const char* name;
    // In these failures, the code handed back is the answer's "z" value unchanged (true, "1abc",
    // 1.5). Transport failures instead give the fixed text with "501".
    std::optional<UserCenterAnswer> answer;  // none: the built-in world answers
    const char* password;
    ns::Value message;
    ns::Value code;
    bool toast;
  } cases[] = {
      {"refused", std::nullopt, "wrong", "账号或密码错误", "0", false},
      {"server text", UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"x", "封号"}}), "pw-001", "封号", "0", false},
      // Only a "z" that is wholly 1 is a login, whatever else the answer carries.
      {"z true", UserCenterAnswer::coded(ns::Dictionary{{"z", true}, {"x", "封号"}, {"b", "player01"}, {"sid", "s"}}),
       "pw-001", "封号", true, false},
      {"z one and letters",
       UserCenterAnswer::coded(ns::Dictionary{{"z", "1abc"}, {"x", "封号"}, {"b", "player01"}, {"sid", "s"}}), "pw-001",
       "封号", "1abc", false},
      {"z a fraction", UserCenterAnswer::coded(ns::Dictionary{{"z", 1.5}, {"x", "封号"}, {"b", "player01"}}), "pw-001",
       "封号", 1.5, false},
      {"hang-up", UserCenterAnswer::hangUp(), "pw-001", "无法连接服务器", "501", true},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'o', 'o', 'p', 's'}), "pw-001", "无法连接服务器", "501", true},
      {"not a dictionary", UserCenterAnswer::coded(ns::Array{"1"}), "pw-001", "无法连接服务器", "501", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.toasts.clear();
    // An empty Script brings back the server's built-in answer for the path.
    server.setScript("login/dologin", c.answer ? uctest::UserCenterServer::Script(
                                                     [a = *c.answer](const UserCenterExchange&) { return a; })
                                               : uctest::UserCenterServer::Script());
    auto r = login("player01", c.password);
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r->failures, 1);
    EXPECT_EQ(r->successes, 0);
    EXPECT_TRUE(r->message.isEqual(c.message)) << r->message.description();
    EXPECT_TRUE(r->code.isEqual(c.code)) << r->code.description();
    // Only the transport failures show a toast; refusals by the server show none.
    EXPECT_EQ(doubles.toasts, c.toast ? std::vector<std::string>{"无法连接服务器"} : std::vector<std::string>{});
    // No failure may leave a saved account behind.
    EXPECT_TRUE(ShareVale::sharedInstance()->savedAccounts().empty());
  }
}

TEST_F(LoginAPITest, ServerUnreachable) {
  // With the server stopped, the login fails just as a hang-up does, toast included.
  server.stop();
  auto r = login("player01", "pw-001");
  ASSERT_TRUE(finish(r));
  EXPECT_TRUE(r->message.isEqual("无法连接服务器"));
  EXPECT_TRUE(r->code.isEqual("501"));
  EXPECT_EQ(doubles.toasts, std::vector<std::string>{"无法连接服务器"});
}

TEST_F(LoginAPITest, RegistrationsAndSMSCode) {
  auto code = std::make_shared<Result>();
  // The SMS code's success goes through the registration callback, with a message and no user
  // name.
  api.getAuthCodeWithPhoneNumber("13800138000", registered(code), failedWithMessage(code));
  ASSERT_TRUE(finish(code));
  ASSERT_EQ(code->successes, 1);
  EXPECT_TRUE(code->registration->mesage.isEqual("验证码已发送"));
  EXPECT_TRUE(code->registration->userName.isNil());

  auto phone = std::make_shared<Result>();
  // The code used is the one the loopback server issued for this phone number.
  api.registerNewWithPhoneNumber("13800138000", server.smsCode("13800138000"), "pw-ph1", registered(phone),
                                 failedWithMessage(phone));
  ASSERT_TRUE(finish(phone));
  ASSERT_EQ(phone->successes, 1);
  EXPECT_TRUE(phone->registration->userName.isEqual("13800138000"));
  EXPECT_TRUE(phone->registration->userPwd.isEqual("pw-ph1"));

  struct Case {
    const char* name;
    std::optional<UserCenterAnswer> answer;
    ns::Value message;
  } failures[] = {
      {"taken", std::nullopt, "账号已存在"},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'x'}), ns::Value()},
      {"no answer", UserCenterAnswer::hangUp(), "无法链接服务器"},
  };
  for (auto& c : failures) {
    SCOPED_TRACE(c.name);
    server.setScript("login/register", c.answer ? uctest::UserCenterServer::Script(
                                                      [a = *c.answer](const UserCenterExchange&) { return a; })
                                                : uctest::UserCenterServer::Script());
    auto r = std::make_shared<Result>();
    api.registerNewWithUsername("player01", "pw", registered(r), failedWithMessage(r));
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r->failures, 1);
    EXPECT_TRUE(r->message.isEqual(c.message)) << r->message.description();
  }
  // Registration failures never show a toast, whatever the cause.
  EXPECT_TRUE(doubles.toasts.empty());
}

TEST_F(LoginAPITest, RealNameCheck) {
  ZQLoginSession::begin("player01", "sid");
  auto ok = std::make_shared<Result>();
  api.postRealNameToServerWithRealName(
      "张三", "110101201201011234",
      [ok](const std::shared_ptr<rzResult>& result) {
        ok->successes++;
        ok->realName = result;
      },
      failedWithMessage(ok), ZQLoginSession::loggedInNow());
  ASSERT_TRUE(finish(ok));
  ASSERT_EQ(ok->successes, 1);
  // The built-in server answers the check with status "2" and the mandatory flag set.
  EXPECT_TRUE(ok->realName->rzStatus.isEqual("2"));
  EXPECT_TRUE(ok->realName->isMustRZ);

  struct Case {
    const char* name;
    UserCenterAnswer answer;
    ns::Value message;
    bool toast;
  } cases[] = {
      {"refused", UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"b", "身份证号码有误"}}), "身份证号码有误", false},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'x'}, 500), "无法连接服务器", true},
      {"no answer", UserCenterAnswer::hangUp(), "无法连接服务器", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.toasts.clear();
    answer("login/idcheck", c.answer);
    auto r = std::make_shared<Result>();
    // The success callback may be null here, since these cases only reach the failure path.
    api.postRealNameToServerWithRealName("张三", "1", nullptr, failedWithMessage(r), ZQLoginSession::loggedInNow());
    ASSERT_TRUE(finish(r));
    EXPECT_TRUE(r->message.isEqual(c.message));
    // A refusal passes on the server's "b" text without a toast. Either transport failure shows
    // one toast.
    EXPECT_EQ(doubles.toasts.size(), c.toast ? 1u : 0u);
  }
}

// The real-name check belongs to the login it was asked under: its answer after that login
// ended calls nothing and shows no toast, and a check asked for an ended login is not sent.
TEST_F(LoginAPITest, ARealNameCheckBelongsToItsLogin) {
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    std::function<void()> end;
  } cases[] = {
      {"refused, then a logout", UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"b", "身份证号码有误"}}),
       [] { ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout"); }},
      {"no answer, then another account", UserCenterAnswer::hangUp(), [] { ZQLoginSession::begin("player02", "sid-2"); }},
      {"verified, then the same account again", UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"b", "ok"}}),
       [] { ZQLoginSession::begin("player01", "sid-3"); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZQLoginSession::begin("player01", "sid");
    const ZQLoginTie asked = ZQLoginSession::loggedInNow();
    auto gate = std::make_shared<uctest::AnswerGate>();
    // The gate holds the answer until the case has ended the login, so the answer always arrives
    // after the change of login.
    server.setScript("login/idcheck", [gate, a = c.answer](const uctest::UserCenterExchange&) {
      gate->hold();
      return a;
    });
    doubles.toasts.clear();
    const std::size_t before = server.exchangesFor("login/idcheck").size();
    auto r = std::make_shared<Result>();
    api.postRealNameToServerWithRealName("张三", "1", [r](const auto&) { r->successes++; }, failedWithMessage(r), asked);
    ASSERT_TRUE(waitFor([&] { return gate->arrived(); }));
    c.end();
    gate->open();
    ASSERT_TRUE(waitFor([&] { return uctest::sessionsIdle(); }));
    // Advancing 11 seconds goes past the client's time-out, so a late failure path would also have
    // run by now.
    app.advance(11);
    app.pump();
    EXPECT_FALSE(r->done());
    EXPECT_TRUE(doubles.toasts.empty());

    // (the server logs a request once it is answered)
    const std::size_t sent = server.exchangesFor("login/idcheck").size();
    ASSERT_GT(sent, before);
    // The request still named player01, because it was sent before the login ended.
    EXPECT_EQ(server.lastExchange("login/idcheck").text("i"), "player01");

    // Asked again for the login that ended: nothing goes out.
    api.postRealNameToServerWithRealName("张三", "1", [r](const auto&) { r->successes++; }, failedWithMessage(r), asked);
    // The repeat is refused before anything is queued, so the sessions are idle at once.
    EXPECT_TRUE(uctest::sessionsIdle());
    app.pump();
    EXPECT_EQ(server.exchangesFor("login/idcheck").size(), sent);
  }
}

// Reports that stand for the login now name it, and nobody once it has ended: the online time
// of nobody is not sent, and a web page opened then names no account and no session.
TEST_F(LoginAPITest, NothingNamesTheAccountThatLeft) {
  const ZQLoginTie left = ZQLoginSession::begin("player01", "sid");
  ZQLoginSession::end(left, "logout");
  api.doUploadUserOlineTime(left);
  auto role = std::make_shared<Result>();
  // The role report for an ended login fails at once, before any pump.
  api.SetRoleInfoWithInfosuccess([role] { role->successes++; }, failedWithMessage(role), left);
  EXPECT_EQ(role->failures, 1);
  app.pump();
  EXPECT_TRUE(uctest::sessionsIdle());
  EXPECT_TRUE(server.exchangesFor("login/setTime").empty());
  EXPECT_TRUE(server.exchangesFor("User/setRole").empty());
  const std::string query = WebPageQuery::getWebViewURLArgument(left);
  // The ended login's query carries the percent-encoded "(null)" for both session and user name.
  EXPECT_NE(query.find("&sid=%28null%29&username=%28null%29&"), std::string::npos) << query;
}

// Each request builder acts for the login it is handed and for no other. Handed a login that
// has ended because another account logged in, none names that other account: what needs an
// account sends nothing, what may go without one names nobody. Handed the login now, each names it.
TEST_F(LoginAPITest, EachBuilderNamesOnlyTheLoginItIsHanded) {
  server.addAccount(UserCenterAccount{.name = "player02", .password = "pw-002"});
  ns::UserDefaults::standardUserDefaults()->setObject(
      ns::Dictionary{{"roleId", "r1"}, {"roleName", "名字"}, {"roleLevel", "9"}, {"zoneId", "z1"}, {"zoneName", "一区"}},
      "roleInfo");
  struct Row {
    const char* path;
    const char* accountKey;  // the key that names the account
    bool sentForNobody;      // whether it goes out once its login has ended
    std::function<void(const ZQLoginTie&, std::shared_ptr<Result>)> send;
  };
  auto mark = [](std::shared_ptr<Result> r) { return [r](const auto&...) { r->successes++; }; };
  // Only the announcement goes out for an ended login, and then with an empty account key. The
  // other three send nothing.
  const Row rows[] = {
      {"login/idcheck", "i", false,
       [&](const ZQLoginTie& login, auto r) { api.postRealNameToServerWithRealName("张三", "1", mark(r), mark(r), login); }},
      {"Sdkmsg/indexios", "z", true,
       [&](const ZQLoginTie& login, auto r) { api.GetNoticeWithSuccess(mark(r), mark(r), login); }},
      {"User/setRole", "z", false,
       [&](const ZQLoginTie& login, auto r) { api.SetRoleInfoWithInfosuccess([r] { r->successes++; }, mark(r), login); }},
      {"login/setTime", "n", false, [&](const ZQLoginTie& login, auto) { api.doUploadUserOlineTime(login); }},
  };
  const ZQLoginTie first = ZQLoginSession::begin("player01", "sid-1");
  // Beginning player02 ends the first login, so first now stands for an ended login.
  const ZQLoginTie second = ZQLoginSession::begin("player02", "sid-2");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::size_t before = server.exchangesFor(row.path).size();
    row.send(first, std::make_shared<Result>());
    app.pump();
    // Both a request refused synchronously and one still in flight settle before the sent count is
    // checked.
    EXPECT_TRUE(uctest::sessionsIdle() || waitFor([] { return uctest::sessionsIdle(); }));
    const auto sent = server.exchangesFor(row.path);
    ASSERT_EQ(sent.size(), before + (row.sentForNobody ? 1 : 0));
    if (row.sentForNobody) { EXPECT_EQ(sent.back().text(row.accountKey), ""); }

    row.send(second, std::make_shared<Result>());
    // The current login must produce one request naming player02.
    ASSERT_TRUE(waitFor([&] { return server.exchangesFor(row.path).size() > sent.size(); }));
    EXPECT_EQ(server.lastExchange(row.path).text(row.accountKey), "player02");
  }
  EXPECT_NE(WebPageQuery::getWebViewURLArgument(first).find("&username=%28null%29&"), std::string::npos);
  // The web query for the ended login names nobody, while the one for the current login names
  // player02.
  EXPECT_NE(WebPageQuery::getWebViewURLArgument(second).find("&username=player02&"), std::string::npos);
}

TEST_F(LoginAPITest, Announcement) {
  auto noticeRequest = [&] {
    auto r = std::make_shared<Result>();
    api.GetNoticeWithSuccess(
        [r](const std::shared_ptr<GetNotice>& notice) {
          r->successes++;
          r->notice = notice;
        },
        [r](const ns::Value& message, const ns::Value& code) {
          r->failures++;
          r->message = message;
          r->code = code;
        }, ZQLoginSession::loggedInNow());
    return r;
  };
  // The numeric status 1 reaches the model as "1", and the text id "12" stays text.
  server.setNotice(ns::Dictionary{{"content", "维护公告"}, {"status", 1}, {"id", "12"}});
  auto ok = noticeRequest();
  ASSERT_TRUE(finish(ok));
  ASSERT_EQ(ok->successes, 1);
  EXPECT_TRUE(ok->notice->content.isEqual("维护公告"));
  EXPECT_TRUE(ok->notice->status.isEqual("1"));
  EXPECT_TRUE(ok->notice->noticeId.isEqual("12"));

  struct Case {
    const char* name;
    UserCenterAnswer answer;
    ns::Value message, code;
  } cases[] = {
      {"refused", UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "0"}, {"msg", "none"}}), "获取失败", "0"},
      {"server error", UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "1"}}, 500), "无法链接服务器", "501"},
      {"no answer", UserCenterAnswer::hangUp(), "无法链接服务器", "501"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("Sdkmsg/indexios", c.answer);
    auto r = noticeRequest();
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r->failures, 1);
    EXPECT_TRUE(r->message.isEqual(c.message));
    EXPECT_TRUE(r->code.isEqual(c.code)) << r->code.description();
  }
}

// The session ended locally before the request went: its answer, whatever it is, only says
// whether the server heard, and leaves the store (which may hold the next login) alone.
// A server that drips the announcement a byte at a time holds the login that waits for it only
// until the announcement's own deadline; then it fails as an unreachable announcement does.
TEST_F(LoginAPITest, ADrippingAnnouncementEndsAtItsDeadline) {
  // The dripping answer keeps the response open by sending it slowly. endsAt checks that the
  // request is still open before kNoticeAnswerDeadline and has ended after it, moving fake time
  // through the driver.
  testing::DrippingAnswer drip("text/html; charset=utf-8");
  server.server().on("POST", "/sdkapicoupon/Sdkmsg/indexios", drip.handler());
  auto r = std::make_shared<Result>();
  api.GetNoticeWithSuccess([r](const std::shared_ptr<GetNotice>&) { r->successes++; },
                           [r](const ns::Value& message, const ns::Value& code) {
                             r->failures++;
                             r->message = message;
                             r->code = code;
                           }, ZQLoginSession::loggedInNow());
  testing::DripDriver driver{[this](double seconds) { app.advance(seconds); },
                             [this](const std::function<bool()>& condition, double realSeconds) {
                               return waitFor(condition, realSeconds);
                             }};
  auto ends = drip.endsAt(NSObjectZQLoginAPI::kNoticeAnswerDeadline, 4, driver, [&] { return r->done(); });
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);
  app.pump();
  EXPECT_EQ(r->successes, 0);
  EXPECT_EQ(r->failures, 1);
  // The failure uses the same message and code as an unreachable announcement.
  EXPECT_EQ(r->message, ns::Value(NSObjectZQLoginAPI::kNoLink));
  EXPECT_EQ(r->code, ns::Value(NSObjectZQLoginAPI::kNoConnectionCode));
}

TEST_F(LoginAPITest, TheLogoutAnswerLeavesTheStoreAlone) {
  // Both a refusal and an undecodable answer still show the same toast and keep the stored user
  // name.
  for (auto a : {UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}}), UserCenterAnswer::raw(ns::Bytes{'?'})}) {
    ZQLoginSession::begin("player01", "sid");
    doubles.toasts.clear();
    answer("login/logout", a);
    std::size_t before = server.exchangesFor("login/logout").size();
    api.LonginOutSendToService("player01");
    ASSERT_TRUE(waitFor([&] { return !doubles.toasts.empty(); }));
    EXPECT_EQ(server.exchangesFor("login/logout").size(), before + 1);
    EXPECT_TRUE(ShareVale::sharedInstance()->userName().isEqual("player01"));
    EXPECT_EQ(doubles.toasts, std::vector<std::string>{"退出成功"});
  }
  // Without an answer nothing changes either.
  ZQLoginSession::begin("player01", "sid");
  answer("login/logout", UserCenterAnswer::hangUp());
  api.LonginOutSendToService("player01");
  // The two earlier logouts plus this one make three requests on the server. Reaching that count
  // means the hanging request arrived.
  ASSERT_TRUE(waitFor([&] { return server.server().requestCount() >= 3; }));
  app.pump();
  EXPECT_TRUE(ShareVale::sharedInstance()->userName().isEqual("player01"));
}

TEST_F(LoginAPITest, RoleReportAnswers) {
  ZQLoginSession::begin("player01", "sid");
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    bool success;
    ns::Value message;
  } cases[] = {
      {"number one", UserCenterAnswer::coded(ns::Dictionary{{"code", 1}}), true, ns::Value()},
      {"text one", UserCenterAnswer::coded(ns::Dictionary{{"code", "1"}}), true, ns::Value()},
      {"refused", UserCenterAnswer::coded(ns::Dictionary{{"code", "2"}}), false, "信息错误"},
      // The code is read wholly: one that only starts with 1 is a refusal.
      {"one and letters", UserCenterAnswer::coded(ns::Dictionary{{"code", "1abc"}}), false, "信息错误"},
      {"a fraction", UserCenterAnswer::coded(ns::Dictionary{{"code", 1.5}}), false, "信息错误"},
      {"true", UserCenterAnswer::coded(ns::Dictionary{{"code", true}}), false, "信息错误"},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'x'}), false, "无法连接服务器"},
      {"no answer", UserCenterAnswer::hangUp(), false, "无法链接服务器"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("User/setRole", c.answer);
    auto r = std::make_shared<Result>();
    api.SetRoleInfoWithInfosuccess([r] { r->successes++; }, failedWithMessage(r), ZQLoginSession::loggedInNow());
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r->successes, c.success ? 1 : 0);
    EXPECT_TRUE(r->message.isEqual(c.message));
  }
}

TEST_F(LoginAPITest, SubAccountList) {
  // Re-adding player01 with a sub-account gives the built-in list one entry; its sign reaches the
  // model without its first character.
  server.addAccount(UserCenterAccount{
      .name = "player01",
      .password = "pw-001",
      .subAccounts = {ns::Dictionary{{"nickname", "一号"}, {"username", "player01_1"}, {"sign", "#abc"}, {"login_time", "1"}}}});
  auto r = std::make_shared<Result>();
  api.getSubNameListWithUserName("player01",
                                 [r](const std::vector<std::shared_ptr<CXRSubNameModel>>& list) {
                                   r->successes++;
                                   r->subNames = list;
                                 },
                                 [r] { r->failures++; });
  ASSERT_TRUE(finish(r));
  ASSERT_EQ(r->subNames.size(), 1u);
  EXPECT_TRUE(r->subNames[0]->username().isEqual("player01_1"));
  EXPECT_TRUE(r->subNames[0]->sign().isEqual("abc"));

  // A number 1 is the same code as the text.
  answer("login/iosxiaohao", UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", 1}, {"data", ns::Array()}}));
  auto numbered = std::make_shared<Result>();
  api.getSubNameListWithUserName("player01", [numbered](const auto&) { numbered->successes++; }, [numbered] { numbered->failures++; });
  ASSERT_TRUE(finish(numbered));
  EXPECT_EQ(numbered->successes, 1);

  // A code with anything after it does not pass, and no answer calls nothing either.
  for (auto a : {UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1abc"}, {"data", ns::Array()}}), UserCenterAnswer::hangUp()}) {
    answer("login/iosxiaohao", a);
    auto quiet = std::make_shared<Result>();
    std::size_t before = server.exchangesFor("login/iosxiaohao").size();
    api.getSubNameListWithUserName("player01", [quiet](const auto&) { quiet->successes++; }, [quiet] { quiet->failures++; });
    // Neither a code with trailing letters nor a hang-up calls either callback. The test only
    // waits until the server has seen the request.
    ASSERT_TRUE(waitFor([&] { return server.exchangesFor("login/iosxiaohao").size() > before; }));
    app.advance(11);  // past the client's time-out
    EXPECT_FALSE(quiet->done());
  }
}

TEST_F(LoginAPITest, OnlineTimeNeedsAUser) {
  // With no login, no online-time report is sent.
  api.doUploadUserOlineTime(ZQLoginSession::loggedInNow());
  app.pump();
  EXPECT_TRUE(server.exchangesFor("login/setTime").empty());
  ZQLoginSession::begin("player01", "sid");
  api.doUploadUserOlineTime(ZQLoginSession::loggedInNow());
  // After beginning the session, the server records exactly one report for player01.
  ASSERT_TRUE(waitFor([&] { return server.account("player01")->onlineReports == 1; }));
}

TEST_F(LoginAPITest, SecretsNeverReachTheLog) {
  ns::LogCapture log;
  // The log covers a login, a real-name check and a registration that hangs up.
  ZQLoginSession::begin("player01", "sid");
  ASSERT_TRUE(finish(login("player01", "pw-001")));
  auto rn = std::make_shared<Result>();
  api.postRealNameToServerWithRealName("王小明", "110101199001011234", [rn](const auto&) { rn->successes++; },
                                       failedWithMessage(rn), ZQLoginSession::loggedInNow());
  answer("login/register", UserCenterAnswer::hangUp());
  auto reg = std::make_shared<Result>();
  api.registerNewWithUsername("u2", "pw-secret-2", registered(reg), failedWithMessage(reg));
  ASSERT_TRUE(finish(reg));
  ASSERT_TRUE(finish(rn));
  for (const auto& line : log.lines()) {
    // No log line may contain the passwords, the real-name values or the start of any session id.
    for (const char* secret : {"pw-001", "pw-secret-2", "王小明", "110101199001011234", "sid-"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
