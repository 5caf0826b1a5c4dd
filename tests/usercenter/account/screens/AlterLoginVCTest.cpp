// The login window: its own window over the game with the dimmed backdrop and the form dropping
// in, the start by login style (automatic login, name filled in, empty), the logo and the
// accelerator question, the failure hand-off that keeps the window, the backdrop tap and the
// change button that stop the continuation, and one window at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "usercenter/account/LoginScreenFixture.h"
#include "platform/core/Log.h"
#include "platform/ui/Action.h"
#include "platform/ui/PerformSelector.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/ZQBaseNav.h"
#include "usercenter/account/ZenqSDK.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

class AlterLoginVCTest : public uctest::LoginScreenTest {
 protected:
  // Types the account into the form and presses the login button.
  void login(const std::string& name, const std::string& password) {
    auto f = form();
    f->layoutIfNeeded();
    ASSERT_TRUE(type(f->loginName, name));
    ASSERT_TRUE(type(f->loginPwd, password));
    ASSERT_TRUE(tapButton("登录"));
  }
  // Closes the open window the way a finished login does.
  void close() {
    if (auto vc = ZQAlterLoginVC::openLoginVC()) vc->goBackToPreviousWindow();
    advance(1);
  }
  // The first recorded animation that changed `key` of the view.
  static ui::ViewAnimationRecordRef animationOf(const ui::ViewRef& view, const std::string& key) {
    for (auto& record : ui::View::recordedAnimations())
      for (auto& change : record->changes)
        if (change.view.lock() == view && change.key == key) return record;
    return nullptr;
  }
};

TEST_F(AlterLoginVCTest, OpensItsOwnWindowOverTheGame) {
  ns::LogCapture log;
  auto vc = open();
  ASSERT_TRUE(vc);
  auto window = vc->keyWindow();
  ASSERT_TRUE(window);
  EXPECT_NE(window, gameWindow);
  EXPECT_FALSE(window->isHidden());
  EXPECT_FALSE(window->isKeyWindow());  // shown, never made key
  EXPECT_TRUE(gameWindow->isKeyWindow());
  EXPECT_EQ(window->windowLevel(), ui::WindowLevelNormal);
  EXPECT_EQ(window->frame(), ui::Screen::mainScreen()->bounds());
  auto nav = std::dynamic_pointer_cast<ZQBaseNav>(window->rootViewController());
  ASSERT_TRUE(nav);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->viewControllers()[0], vc);
  EXPECT_TRUE(nav->isNavigationBarHidden());

  // The backdrop darkens over 0.5 s to black at half alpha.
  EXPECT_TRUE(window->backgroundColor()->isEqual(*ui::Color::colorWithWhite(0, 0.5)));
  auto backdrop = animationOf(window, "backgroundColor");
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(backdrop->duration, 0.5);
  EXPECT_TRUE(vc->view()->backgroundColor()->isEqual(*ui::Color::clearColor()));

  // The form drops in from 600 above on a spring.
  auto f = vc->loginView();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->transform().isIdentity());
  auto drop = animationOf(f, "transform");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->duration, 0.5);
  EXPECT_EQ(drop->springDamping, 0.6);
  EXPECT_EQ(drop->springVelocity, 0.8);
  ASSERT_FALSE(drop->changes.empty());
  EXPECT_EQ(std::get<cg::AffineTransform>(drop->changes[0].from), cg::AffineTransform::makeTranslation(0, -600));
  EXPECT_EQ(f->layer()->cornerRadius(), 8);
  EXPECT_TRUE(f->layer()->masksToBounds());
  EXPECT_EQ(f->delegate(), vc);
  EXPECT_EQ(f->UsingStyle(), 0);
  EXPECT_TRUE(automation::isOnScreen(automation::findViewWithText("请输入账号")));
  EXPECT_TRUE(automation::isOnScreen(automation::findViewWithText("请输入密码")));
  EXPECT_TRUE(automation::isOnScreen(automation::findViewWithText("登录")));
  EXPECT_TRUE(log.contains("kavo SDK版本 2.2"));

  // The logo from the user-center server for the channel and the time, without a placeholder.
  ASSERT_EQ(neighbours.imageURLs.size(), 1u);
  EXPECT_TRUE(std::regex_match(neighbours.imageURLs[0],
                               std::regex(server.serverSetting() + "/appview/kefu/sdk_logo\\?ag=agent-plist&time=[0-9]+")))
      << neighbours.imageURLs[0];
  EXPECT_EQ(neighbours.imageViews[0].lock(), f->loginPic.lock());
  EXPECT_FALSE(neighbours.placeholders[0]);

  // The accelerator question for the game; the server says no.
  ASSERT_TRUE(until([&] { return server.exchangesFor("pay/getjiasu").size() == 1 && idle(); }));
  EXPECT_EQ(server.lastExchange("pay/getjiasu").text("g"), "1001");
  EXPECT_EQ(neighbours.count("accShowTouch"), 0u);
  EXPECT_EQ(neighbours.events.front(), "isCreate");
  EXPECT_EQ(neighbours.count("hide"), 0u);  // no floating ball yet
}

TEST_F(AlterLoginVCTest, AnExistingFloatingBallHidesWhileTheWindowIsOpen) {
  neighbours.ballExists = true;
  open();
  ASSERT_GE(neighbours.events.size(), 2u);
  EXPECT_EQ(neighbours.events[0], "isCreate");
  EXPECT_EQ(neighbours.events[1], "hide");
}

TEST_F(AlterLoginVCTest, TheServerTurnsTheAcceleratorOn) {
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    bool on;
  } cases[] = {
      {"text 1", UserCenterAnswer::coded(ns::Dictionary{{"b", "1"}}), true},
      {"number 1", UserCenterAnswer::coded(ns::Dictionary{{"b", 1}}), true},
      {"text 0", UserCenterAnswer::coded(ns::Dictionary{{"b", "0"}}), false},
      // A flag read wholly: a 1 with letters after it, or another number, is no yes.
      {"1 and letters", UserCenterAnswer::coded(ns::Dictionary{{"b", "1abc"}}), false},
      {"number 1.9", UserCenterAnswer::coded(ns::Dictionary{{"b", 1.9}}), false},
      {"true", UserCenterAnswer::coded(ns::Dictionary{{"b", true}}), true},
      {"empty", UserCenterAnswer::coded(ns::Dictionary{}), false},
      {"not found", UserCenterAnswer::raw(ns::Bytes(), 404, "text/plain"), false},
  };
  std::size_t asked = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScript("pay/getjiasu", [a = c.answer](const UserCenterExchange&) { return a; });
    neighbours.events.clear();
    ASSERT_TRUE(open());
    ++asked;
    ASSERT_TRUE(until([&] { return server.exchangesFor("pay/getjiasu").size() == asked && idle(); }));
    EXPECT_EQ(neighbours.count("accShowTouch"), c.on ? 1u : 0u);
    close();
  }
}

TEST_F(AlterLoginVCTest, LoginStyleTwoFillsInTheStoredNameUnlessItIsAThirdPartyOne) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {{"player01", "player01"}, {"weixin_5", ""}, {"qq88", ""}, {"QQ88", "QQ88"}, {"myweixin", ""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto store = ShareVale::sharedInstance();
    // The name a logout leaves to fill the form.
    ZQLoginSession::begin(c.stored, "sid");
    ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout");
    store->setPassWord("secret");
    store->setLoginStyle(2);
    ASSERT_TRUE(open());
    auto f = form();
    EXPECT_EQ(f->UsingStyle(), 0);
    EXPECT_EQ(f->loginName.lock()->text(), c.shown);
    EXPECT_EQ(f->loginPwd.lock()->text(), "");
    close();
  }
  app.pump();
  EXPECT_TRUE(server.exchangesFor("login/dologin").empty());
}

TEST_F(AlterLoginVCTest, LoginStyleOneLogsInAtOnceAndAFailureKeepsTheWindow) {
  auto store = ShareVale::sharedInstance();
  ZQLoginSession::begin("player01", "sid");
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout");
  store->setPassWord("stale-pw");
  store->setLoginStyle(1);
  // The server holds its refusal until the logging-in state has been seen, however fast it is.
  auto seen = std::make_shared<std::atomic<bool>>(false);
  server.setScript("login/dologin", [seen](const UserCenterExchange&) {
    for (int i = 0; i < 3000 && !*seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"x", "账号或密码错误"}});
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  auto f = form();
  EXPECT_EQ(f->UsingStyle(), 3);
  EXPECT_EQ(f->currentUserName(), "player01");
  EXPECT_EQ(f->tishiTitle.lock()->text(), "player01, 欢迎回来");
  *seen = true;
  ASSERT_TRUE(until([&] { return !outcome->failures.empty(); }));
  auto sent = server.lastExchange("login/dologin");
  EXPECT_EQ(sent.text("z"), "player01");
  EXPECT_EQ(sent.text("b"), "stale-pw");

  // The server refuses: its message in the form, state 0 with both fields kept, the code reported.
  EXPECT_EQ(f->UsingStyle(), 0);
  EXPECT_EQ(f->loginName.lock()->text(), "player01");
  EXPECT_EQ(f->loginPwd.lock()->text(), "stale-pw");
  EXPECT_EQ(toasts(f), std::vector<std::string>{"账号或密码错误"});
  ASSERT_EQ(outcome->failures.size(), 1u);
  EXPECT_EQ(outcome->failures[0].message, "账号或密码错误");
  EXPECT_EQ(outcome->failures[0].code, "0");
  EXPECT_TRUE(outcome->successes.empty());
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
  EXPECT_FALSE(vc->keyWindow()->isHidden());
}

TEST_F(AlterLoginVCTest, FailuresReportTheirCodesAndKeepTheWindow) {
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    const char* message;
    const char* code;
  } cases[] = {
      {"refused", UserCenterAnswer::coded(ns::Dictionary{{"z", "1005"}, {"x", "账号已冻结"}}), "账号已冻结", "1005"},
      // The code of the user centre's own account switch, sent by the server: a refusal like any.
      {"refused with -9", UserCenterAnswer::coded(ns::Dictionary{{"z", "-9"}, {"x", "已在别处登录"}}), "已在别处登录", "-9"},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'?', '?'}), "无法连接服务器", "501"},
      {"connection dropped", UserCenterAnswer::hangUp(), "无法连接服务器", "501"},
  };
  auto vc = open();
  ASSERT_TRUE(vc);
  auto f = form();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScript("login/dologin", [a = c.answer](const UserCenterExchange&) { return a; });
    outcome->failures.clear();
    advance(3);  // earlier toasts gone
    f->loginName.lock()->setText("player01");
    f->loginPwd.lock()->setText("pw-001");
    f->layoutIfNeeded();
    ASSERT_TRUE(tapButton("登录"));
    EXPECT_EQ(f->UsingStyle(), 3);
    ASSERT_TRUE(until([&] { return !outcome->failures.empty(); }));
    EXPECT_EQ(outcome->failures[0].message, c.message);
    EXPECT_EQ(outcome->failures[0].code, c.code);
    EXPECT_FALSE(outcome->failures[0].accountSwitch);
    EXPECT_EQ(f->UsingStyle(), 0);
    EXPECT_EQ(toasts(f), std::vector<std::string>{c.message});
    EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
    server.clearLog();
  }
  EXPECT_TRUE(outcome->successes.empty());
}

// A stray tap beside the form during the pause stops nothing: "正在登陆" never stays with
// nothing pending while the window (open) refuses the game's login and switch.
TEST_F(AlterLoginVCTest, ABackdropTapDuringThePauseLetsTheLoginGoOn) {
  auto vc = open();
  login("player01", "pw-001");
  auto f = form();
  ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));
  EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 1);

  ASSERT_TRUE(automation::tapScreen({10, 10}));  // on the backdrop, outside the form
  EXPECT_EQ(ui::pendingPerformRequests(f.get()), 1u);
  EXPECT_EQ(f->phase(), ZQLoginPhase::Phase::Pause);
  advance(1.5);
  ASSERT_TRUE(until([&] { return server.exchangesFor("Sdkmsg/indexios").size() == 1 && idle(); }));
  EXPECT_NE(f->phase(), ZQLoginPhase::Phase::Pause);
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
}

TEST_F(AlterLoginVCTest, TheChangeButtonAbandonsTheLoginUnderWay) {
  open();
  auto f = form();
  // Pressed during the pause: the continuation never runs.
  login("player01", "pw-001");
  ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));
  ASSERT_TRUE(tapButton("切换账号"));
  EXPECT_EQ(f->UsingStyle(), 0);
  EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u);
  advance(3);

  // Pressed while the login request is still out: its late answer is dropped.
  server.setScript("login/dologin", [](const UserCenterExchange&) {
    auto a = UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"x", "账号或密码错误"}});
    a.delay = 0.3;
    return a;
  });
  login("player01", "pw-001");
  ASSERT_TRUE(tapButton("切换账号"));
  ASSERT_TRUE(until([&] { return server.exchangesFor("login/dologin").size() == 2 && idle(); }));
  app.pump();
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_TRUE(toasts(f).empty());
  EXPECT_EQ(f->UsingStyle(), 0);
  advance(3);
  EXPECT_TRUE(server.exchangesFor("Sdkmsg/indexios").empty());
}

TEST_F(AlterLoginVCTest, ASecondRequestLeavesTheOpenWindowAlone) {
  ns::LogCapture log;
  auto first = open();
  ASSERT_TRUE(first);
  auto secondOutcome = std::make_shared<uctest::LoginOutcome>();
  ZQAlterLoginVC::loadAlterLoginVCResultSuccess(
      [secondOutcome](const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&) {
        secondOutcome->successes.push_back({});
      },
      [secondOutcome](const ns::Value&, const ns::Value&, ZQLoginEnd) { secondOutcome->failures.push_back({}); });
  advance(1);
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), first);
  // A game asking again and again: the window stays, and the log says so once.
  for (int i = 0; i < 50; ++i) ZQAlterLoginVC::loadAlterLoginVCResultSuccess(nullptr, nullptr);
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), first);
  EXPECT_EQ(log.count("A login window is open already; it stays and no other opens"), 1u);
  std::size_t loginWindows = 0;
  for (auto& w : ui::Application::sharedApplication()->windows())
    if (!w->isHidden() && w != gameWindow) ++loginWindows;
  EXPECT_EQ(loginWindows, 1u);
  EXPECT_EQ(automation::findViews<ZQLoginView>().size(), 1u);
  EXPECT_EQ(neighbours.count("setImageWithURL"), 1u);

  // The open window's failures still go to its own callbacks.
  login("player01", "wrong");
  ASSERT_TRUE(until([&] { return !outcome->failures.empty(); }));
  EXPECT_TRUE(secondOutcome->failures.empty());

  // Once it has closed, a new request opens a new window.
  close();
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), nullptr);
  auto next = open();
  ASSERT_TRUE(next);
  EXPECT_NE(next, first);
}

TEST_F(AlterLoginVCTest, ClosingFadesTheBackdropAndReleasesTheWindow) {
  ns::LogCapture log;
  std::weak_ptr<ZQAlterLoginVC> vc = open();
  std::weak_ptr<ui::Window> window = vc.lock()->keyWindow();
  std::weak_ptr<ZQLoginView> f = form();
  vc.lock()->goBackToPreviousWindow();
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), nullptr);  // closing: no longer counts as open
  EXPECT_TRUE(window.lock()->backgroundColor()->isEqual(*ui::Color::clearColor()));
  advance(0.4);
  EXPECT_FALSE(window.lock()->isHidden());
  advance(0.2);
  ASSERT_TRUE(until([&] { return idle(); }));
  app.pump();
  EXPECT_EQ(window.lock(), nullptr);
  EXPECT_EQ(vc.lock(), nullptr);
  EXPECT_EQ(f.lock(), nullptr);
  EXPECT_EQ(log.count("loginVC已销毁"), 1u);
}

// The facade reaches the window through the slot the window fills when the program loads.
TEST_F(AlterLoginVCTest, TheFacadeOpensTheWindowAndGetsCodesAsNumbers) {
  std::vector<std::pair<long, std::string>> failures;
  ZenqSDK::loadLoginViewResultSuccess(
      [](const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&) {},
      [&](long code, const ns::Value& message) { failures.emplace_back(code, uctest::text(message)); });
  advance(1);
  auto vc = ZQAlterLoginVC::openLoginVC();
  ASSERT_TRUE(vc);
  server.setScript("login/dologin", [](const UserCenterExchange&) { return UserCenterAnswer::hangUp(); });
  login("player01", "pw-001");
  ASSERT_TRUE(until([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, (std::vector<std::pair<long, std::string>>{{501, "无法连接服务器"}}));
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
}

// The storyboard's own connections: the agreement link and the password recovery button push
// their screens on the window's navigation.
TEST_F(AlterLoginVCTest, TheFormLinksToTheAgreementAndThePasswordRecovery) {
  struct Case {
    long style;
    const char* tap;
    const char* screen;
  } cases[] = {{0, "忘记密码", "ZQForgetPasswordVC"}, {1, "《用户协议》", "ZQShowHTMLVC"}};
  auto vc = open();
  auto nav = vc->navigationController();
  ASSERT_TRUE(nav);
  for (auto& c : cases) {
    SCOPED_TRACE(c.screen);
    form()->setUsingStyle(c.style);
    form()->layoutIfNeeded();
    ASSERT_TRUE(tapButton(c.tap));
    advance(1);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->className(), c.screen);
    nav->popViewControllerAnimated(false);
    advance(1);
  }
  ASSERT_TRUE(until([&] { return idle(); }));
}

// However often the form reports a finished login (a picker tapped twice), one success goes out.
TEST_F(AlterLoginVCTest, OneWindowHandsOnOneSuccess) {
  auto vc = open();
  ZQLoginSession::begin("player01", "sid-1");  // as the login answer begins it
  auto data = std::make_shared<LoginResult>();
  data->rzStatus = "1";
  for (int i = 0; i < 2; ++i)
    ui::performSelector(*vc, "zqLoginViewLoginSuccessLogintime:userName:sign:loginData:",
                        {ns::Value("1767225600"), ns::Value("player01_1"), ns::Value("sub1-sign"), ns::Value(data)});
  ASSERT_EQ(outcome->successes.size(), 1u);
  EXPECT_EQ(outcome->successes[0].userName, "player01_1");
  EXPECT_EQ(outcome->successes[0].rzStatus, "1");
  EXPECT_EQ(neighbours.count("startTimer"), 1u);
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), nullptr);
}

// A success whose session has ended by the time the window would hand it on is not handed on.
TEST_F(AlterLoginVCTest, ASuccessWhoseSessionEndedIsNotHandedOn) {
  auto vc = open();
  ZQLoginSession::begin("player01", "sid-1");
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout");
  ui::performSelector(*vc, "zqLoginViewLoginSuccessLogintime:userName:sign:loginData:",
                      {ns::Value("1767225600"), ns::Value("player01_1"), ns::Value("sub1-sign"),
                       ns::Value(std::make_shared<LoginResult>())});
  EXPECT_TRUE(outcome->successes.empty());
  EXPECT_EQ(neighbours.count("startTimer"), 0u);
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
}

}  // namespace
