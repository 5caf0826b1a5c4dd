#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "TestAccountLogin.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SDKLineBudget.h"
#include "sdk/SLoginVerifyHandler.h"
#include "sdk/wrapper/SPlatformWrapper.h"
#include "sdk/wrapper/SUserCenterFacade.h"
#include "support/gameservice/GameServiceServer.h"

using namespace sdktest;
using testing::GameServiceServer;

namespace {

// The user centre at the facade boundary: records each call and keeps its callbacks.
class FakeUserCenter : public SUserCenterFacade {
 public:
  struct Pay {
    std::string roleid, money, serverid, productName, productDesc;
    std::optional<std::string> attach;
    PaySuccess success;
    PayFailed failed;
  };
  struct Role {
    std::optional<std::string> roleId, roleName, roleLevel, zoneId, zoneName, attach;
    SAccountLoginRef login;  // the login it was reported under
  };
  // The window stays open until one of its callbacks runs.
  void loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed) override {
    calls.push_back("login");
    loginOpen = true;
    loginSuccess = [this, success](const ns::Value& time, const ns::Value& name, const ns::Value& sign,
                                   const ns::Value& rz) {
      loginOpen = false;
      success(time, name, sign, rz);
    };
    loginFailed = [this, failed](long code, const ns::Value& message) {
      loginOpen = false;
      failed(code, message);
    };
  }
  // A logout ends the session at once.
  void LoginOut() override {
    calls.push_back("logout");
    endSession();
  }
  // The login ends (what was kept with it goes, its end watches run), and the next one begins.
  void endSession() {
    session->end();
    session = std::make_shared<TestAccountLogin>();
  }
  bool isLoginWindowOpen() override { return loginOpen; }
  void loadToPayVCWithroleid(const std::string& roleid, const std::string& money, const std::string& serverid,
                             const std::string& productName, const std::string& productDesc,
                             const std::optional<std::string>& attach, const SAccountLoginRef& session,
                             PaySuccess success, PayFailed faild) override {
    calls.push_back("pay");
    paySessions.push_back(session);
    pays.push_back({roleid, money, serverid, productName, productDesc, attach, success, faild});
    paySuccess = std::move(success);
    payFailed = std::move(faild);
  }
  void SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId, const std::optional<std::string>& roleName,
                                 const std::optional<std::string>& roleLevel, const std::optional<std::string>& zoneId,
                                 const std::optional<std::string>& zoneName, const std::optional<std::string>& attach,
                                 const SAccountLoginRef& login, RoleResult block) override {
    calls.push_back("role");
    roles.push_back({roleId, roleName, roleLevel, zoneId, zoneName, attach, login});
    if (block) block(roleAnswer);
  }
  void applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef&, const ns::URLRef& url, const ns::Value&,
                                                     const ns::Value&) override {
    calls.push_back("openURL " + (url ? url->absoluteString() : std::string()));
  }
  void applicationOpenURLOptions(const objc::ObjectRef&, const ns::URLRef& url, const ns::Dictionary&) override {
    calls.push_back("openURLOptions " + (url ? url->absoluteString() : std::string()));
  }
  unsigned long applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef&,
                                                                   const objc::ObjectRef&) override {
    return 24;
  }

  SAccountLoginRef login() override { return session; }
  bool isPlayTimeCovered() override { return covered; }

  std::vector<std::string> calls;
  std::vector<Pay> pays;
  std::vector<SAccountLoginRef> paySessions;
  // The user centre's login and cover as the binding asks for them.
  std::shared_ptr<TestAccountLogin> session = std::make_shared<TestAccountLogin>();
  bool covered = false;
  std::vector<Role> roles;
  int roleAnswer = 1;
  bool loginOpen = false;
  LoginSuccess loginSuccess;
  LoginFailed loginFailed;
  PaySuccess paySuccess;
  PayFailed payFailed;
};

struct Event {
  std::int64_t action;
  ns::Value result;
};

class PlatformWrapperTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    ASSERT_TRUE(server.start());
    SDataCenter::getInstance()->setApiURLOverride(server.apiBase());
    SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}}));
    SUserCenterFacade::setCurrent(userCenter);
    SPluginManager::getInstance()->loadAllPlugins();
    plugin = std::dynamic_pointer_cast<SPlatformWrapper>(SPluginManager::getInstance()->getPlugin(0));
    ASSERT_TRUE(plugin);
    QNSDKPlatform::getInstance()->setCallback([this](std::int64_t action, const std::optional<ns::Dictionary>& r) {
      events.push_back({action, r ? ns::Value(*r) : ns::Value()});
    });
  }
  void TearDown() override {
    SUserCenterFacade::setCurrent(nullptr);
    server.stop();
    SdkTest::TearDown();
  }
  // Logs in through the user centre and the game-service verification.
  void logIn() {
    plugin->doLogin();
    ASSERT_TRUE(userCenter->loginSuccess);
    userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_20001"), ns::Value("sig"), ns::Value("1"));
    ASSERT_TRUE(app->pumpUntil([&] { return !events.empty() && events.back().action == SDKActionCodeLoginSuccess; }));
    settle();
  }
  std::vector<std::int64_t> actions() const {
    std::vector<std::int64_t> out;
    for (const auto& e : events) out.push_back(e.action);
    return out;
  }
  // Every login check is answered with the notice seen before whose cancel asks for a new login.
  void everyCheckAsksForANewLogin() {
    ns::UserDefaults::standardUserDefaults()->setBool(true, kSShowPlatformProtectPromptKey);
    server.setAnswer("login", ns::Value(ns::Dictionary{{"errno", 40000},
                                                       {"errmsg", "公告"},
                                                       {"popout_type", 0},
                                                       {"cancel_act", 1},
                                                       {"data", GameServiceServer::defaultLoginData()}}));
  }
  std::size_t loginFailuresHeard() const {
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [](const Event& e) { return e.action == SDKActionCodeLoginFailure; }));
  }

  GameServiceServer server;
  std::shared_ptr<FakeUserCenter> userCenter = std::make_shared<FakeUserCenter>();
  std::shared_ptr<SPlatformWrapper> plugin;
  std::vector<Event> events;
};

ns::Dictionary role() {
  return ns::Dictionary{{"roleId", "r-7"}, {"roleName", "阿青"}, {"roleLevel", "12"}, {"zoneId", "s1"},
                        {"zoneName", "一区"}, {"isNewRole", "0"}};
}

}  // namespace

TEST_F(PlatformWrapperTest, IsThePlatformPluginWithItsKeyAndVersion) {
  EXPECT_EQ(plugin->getPlatformKey().value_or(""), "dadodev");
  EXPECT_EQ(plugin->getPlatformSDKVersion().value_or(""), "2.2");
  EXPECT_EQ(plugin->applicationSupportedInterfaceOrientationsForWindow(nullptr, nullptr).value_or(0), 24u);
  EXPECT_FALSE(plugin->shouldAutorotate());
  plugin->applicationOpenURLOptions(nullptr, ns::URL::URLWithString("zq://safepay?x=1"), ns::Dictionary());
  EXPECT_EQ(userCenter->calls, std::vector<std::string>{"openURLOptions zq://safepay?x=1"});
}

TEST_F(PlatformWrapperTest, TheFirstLoginInitialisesThenOpensTheLoginWindowAndVerifies) {
  plugin->doLogin();
  EXPECT_EQ(actions(), std::vector<std::int64_t>{SDKActionCodeInitSuccess});
  EXPECT_EQ(userCenter->calls, std::vector<std::string>{"login"});
  plugin->initSDK();
  EXPECT_EQ(events.size(), 1u);

  userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_20001"), ns::Value("sig"), ns::Value());
  ASSERT_TRUE(app->pumpUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1].action, SDKActionCodeLoginSuccess);
  auto login = server.requests("login").at(0);
  EXPECT_EQ(login.param("username"), "zq_20001");
  EXPECT_EQ(login.param("sign"), "sig");
  EXPECT_EQ(login.param("logintime"), "1767225600");
  EXPECT_EQ(login.platformKey, "dadodev");
}

TEST_F(PlatformWrapperTest, UserCenterFailuresBecomeTheFixedLoginFailure) {
  plugin->doLogin();
  userCenter->loginFailed(-9, ns::Value("logout"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].action, SDKActionCodeLoginFailure);
  EXPECT_TRUE(events[1].result.isEqual(ns::Value(ns::Dictionary{{"code", "11"}, {"message", "登录失败"}})));
}

TEST_F(PlatformWrapperTest, AccountSwitchLogsOutReportsAndOpensTheLoginAgain) {
  logIn();
  userCenter->calls.clear();
  events.clear();
  plugin->doAccountSwitch();
  EXPECT_EQ(userCenter->calls, (std::vector<std::string>{"logout", "login"}));
  EXPECT_EQ(actions(), std::vector<std::int64_t>{SDKActionCodeAccountSwitchLogoutSuccess});
  EXPECT_FALSE(plugin->getUser());
}

// A page repeating "accountSwitch" logs out once: while the login window is open (opened by the
// switch or by a login) or a switch is still running, nothing is sent again.
TEST_F(PlatformWrapperTest, AccountSwitchesWhileOneIsUnderWaySendNothingAgain) {
  logIn();
  userCenter->calls.clear();
  events.clear();
  for (int i = 0; i < 50; ++i) plugin->doAccountSwitch();
  EXPECT_EQ(userCenter->calls, (std::vector<std::string>{"logout", "login"}));
  EXPECT_EQ(actions(), std::vector<std::int64_t>{SDKActionCodeAccountSwitchLogoutSuccess});

  // The player logs in: the window has closed, so the next switch is a new one.
  userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_20002"), ns::Value("sig"), ns::Value("1"));
  ASSERT_TRUE(app->pumpUntil([&] { return events.back().action == SDKActionCodeLoginSuccess; }));
  userCenter->calls.clear();
  events.clear();
  // A page that switches again as soon as it hears of the logout, from inside the switch.
  int reentered = 0;
  QNSDKPlatform::getInstance()->setCallback([&](std::int64_t action, const std::optional<ns::Dictionary>& r) {
    events.push_back({action, r ? ns::Value(*r) : ns::Value()});
    if (action == SDKActionCodeAccountSwitchLogoutSuccess && ++reentered <= 3) plugin->doAccountSwitch();
  });
  plugin->doAccountSwitch();
  EXPECT_EQ(userCenter->calls, (std::vector<std::string>{"logout", "login"}));
  EXPECT_EQ(actions(), std::vector<std::int64_t>{SDKActionCodeAccountSwitchLogoutSuccess});

  // A login window the player closed without logging in no longer holds switches back; one
  // opened by a login does.
  userCenter->loginFailed(-9, ns::Value("logout"));
  userCenter->calls.clear();
  plugin->doLogin();
  plugin->doAccountSwitch();
  EXPECT_EQ(userCenter->calls, std::vector<std::string>{"login"});
}

TEST_F(PlatformWrapperTest, RolesAreReportedToTheUserCentre) {
  logIn();
  ns::LogCapture log;
  userCenter->roleAnswer = 2;
  plugin->setRoleInfo(role());
  ASSERT_EQ(userCenter->roles.size(), 1u);
  const auto& r = userCenter->roles[0];
  EXPECT_EQ(r.roleId.value_or(""), "r-7");
  EXPECT_EQ(r.roleName.value_or(""), "阿青");
  EXPECT_EQ(r.roleLevel.value_or(""), "12");
  EXPECT_EQ(r.zoneId.value_or(""), "s1");
  EXPECT_EQ(r.zoneName.value_or(""), "一区");
  EXPECT_EQ(r.attach, std::optional<std::string>(""));
  EXPECT_TRUE(log.contains("KavoyuSDK设置角色信息：信息不全"));

  // While debugging, a bad role stops before the report.
  SDataCenter::getInstance()->setDebugEnabled(true);
  plugin->initialize();
  plugin->setRoleInfo(ns::Dictionary{{"roleId", "r"}});
  EXPECT_EQ(userCenter->roles.size(), 1u);
}

// A page may set its role in a loop: each report's answer is logged within the log's budget, and
// the first line of a later window says how many were left out.
TEST_F(PlatformWrapperTest, RoleReportAnswersAreLoggedWithinABudget) {
  logIn();
  ns::LogCapture log;
  constexpr int kReports = 200;
  constexpr int kLeftOut = kReports - static_cast<int>(SDKLineBudget::kLinesPerWindow);
  userCenter->roleAnswer = 3;  // each replaced by the next before it went out
  auto report = [&](int level) {
    auto changed = role().mutableCopy();
    changed.setObject(std::to_string(level), "roleLevel");
    plugin->setRoleInfo(changed);
  };
  for (int level = 1; level <= kReports; ++level) report(level);
  EXPECT_EQ(userCenter->roles.size(), static_cast<std::size_t>(kReports));
  EXPECT_EQ(log.count("KavoyuSDK设置角色信息：3"), SDKLineBudget::kLinesPerWindow);

  app->advance(SDKLineBudget::kWindowSeconds);
  userCenter->roleAnswer = 1;
  report(kReports + 1);
  EXPECT_EQ(log.count(ns::format("KavoyuSDK设置角色信息：提交成功 (%d more lines like this were left out)", kLeftOut)), 1u);
  report(kReports + 2);
  EXPECT_EQ(log.count("KavoyuSDK设置角色信息：提交成功"), 1u);
}

TEST_F(PlatformWrapperTest, PayOpensThePayCentreWithTheOrderAndReportsItsResult) {
  logIn();
  plugin->setRoleInfo(role());
  events.clear();
  plugin->doPay(ns::Dictionary{{"productPrice", "0.5"}, {"productCount", "3"}, {"coinRate", "10"},
                               {"productType", "1"}});
  ASSERT_TRUE(app->pumpUntil([&] { return !userCenter->pays.empty(); }));
  const auto& pay = userCenter->pays[0];
  EXPECT_EQ(pay.roleid, "r-7");
  EXPECT_EQ(pay.serverid, "s1");
  // The pay centre charges what the order carried: price times count.
  EXPECT_EQ(pay.money, "1.50");
  EXPECT_EQ(server.requests("order").at(0).param("amount"), "1.50");
  EXPECT_EQ(pay.attach.value_or(""), "GS202601010001");
  EXPECT_EQ(pay.productName, "1元月卡");
  EXPECT_EQ(pay.productDesc, "购买1元月卡");

  // The first answer of the pay centre is the order's one outcome.
  userCenter->paySuccess(ns::Value("ok"), ns::Value("1.50"));
  userCenter->payFailed(ns::Value("no"), 3, ns::Value("1.50"));
  userCenter->paySuccess(ns::Value("ok"), ns::Value("1.50"));
  ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePaySuccess}));

  events.clear();
  plugin->doPay(ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}});
  ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 2; }));
  userCenter->payFailed(ns::Value("no"), 3, ns::Value("6.00"));
  userCenter->paySuccess(ns::Value("ok"), ns::Value("6.00"));
  ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
  // (the outcome names the order it is for)
  EXPECT_TRUE(events[0].result.isEqual(
      ns::Value(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}, {"orderId", "GS202601010001"}})));
}

TEST_F(PlatformWrapperTest, OfPaysStartedTogetherTheFirstIsChargedItsOwnAmountAndTheSecondRefused) {
  struct Product {
    const char* price;
    const char* name;
    const char* orderNo;
  };
  const Product big{"600.00", "大礼包", "GS-600"};
  const Product small{"6.00", "小礼包", "GS-6"};
  std::vector<std::vector<Product>> cases = {{big, small}, {small, big}};
  logIn();
  plugin->setRoleInfo(role());
  SDataCenter::getInstance()->setDebugEnabled(true);
  for (const auto& products : cases) {
    SCOPED_TRACE(std::string(products[0].price) + " then " + products[1].price);
    server.clearLog();
    userCenter->pays.clear();
    events.clear();
    ns::LogCapture log;
    server.queueAnswer("order", testing::GameServiceAnswer::envelope(
                                    0, "", ns::Dictionary{{"orderno", products[0].orderNo}}));
    // Both pays in one turn of the main thread: the second is refused before any order of its own.
    for (const auto& p : products) {
      plugin->doPay(ns::Dictionary{{"productPrice", p.price}, {"productCount", "1"}, {"coinRate", "10"},
                                   {"productName", p.name}, {"productDesc", std::string("买") + p.name}});
    }
    ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
    // Heard as busy, never as a failure of the first.
    EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"code", "24"}, {"message", "已有支付进行中"}})));
    ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 1; }));
    settle();
    auto orders = server.requests("order");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].param("amount"), products[0].price);
    const auto& pay = userCenter->pays[0];
    EXPECT_EQ(pay.attach.value_or(""), products[0].orderNo);
    EXPECT_EQ(pay.money, products[0].price);
    EXPECT_EQ(pay.productName, products[0].name);
    EXPECT_EQ(pay.productDesc, std::string("买") + products[0].name);
    pay.success(ns::Value("ok"), ns::Value());
    ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure, SDKActionCodePaySuccess}));
    EXPECT_TRUE(log.contains("pay succeeded: order " + std::string(products[0].orderNo) + ", amount " +
                             products[0].price));
  }
}

// Whatever holds the pay under way (its order request, the alert of the order's refusal, the pay
// centre), a page repeating "pay" makes no further order and hears each time that another pay is
// under way (24, never the plain failure the pay under way may still end with); the refusals are
// logged once and counted. The pay under way still ends once, and the next pay
// after it is made.
TEST_F(PlatformWrapperTest, PayCommandsWhileAPayIsUnderWayAreRefusedBeforeAnyOrder) {
  enum class Holder { OrderRequest, RefusalAlert, PayCentre };
  struct Case {
    const char* name;
    Holder holder;
  };
  const std::vector<Case> cases = {
      {"order request out", Holder::OrderRequest},
      {"refusal alert up", Holder::RefusalAlert},
      {"pay centre open", Holder::PayCentre},
  };
  const ns::Dictionary pay{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}};
  const ns::Value busy(ns::Dictionary{{"code", "24"}, {"message", "已有支付进行中"}});
  constexpr int kRepeats = 40;
  auto shownAlert = [] {
    auto alerts = ui::detail::visibleAlertViews();
    return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertView>(alerts.back());
  };
  logIn();
  plugin->setRoleInfo(role());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    userCenter->pays.clear();
    events.clear();
    ns::LogCapture log;
    if (c.holder == Holder::RefusalAlert) {
      server.queueAnswer("order", testing::GameServiceAnswer::envelope(500, "库存不足"));
    }
    plugin->doPay(pay);
    if (c.holder == Holder::RefusalAlert) {
      ASSERT_TRUE(app->pumpUntil([&] { return shownAlert() != nullptr; }));
    }
    if (c.holder == Holder::PayCentre) {
      ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 1; }));
    }
    for (int i = 0; i < kRepeats; ++i) plugin->doPay(pay);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kRepeats));
    for (const auto& e : events) {
      EXPECT_EQ(e.action, SDKActionCodePayFailure);
      EXPECT_TRUE(e.result.isEqual(busy)) << e.result.description();
    }
    if (c.holder == Holder::OrderRequest) {
      ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 1; }));
    }
    settle();
    EXPECT_EQ(server.requestCount("order"), 1u);
    std::size_t refusalLines = 0;
    for (const auto& line : log.lines()) refusalLines += line.find("pay refused") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusalLines, 1u);

    // The pay under way ends once; the count of refusals is written then.
    events.clear();
    if (c.holder == Holder::RefusalAlert) {
      shownAlert()->pressButtonAtIndex(0);
      settle();
    } else {
      userCenter->pays.at(0).failed(ns::Value("取消充值"), 1, ns::Value("6.00"));
    }
    ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
    EXPECT_TRUE(log.contains(ns::format("pay refused %d times while another pay was under way", kRepeats)));

    // The next pay is made and reaches the pay centre.
    std::size_t centred = userCenter->pays.size();
    plugin->doPay(pay);
    ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == centred + 1; }));
    EXPECT_EQ(server.requestCount("order"), 2u);
    userCenter->pays.back().success(ns::Value("ok"), ns::Value("6.00"));
    EXPECT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure, SDKActionCodePaySuccess}));
  }
}

// The page tells a result the pay centre could not settle (the server may hold the payment) from
// a plain failure by its code; the pay centre's own codes for a cancel or a refusal mean nothing
// to the game and stay the plain failure.
TEST_F(PlatformWrapperTest, PayCentreFailuresReachThePageWithTheirMessageAndCode) {
  struct Case {
    const char* name;
    ns::Value message;
    long code;
    const char* pageCode;
    const char* pageMessage;
  };
  const std::vector<Case> cases = {
      {"unsettled", ns::Value("支付结果未知"), 23, "23", "支付结果未知"},
      {"plain failure", ns::Value("支付失败"), 21, "21", "支付失败"},
      {"failure with its own words", ns::Value("余额不足"), 21, "21", "余额不足"},
      {"cancel", ns::Value("取消充值"), 1, "21", "支付失败"},
      {"refusal", ns::Value("订单已关闭"), 3, "21", "支付失败"},
      {"entry refused", ns::Value("金额格式异常"), -1, "21", "支付失败"},
      {"code that is no number", ns::Value("支付结果未知"), 0, "21", "支付失败"},
      {"empty message", ns::Value(""), 23, "21", "支付失败"},
      {"no message", ns::Value(), 23, "21", "支付失败"},
      {"message not a text", ns::Value(22), 23, "21", "支付失败"},
      {"the cancel code of the error table", ns::Value("支付取消"), 22, "21", "支付失败"},
  };
  logIn();
  plugin->setRoleInfo(role());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    userCenter->pays.clear();
    events.clear();
    plugin->doPay(ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}});
    ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 1; }));
    userCenter->pays[0].failed(c.message, c.code, ns::Value("6.00"));
    userCenter->pays[0].failed(ns::Value("支付失败"), 21, ns::Value("6.00"));
    ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
    EXPECT_TRUE(events[0].result.isEqual(ns::Value(
        ns::Dictionary{{"code", c.pageCode}, {"message", c.pageMessage}, {"orderId", "GS202601010001"}})))
        << events[0].result.description();
  }
}

// A pay belongs to the login session it was asked under. When that session ends while the order
// request is out (the page's "accountSwitch", or the player's switch inside the user centre), the
// pay ends then with one plain failure, the order's answer opens no pay centre for the next
// account, and the next pay is made for the next session once its login is verified.
TEST_F(PlatformWrapperTest, AnOrderAnsweredAfterItsSessionEndedOpensNothing) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"the page's account switch", [&] { plugin->doAccountSwitch(); }},
      {"the user centre's switch, then the next login",
       [&] { userCenter->endSession(); }},
  };
  const ns::Value plainFailure(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logIn();
    plugin->setRoleInfo(role());
    server.clearLog();
    userCenter->pays.clear();
    events.clear();
    ns::LogCapture log;
    plugin->doPay(ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}});
    // The order request is out: its answer is read on a later turn of the main thread. The pay
    // ends with the session, before that.
    c.end();
    EXPECT_FALSE(plugin->isPaying());
    EXPECT_FALSE(plugin->getUser());
    // (the order request may have reached the server before it was given up)
    settle();
    EXPECT_LE(server.requestCount("order"), 1u);
    settle();
    EXPECT_TRUE(userCenter->pays.empty());
    std::vector<Event> pays;
    for (const auto& e : events)
      if (e.action == SDKActionCodePayFailure || e.action == SDKActionCodePaySuccess) pays.push_back(e);
    ASSERT_EQ(pays.size(), 1u);
    EXPECT_EQ(pays[0].action, SDKActionCodePayFailure);
    EXPECT_TRUE(pays[0].result.isEqual(plainFailure));
    EXPECT_TRUE(log.contains("login session of a pay whose order is out has ended"));
    // The next account's pay is its own, under its own session.
    if (!userCenter->loginOpen) plugin->doLogin();
    {
      userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_20002"), ns::Value("sig"), ns::Value("1"));
      ASSERT_TRUE(app->pumpUntil([&] { return plugin->getUser().has_value(); }));
    }
    settle();
    plugin->setRoleInfo(role());
    plugin->doPay(ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}});
    ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 1; }));
    EXPECT_EQ(userCenter->paySessions.back(), userCenter->session);
    userCenter->pays[0].success(ns::Value("ok"), ns::Value("6.00"));
    EXPECT_FALSE(plugin->isPaying());
  }
}

// A pay the pay centre holds when its login ends settles aside: the next login pays at once,
// under its own login, and the ended pay's one outcome (here "unknown") still reaches the game
// once, whenever the pay centre has it; a second word about it changes nothing.
TEST_F(PlatformWrapperTest, APayInThePayCentreWhoseLoginEndsHoldsBackNoNextPay) {
  const ns::Dictionary pay{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}};
  logIn();
  plugin->setRoleInfo(role());
  plugin->doPay(pay);
  ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 1; }));
  auto first = userCenter->pays[0];
  auto firstLogin = userCenter->session;

  // The user centre's own switch: the login ends, the next one logs in.
  userCenter->endSession();
  EXPECT_FALSE(plugin->isPaying());
  EXPECT_EQ(plugin->settlingPays(), 1u);
  plugin->doLogin();
  userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_20002"), ns::Value("sig"), ns::Value("1"));
  ASSERT_TRUE(app->pumpUntil([&] { return plugin->getUser().has_value(); }));
  settle();
  plugin->setRoleInfo(role());
  events.clear();
  plugin->doPay(pay);
  ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == 2; }));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(userCenter->paySessions[0], firstLogin);
  EXPECT_EQ(userCenter->paySessions[1], userCenter->session);

  first.failed(ns::Value("支付结果未知"), 23, ns::Value("6.00"));
  first.success(ns::Value("ok"), ns::Value("6.00"));
  ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
  EXPECT_TRUE(events[0].result.isEqual(
      ns::Value(ns::Dictionary{{"code", "23"}, {"message", "支付结果未知"}, {"orderId", "GS202601010001"}})));
  EXPECT_EQ(plugin->settlingPays(), 0u);
  EXPECT_TRUE(plugin->isPaying());
  userCenter->pays[1].success(ns::Value("ok"), ns::Value("6.00"));
  EXPECT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure, SDKActionCodePaySuccess}));
  EXPECT_FALSE(plugin->isPaying());
}

// While the minors' cover is up a pay is refused before any order, as before a login; an order
// answered after the cover came opens nothing. Each ends with one plain failure.
TEST_F(PlatformWrapperTest, UnderThePlayTimeCoverAPayOpensNothing) {
  const ns::Value plainFailure(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}});
  logIn();
  plugin->setRoleInfo(role());
  for (const bool coverFirst : {true, false}) {
    SCOPED_TRACE(coverFirst ? "asked under the cover" : "answered under the cover");
    server.clearLog();
    userCenter->pays.clear();
    userCenter->covered = coverFirst;
    events.clear();
    plugin->doPay(ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}});
    userCenter->covered = true;
    if (!coverFirst) {
      // The order's answer is read on a later turn of the main thread: wait until it has ended the pay.
      ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("order") == 1 && !plugin->isPaying(); }));
    }
    settle();
    EXPECT_EQ(server.requestCount("order"), coverFirst ? 0u : 1u);
    EXPECT_TRUE(userCenter->pays.empty());
    ASSERT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
    // (an order answered names itself)
    EXPECT_TRUE(events[0].result.isEqual(
        coverFirst ? plainFailure
                   : ns::Value(ns::Dictionary{{"code", "21"}, {"message", "支付失败"}, {"orderId", "GS202601010001"}})))
        << events[0].result.description();
    EXPECT_FALSE(plugin->isPaying());
    userCenter->covered = false;
  }
}

// An order the server made but no pay centre can take still ends, once, as a failure.
TEST_F(PlatformWrapperTest, WithoutAUserCentreAnOrderEndsAsOnePayFailure) {
  logIn();
  plugin->setRoleInfo(role());
  events.clear();
  ns::LogCapture log;
  plugin->doPay(ns::Dictionary{{"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}});
  // The user centre goes while the order is out.
  SUserCenterFacade::setCurrent(nullptr);
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("order") == 1 && !events.empty(); }, 5));
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_EQ(actions(), (std::vector<std::int64_t>{SDKActionCodePayFailure}));
  EXPECT_TRUE(log.contains("user center not available: loadToPayVCWithroleid not called"));
  EXPECT_TRUE(userCenter->pays.empty());
}

TEST_F(PlatformWrapperTest, AntiAddictionAnswersAdultWithoutAskingTheUserCentre) {
  server.setAnswer("login", testing::GameServiceAnswer::envelope(0, "", [] {
                     auto data = GameServiceServer::defaultLoginData().mutableCopy();
                     data.setObject(1, "anti_addiction");
                     return data;
                   }()));
  logIn();
  events.clear();
  plugin->doAntiAddictionQuery();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"result", "2"}})));
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("certification") == 1; }));
  EXPECT_EQ(server.requests("certification")[0].param("is_adult"), "2");
}

TEST_F(PlatformWrapperTest, WithoutAUserCentreTheLoginStopsAndSaysSo) {
  SUserCenterFacade::setCurrent(nullptr);
  ns::LogCapture log;
  plugin->doLogin();
  EXPECT_EQ(actions(), std::vector<std::int64_t>{SDKActionCodeInitSuccess});
  EXPECT_TRUE(log.contains("user center not available: loadLoginViewResultSuccess not called"));
}

// Three logins' pays are in the pay centre at once: the first two settle aside as their logins
// end. Each outcome, whichever comes first, names its own pay: the page's "extendInfo" as it sent
// it and the game order number, beside the code and message a failure has always carried. A pay
// refused before any order names the pay the page asked for.
TEST_F(PlatformWrapperTest, EveryPayOutcomeNamesItsPay) {
  const std::vector<std::string> names = {"cp-A", "cp-B", "cp-C"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (i == 0) {
      logIn();
    } else {
      // The user centre's own switch: the login ends, its pay settles aside, the next logs in.
      userCenter->endSession();
      plugin->doLogin();
      userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_2000" + std::to_string(i)), ns::Value("sig"),
                               ns::Value("1"));
      ASSERT_TRUE(app->pumpUntil([&] { return plugin->getUser().has_value(); }));
      settle();
    }
    plugin->setRoleInfo(role());
    server.queueAnswer("order",
                       testing::GameServiceAnswer::envelope(0, "", ns::Dictionary{{"orderno", "GS-" + names[i]}}));
    plugin->doPay(ns::Dictionary{
        {"productPrice", "6"}, {"productCount", "1"}, {"coinRate", "10"}, {"extendInfo", names[i]}});
    ASSERT_TRUE(app->pumpUntil([&] { return userCenter->pays.size() == i + 1; }));
  }
  EXPECT_EQ(plugin->settlingPays(), 2u);
  events.clear();
  // B's first, then C's failure, then A's: the same price each time.
  userCenter->pays[1].success(ns::Value("ok"), ns::Value("6.00"));
  userCenter->pays[2].failed(ns::Value("支付失败"), 21, ns::Value("6.00"));
  userCenter->pays[0].success(ns::Value("ok"), ns::Value("6.00"));
  // Refused before any order: a price of nothing.
  plugin->doPay(
      ns::Dictionary{{"productPrice", "0"}, {"productCount", "1"}, {"coinRate", "10"}, {"extendInfo", "cp-D"}});
  const std::vector<std::pair<std::int64_t, ns::Dictionary>> expected = {
      {SDKActionCodePaySuccess, {{"extendInfo", "cp-B"}, {"orderId", "GS-cp-B"}}},
      {SDKActionCodePayFailure,
       {{"code", "21"}, {"message", "支付失败"}, {"extendInfo", "cp-C"}, {"orderId", "GS-cp-C"}}},
      {SDKActionCodePaySuccess, {{"extendInfo", "cp-A"}, {"orderId", "GS-cp-A"}}},
      {SDKActionCodePayFailure,
       {{"code", "21"}, {"message", "支付信息中productPrice必须大于0"}, {"extendInfo", "cp-D"}}},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].action, expected[i].first);
    EXPECT_TRUE(events[i].result.isEqual(ns::Value(expected[i].second))) << events[i].result.description();
  }
}

// A game service whose every login check asks for a new login: the one silent login again
// begins a login that has none of its own, so after two logins and two checks the game hears the
// login failure. A login the page starts has its own silent login again.
TEST_F(PlatformWrapperTest, TheSilentLoginAgainRunsOut) {
  everyCheckAsksForANewLogin();
  auto heard = [&] { return loginFailuresHeard(); };
  for (int pageLogin = 0; pageLogin < 2; ++pageLogin) {
    SCOPED_TRACE(pageLogin);
    events.clear();
    const std::size_t checks = server.requestCount("login");
    plugin->doLogin();
    int logins = 0;
    // Every window the plugin opens logs an account in: the user centre begins a new login.
    while (logins < 6 && userCenter->loginOpen && heard() == 0) {
      ++logins;
      userCenter->endSession();
      userCenter->loginSuccess(ns::Value("1767225600"), ns::Value("zq_20001"), ns::Value("sig"), ns::Value("1"));
      ASSERT_TRUE(app->pumpUntil([&] { return heard() > 0 || userCenter->loginOpen; }));
    }
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(server.requestCount("login"), checks + 2);
    EXPECT_EQ(heard(), 1u);
    EXPECT_FALSE(userCenter->loginOpen);
    settle();
    dismissHud();
  }
}

// A's check asks for a new login, and inside the window of A's silent login again the player logs
// in another account, B. A's spent allowance stays A's: B's first check that asks for a new login
// gets B's own silent attempt; only B's second is heard by the game.
TEST_F(PlatformWrapperTest, AnotherAccountLoggedInInsideTheSilentLoginAgainHasItsOwn) {
  everyCheckAsksForANewLogin();
  auto heard = [&] { return loginFailuresHeard(); };
  // The window logs `account` in: the user centre begins a new login of it.
  auto logInInWindow = [&](const char* account) {
    ASSERT_TRUE(userCenter->loginOpen);
    userCenter->endSession();
    userCenter->session->name = account;
    userCenter->loginSuccess(ns::Value("1767225600"), ns::Value(account), ns::Value("sig"), ns::Value("1"));
    ASSERT_TRUE(app->pumpUntil([&] { return heard() > 0 || userCenter->loginOpen; }));
  };
  events.clear();
  const std::size_t checks = server.requestCount("login");
  plugin->doLogin();
  ASSERT_NO_FATAL_FAILURE(logInInWindow("zq_20001"));
  // A's silent login again: its window is open, and B logs in there.
  ASSERT_NO_FATAL_FAILURE(logInInWindow("zq_20002"));
  EXPECT_EQ(heard(), 0u);
  EXPECT_TRUE(userCenter->loginOpen) << "B's first check asking anew is B's own silent attempt";
  ASSERT_NO_FATAL_FAILURE(logInInWindow("zq_20002"));
  EXPECT_EQ(heard(), 1u);
  EXPECT_FALSE(userCenter->loginOpen);
  EXPECT_EQ(server.requestCount("login"), checks + 3);
  settle();
  dismissHud();
}
