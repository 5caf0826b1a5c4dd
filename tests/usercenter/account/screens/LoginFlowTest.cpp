// Whole logins through the login window against the loopback user-center server: the pause, the
// real-name alert and form, the announcement (once per id unless its status is "1"), the
// sub-account picker and the hand-off (one success with the sub-account's values, the toast, the
// floating ball, the window closed and released); the picker's logout; registration by account
// and by phone on to the same continuation; passwords kept out of the log; and a login that goes
// through while a game page holds hundreds of requests open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/net/TransferSlots.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PerformSelector.h"
#include "platform/ui/TextView.h"
#include "platform/web/WebView.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/WebViewDriver.h"
#include "ui/hud/sd_QVProgressHUD.h"
#include "usercenter/account/LoginScreenFixture.h"
#include "usercenter/account/screens/CXRRealNameView.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/screens/ZQNoticeVCInterface.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQProgressDP.h"

namespace {

using uctest::UserCenterAccount;
using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// The announcement screen belongs to a later part of the SDK; this stands in for it with the
// same runtime name, layout scene and interface.
class TestNoticeVC : public ui::ViewController, public ZQNoticeVCInterface {
 public:
  OBJC_CLASS(TestNoticeVC)
  static std::weak_ptr<TestNoticeVC>& last() {
    static std::weak_ptr<TestNoticeVC> shown;
    return shown;
  }
  std::shared_ptr<ui::TextView> textView() const override { return textViewOutlet.lock(); }
  void setNoticeHiddenBlock(NoticeHiddenBlock block) override { hidden = std::move(block); }
  void doCloseBtnClick() {
    if (hidden) hidden(sharedFromThis<TestNoticeVC>());
  }
  void awakeFromNib() override { last() = sharedFromThis<TestNoticeVC>(); }

  std::weak_ptr<ui::TextView> textViewOutlet;
  NoticeHiddenBlock hidden;
};

OBJC_REGISTER_NAMED(TestNoticeVC, "ZQNoticeVC", "UIViewController") {
  cls.property("textView", &TestNoticeVC::textViewOutlet);
}
UI_METHODS(TestNoticeVC) { methods.add("doCloseBtnClick", &TestNoticeVC::doCloseBtnClick); }

class LoginFlowTest : public uctest::LoginScreenTest {
 protected:
  void SetUp() override {
    LoginScreenTest::SetUp();
    TestNoticeVC::last().reset();
    vc = open();
    ASSERT_TRUE(vc);
    f = form();
  }

  void login(const std::string& name, const std::string& password) {
    // After a successful login the next window logs in by itself with the stored account.
    if (f->UsingStyle() == ZQLoginView::kStateLoggingIn) return;
    f->layoutIfNeeded();
    ASSERT_TRUE(type(f->loginName, name));
    ASSERT_TRUE(type(f->loginPwd, password));
    ASSERT_TRUE(tapButton("登录"));
  }

  // The sub-account picker the form presented, once it is on screen.
  std::shared_ptr<CXRSubNameVC> picker() {
    for (auto c : {std::static_pointer_cast<ui::ViewController>(vc), std::static_pointer_cast<ui::ViewController>(vc->navigationController())})
      if (c)
        if (auto p = std::dynamic_pointer_cast<CXRSubNameVC>(c->presentedViewController())) return p;
    return nullptr;
  }
  std::shared_ptr<TestNoticeVC> notice() {
    auto shown = TestNoticeVC::last().lock();
    return shown && shown->parentViewController() ? shown : nullptr;
  }

  // From a login answer through the 1.5 s pause to the next screen: the announcement or the
  // picker (the latter with its list loaded).
  void continueAfterPause() {
    ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));
    advance(1.4);
    EXPECT_EQ(ui::pendingPerformRequests(f.get()), 1u);
    advance(0.1);
    ASSERT_TRUE(until([&] { return notice() || picker(); }));
    advance(1);
    if (auto p = picker()) { ASSERT_TRUE(until([&] { return idle() && p->tableView(); })); }
    advance(0.5);
  }

  // Chooses a sub-account in the picker and lets the hand-off and the closing run.
  void choose(const std::string& nickname) {
    auto p = picker();
    ASSERT_TRUE(p);
    ASSERT_TRUE(until([&] { return automation::findViewWithText(nickname, p->view()) != nullptr; }));
    // The row showing the name (its label takes no touches; the cell does).
    ui::ViewRef row = automation::findViewWithText(nickname, p->view());
    while (row && !std::dynamic_pointer_cast<ui::TableViewCell>(row)) row = row->superview();
    ASSERT_TRUE(row);
    ASSERT_TRUE(automation::tap(row));
    advance(0.5);  // the picker goes away first
  }

  std::shared_ptr<ZQAlterLoginVC> vc;
  std::shared_ptr<ZQLoginView> f;
};

TEST_F(LoginFlowTest, ALoginRunsThroughTheAnnouncementAndThePickerToOneSuccess) {
  ns::LogCapture log;
  // Answered a moment later, so the indicator can be seen while the request runs.
  // The server holds the announcement until the indicator has been seen, however slow the
  // indicator's first showing is.
  auto indicatorSeen = std::make_shared<std::atomic<bool>>(false);
  server.setScript("Sdkmsg/indexios", [indicatorSeen](const UserCenterExchange&) {
    for (int i = 0; i < 3000 && !*indicatorSeen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return UserCenterAnswer::plainJSON(ns::Dictionary{
        {"code", "1"}, {"msg", "ok"}, {"data", ns::Dictionary{{"content", "今日维护"}, {"status", "0"}, {"id", 7}}}});
  });
  std::weak_ptr<ZQAlterLoginVC> weakVC = vc;
  std::weak_ptr<ui::Window> window = vc->keyWindow();
  vc.reset();
  vc = ZQAlterLoginVC::openLoginVC();

  login("player01", "pw-001");
  EXPECT_EQ(f->UsingStyle(), 3);
  EXPECT_EQ(f->tishiTitle.lock()->text(), "player01, 欢迎回来");
  ASSERT_TRUE(f->dp());
  EXPECT_EQ(f->dp()->label()->text(), "正在登陆...");
  EXPECT_TRUE(automation::isOnScreen(automation::findViewWithText("切换账号")));
  ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));

  // The session holds the account; the next window logs in by itself.
  auto store = ShareVale::sharedInstance();
  EXPECT_EQ(store->userName().str(), "player01");
  EXPECT_EQ(store->passWord().str(), "pw-001");
  EXPECT_EQ(store->isRz().str(), "0");
  EXPECT_FALSE(store->sid().str().empty());
  EXPECT_EQ(store->loginStyle(), 1);
  ASSERT_TRUE(f->loginData());
  EXPECT_EQ(f->loginData()->userName.str(), "player01");

  // The 1.5 s pause, then the announcement request under the indicator.
  advance(1.4);
  EXPECT_TRUE(server.exchangesFor("Sdkmsg/indexios").empty());
  advance(0.1);
  ASSERT_TRUE(f->hud());
  EXPECT_EQ(f->hud()->superview(), f);
  *indicatorSeen = true;
  ASSERT_TRUE(until([&] { return notice() != nullptr; }));
  EXPECT_EQ(f->hud(), nullptr);
  auto shown = notice();
  EXPECT_TRUE(f->isHidden());
  EXPECT_EQ(shown->view()->superview(), f->superview());
  EXPECT_EQ(shown->parentViewController(), vc);
  EXPECT_EQ(shown->textView()->text(), "今日维护");
  EXPECT_FALSE(shown->textView()->isEditable());
  EXPECT_TRUE(store->noticeId().isEqual(ns::Value(7)));
  EXPECT_EQ(picker(), nullptr);

  // Closing the announcement opens the picker with the account's sub-accounts.
  ASSERT_TRUE(tapButton("关闭"));
  EXPECT_EQ(shown->view()->superview(), nullptr);
  EXPECT_EQ(shown->parentViewController(), nullptr);
  advance(1);
  auto p = picker();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
  EXPECT_EQ(p->delegate(), f);
  ASSERT_TRUE(until([&] { return p->dataSource().size() == 2; }));
  advance(0.5);
  EXPECT_TRUE(outcome->successes.empty());

  choose("二号");
  advance(0.6);  // the form slides away, then hands the login on
  ASSERT_EQ(outcome->successes.size(), 1u);
  EXPECT_EQ(outcome->successes[0].loginTime, "1767229200");
  EXPECT_EQ(outcome->successes[0].userName, "player01_2");
  EXPECT_EQ(outcome->successes[0].sign, "abc");  // without its first character
  EXPECT_EQ(outcome->successes[0].rzStatus, "1");
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_EQ(store->subUserName().str(), "player01_2");
  EXPECT_EQ(store->isRz().str(), "1");
  EXPECT_EQ(f->dp(), nullptr);
  auto toastsNow = allToasts();
  EXPECT_NE(std::find(toastsNow.begin(), toastsNow.end(), "登录成功"), toastsNow.end());

  // The floating ball gets the window's failure callback and the login answer, and is made once
  // the window has gone (not while it is still open).
  std::vector<std::string> ball(neighbours.events.begin() + 1, neighbours.events.end());
  ball.erase(std::remove(ball.begin(), ball.end(), "setImageWithURL"), ball.end());
  EXPECT_EQ(ball, (std::vector<std::string>{"setFailedBlock", "setLoginData", "startTimer", "isCreate", "create"}));
  EXPECT_EQ(neighbours.ballLoginData, f->loginData());
  ASSERT_TRUE(neighbours.ballFailed);
  neighbours.ballFailed("注销", "-9", ZQLoginEnd::AccountSwitch);
  ASSERT_EQ(outcome->failures.size(), 1u);
  EXPECT_EQ(outcome->failures[0].code, "-9");
  EXPECT_TRUE(outcome->failures[0].accountSwitch);

  // The window fades out and is released with its controller.
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), nullptr);
  vc.reset();
  p.reset();
  shown.reset();
  f.reset();
  advance(0.6);
  ASSERT_TRUE(until([&] { return idle(); }));
  advance(1);
  EXPECT_EQ(window.lock(), nullptr);
  EXPECT_EQ(weakVC.lock(), nullptr);
  EXPECT_EQ(log.count("loginVC已销毁"), 1u);
  EXPECT_EQ(outcome->successes.size(), 1u);

  // Nothing of the password reached the log.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("pw-001"), std::string::npos) << line;
}

TEST_F(LoginFlowTest, TheAnnouncementShowsOncePerIdUnlessItsStatusIsOne) {
  struct Case {
    const char* name;
    std::optional<ns::Dictionary> notice;
    bool shown;
    ns::Value storedAfter;
  } cases[] = {
      {"new", ns::Dictionary{{"content", "公告一"}, {"status", "0"}, {"id", 7}}, true, ns::Value(7)},
      {"seen", ns::Dictionary{{"content", "公告一"}, {"status", "0"}, {"id", 7}}, false, ns::Value(7)},
      {"seen, status 1", ns::Dictionary{{"content", "公告一"}, {"status", "1"}, {"id", 7}}, true, ns::Value(7)},
      // The status is a flag, read wholly.
      {"seen, status 1 in blanks", ns::Dictionary{{"content", "公告一"}, {"status", " 1 "}, {"id", 7}}, true, ns::Value(7)},
      {"seen, status 1 and letters", ns::Dictionary{{"content", "公告一"}, {"status", "1abc"}, {"id", 7}}, false, ns::Value(7)},
      {"no text", ns::Dictionary{{"content", ns::Value::null()}, {"status", "0"}, {"id", 9}}, false, ns::Value(7)},
      {"none", std::nullopt, false, ns::Value(7)},
      {"another", ns::Dictionary{{"content", "公告二"}, {"status", "0"}, {"id", "8"}}, true, ns::Value("8")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setNotice(c.notice);
    TestNoticeVC::last().reset();
    if (!vc) {
      vc = open();
      ASSERT_TRUE(vc);
      f = form();
    }
    login("player01", "pw-001");
    continueAfterPause();
    if (c.shown) {
      ASSERT_TRUE(notice());
      EXPECT_EQ(picker(), nullptr);
      EXPECT_TRUE(f->isHidden());
    } else {
      EXPECT_EQ(notice(), nullptr);
      EXPECT_TRUE(picker());
      EXPECT_FALSE(f->isHidden());
    }
    EXPECT_TRUE(ShareVale::sharedInstance()->noticeId().isEqual(c.storedAfter));
    // Logged out from the picker (or the window closed), the next case starts a fresh window.
    vc->goBackToPreviousWindow();
    advance(1);
    vc.reset();
    f.reset();
  }
}

TEST_F(LoginFlowTest, AFailedAnnouncementRequestLeadsToThePicker) {
  server.setScript("Sdkmsg/indexios", [](const UserCenterExchange&) { return UserCenterAnswer::raw(ns::Bytes{'x'}, 500); });
  login("player01", "pw-001");
  continueAfterPause();
  EXPECT_EQ(notice(), nullptr);
  EXPECT_TRUE(picker());
  EXPECT_EQ(f->hud(), nullptr);
}

TEST_F(LoginFlowTest, WithoutTheAnnouncementScreenTheLoginGoesOn) {
  // An application without the announcement screen: its scene names a class nobody registered.
  std::ifstream in(app.bundleDirectory() + "/ZQSDK.bundle/ZQUserShow.storyboard");
  std::stringstream text;
  text << in.rdbuf();
  std::string storyboard = text.str();
  const std::string from = "\"class\": \"ZQNoticeVC\"";
  ASSERT_NE(storyboard.find(from), std::string::npos);
  storyboard.replace(storyboard.find(from), from.size(), "\"class\": \"NoAnnouncementScreen\"");
  app.addBundleFile("ZQSDK.bundle/ZQUserShow.storyboard", storyboard);

  ns::LogCapture log;
  server.setNotice(ns::Dictionary{{"content", "公告"}, {"status", "0"}, {"id", 11}});
  login("player01", "pw-001");
  continueAfterPause();
  EXPECT_TRUE(log.contains("The announcement screen is not part of this application"));
  EXPECT_TRUE(picker());
  EXPECT_FALSE(f->isHidden());
  EXPECT_TRUE(ShareVale::sharedInstance()->noticeId().isNil());  // as if there had been none
}

// The answer's "rz" is a flag, read wholly: " 1 " asks for the real-name step, "1abc" does not.
TEST_F(LoginFlowTest, TheRealNameStepIsAskedForOnlyByAWholeFlag) {
  struct Case {
    const char* account;
    const char* rz;
    bool asks;
  } cases[] = {{"rzblank01", " 1 ", true}, {"rzletters01", "1abc", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.rz);
    server.addAccount(UserCenterAccount{.name = c.account, .password = "pw-rz01", .rz = c.rz});
    ShareVale::sharedInstance()->setLoginStyle(0);  // no automatic login of the account before
    vc = open();
    ASSERT_TRUE(vc);
    f = form();
    login(c.account, "pw-rz01");
    ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));
    advance(1.5);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(automation::frontAlert());
    EXPECT_EQ(alert && alert->alertMessage() == "根据国家相关规定，需要用户进行实名认证", c.asks);
    if (alert) {
      ASSERT_TRUE(automation::pressAlertButton(alert->buttonTitles().at(0)));
      advance(0.5);
    }
    EXPECT_FALSE(automation::frontAlert());
    vc->goBackToPreviousWindow();
    advance(1);
    vc.reset();
    f.reset();
  }
}

TEST_F(LoginFlowTest, TheRealNameStepComesFirstWhenTheAnswerAsksForIt) {
  server.addAccount(UserCenterAccount{.name = "newbie01", .password = "pw-new1", .rz = "1"});
  struct Case {
    const char* name;
    bool verify;
  } cases[] = {{"refused", false}, {"verified", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!vc) {
      vc = open();
      f = form();
    }
    const std::size_t notices = server.exchangesFor("Sdkmsg/indexios").size();
    login("newbie01", "pw-new1");
    ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));
    advance(1.5);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(automation::frontAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "提示");
    EXPECT_EQ(alert->alertMessage(), "根据国家相关规定，需要用户进行实名认证");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
    EXPECT_EQ(alert->attributedTitle()["string"].str(), "提示");
    EXPECT_EQ(alert->attributedTitle()["attributes"].at(0)["length"].number()->intValue(), 2);
    EXPECT_EQ(alert->attributedMessage()["attributes"].at(0)["length"].number()->intValue(), 19);
    EXPECT_TRUE(alert->actions()[0]->titleTextColor().isObject());
    EXPECT_EQ(server.exchangesFor("Sdkmsg/indexios").size(), notices);

    ASSERT_TRUE(automation::pressAlertButton("确定"));
    advance(0.5);
    auto realName = std::dynamic_pointer_cast<CXRRealNameView>(f->viewWithTag(ZQLoginView::kRealNameViewTag));
    ASSERT_TRUE(realName);
    EXPECT_EQ(realName->superview(), f);
    EXPECT_EQ(realName->reponse(), f->loginData());
    EXPECT_EQ(realName->delegate(), f);
    if (c.verify) {
      ASSERT_TRUE(automation::typeText(realName->realNameF(), "张三"));
      ASSERT_TRUE(automation::typeText(realName->userNumberF(), "110101199001011234"));
      ASSERT_TRUE(tapButton("立即认证"));
      ASSERT_TRUE(until([&] { return !server.exchangesFor("login/idcheck").empty() && idle(); }));
      advance(1);
    } else {
      ASSERT_TRUE(tapButton("暂不认证"));
    }
    ASSERT_TRUE(until([&] { return picker() != nullptr; }));
    advance(1);
    EXPECT_EQ(f->viewWithTag(ZQLoginView::kRealNameViewTag), nullptr);  // gone once the picker opens
    EXPECT_EQ(ShareVale::sharedInstance()->isRz().str(), c.verify ? "1" : "0");
    vc->goBackToPreviousWindow();
    advance(1);
    vc.reset();
    f.reset();
  }
}

// The real-name form checks the login its run began, and no other: when another login has begun
// while the notice was up, the form of the ended one sends nothing, and never names the other.
TEST_F(LoginFlowTest, TheRealNameFormChecksOnlyItsRunsLogin) {
  server.addAccount(UserCenterAccount{.name = "newbie01", .password = "pw-new1", .rz = "1"});
  login("newbie01", "pw-new1");
  ASSERT_TRUE(until([&] { return ui::pendingPerformRequests(f.get()) == 1; }));
  advance(1.5);
  ASSERT_TRUE(automation::frontAlert());
  ZQLoginSession::begin("player01", "sid-other");
  ASSERT_TRUE(automation::pressAlertButton("确定"));
  advance(0.5);
  auto realName = std::dynamic_pointer_cast<CXRRealNameView>(f->viewWithTag(ZQLoginView::kRealNameViewTag));
  ASSERT_TRUE(realName);
  ASSERT_TRUE(automation::typeText(realName->realNameF(), "张三"));
  ASSERT_TRUE(automation::typeText(realName->userNumberF(), "110101199001011234"));
  ASSERT_TRUE(tapButton("立即认证"));
  advance(1);
  EXPECT_TRUE(until([&] { return idle(); }));
  EXPECT_TRUE(server.exchangesFor("login/idcheck").empty());
}

TEST_F(LoginFlowTest, ThePickersLogoutReturnsToAnEmptyStart) {
  login("player01", "pw-001");
  continueAfterPause();
  ASSERT_TRUE(picker());
  // The login answer began the session; the picker's logout ends it, at once and without asking.
  const ZQLoginTie session = ZQLoginSession::loggedInNow();
  ASSERT_TRUE(session.lasts());
  EXPECT_EQ(ZQLoginSession::current().userName, "player01");
  ASSERT_TRUE(tapButton("退出登录"));
  advance(1);
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_FALSE(session.lasts());
  EXPECT_EQ(picker(), nullptr);
  EXPECT_FALSE(f->isHidden());
  EXPECT_EQ(f->UsingStyle(), 0);
  EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 0);
  // The session ends there: no one is logged in, no session id is kept.
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_EQ(ZQLoginSession::current().userName, "");
  EXPECT_FALSE(ShareVale::sharedInstance()->sid().isString() && !ShareVale::sharedInstance()->sid().str().empty());
  EXPECT_TRUE(outcome->successes.empty());
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);

  // The next window waits for the person: no automatic login.
  vc->goBackToPreviousWindow();
  advance(1);
  std::size_t logins = server.exchangesFor("login/dologin").size();
  vc = open();
  ASSERT_TRUE(vc);
  EXPECT_EQ(form()->UsingStyle(), 0);
  app.pump();
  EXPECT_EQ(server.exchangesFor("login/dologin").size(), logins);
}

TEST_F(LoginFlowTest, AnAccountRegistrationLogsTheNewAccountIn) {
  f->layoutIfNeeded();
  ASSERT_TRUE(tapButton("注册账号"));
  ASSERT_TRUE(tapButton("账号注册"));
  ASSERT_EQ(f->UsingStyle(), 1);
  f->layoutIfNeeded();
  ASSERT_TRUE(type(f->registerName, "newuser01"));
  ASSERT_TRUE(type(f->registerpwd, "pw1234"));
  ASSERT_TRUE(automation::tap(f->selectBtn.lock()));
  ASSERT_TRUE(tapButton("注册"));
  EXPECT_EQ(f->UsingStyle(), 4);
  EXPECT_EQ(f->dp()->label()->text(), "正在注册...");
  ASSERT_TRUE(until([&] { return !toasts(f).empty(); }));
  EXPECT_EQ(toasts(f), std::vector<std::string>{"注册成功"});
  auto sent = server.lastExchange("login/register");
  EXPECT_EQ(sent.text("z"), "newuser01");
  EXPECT_EQ(sent.text("b"), "pw1234");

  // A second later the new account logs in with what the server gave back.
  advance(0.9);
  EXPECT_TRUE(server.exchangesFor("login/dologin").empty());
  advance(0.1);
  EXPECT_EQ(f->UsingStyle(), 3);
  EXPECT_EQ(f->tishiTitle.lock()->text(), "newuser01, 欢迎回来");
  continueAfterPause();
  EXPECT_EQ(server.lastExchange("login/dologin").text("z"), "newuser01");
  EXPECT_EQ(server.lastExchange("login/dologin").text("b"), "pw1234");
  EXPECT_TRUE(picker());
}

TEST_F(LoginFlowTest, APhoneRegistrationLogsTheNewAccountIn) {
  f->setUsingStyle(2);
  f->layoutIfNeeded();
  ASSERT_TRUE(type(f->registerName, "13800138000"));
  ASSERT_TRUE(tapButton("获取验证码"));
  ASSERT_TRUE(until([&] { return !server.smsCode("13800138000").empty() && !f->sendCodeBtn.lock()->isEnabled(); }));
  ASSERT_TRUE(type(f->signCode, server.smsCode("13800138000")));
  ASSERT_TRUE(type(f->registerpwd, "pw5678"));
  ASSERT_TRUE(automation::tap(f->selectBtn.lock()));
  ASSERT_TRUE(tapButton("注册"));
  EXPECT_EQ(f->UsingStyle(), 4);
  EXPECT_EQ(f->sendCodeBtn.lock()->titleForState(ui::ControlStateNormal), "重新获取");  // the countdown ended
  ASSERT_TRUE(until([&] { return !server.exchangesFor("login/phoneRegister").empty() && idle(); }));
  auto sent = server.lastExchange("login/phoneRegister");
  EXPECT_EQ(sent.text("z"), "13800138000");
  EXPECT_EQ(sent.text("i"), server.smsCode("13800138000"));
  EXPECT_EQ(sent.text("b"), "pw5678");
  advance(1);
  EXPECT_EQ(f->UsingStyle(), 3);
  continueAfterPause();
  EXPECT_EQ(server.lastExchange("login/dologin").text("z"), "13800138000");
  EXPECT_TRUE(picker());
}

TEST_F(LoginFlowTest, AFailedRegistrationReturnsToItsFormWithCodeMinusEight) {
  f->setUsingStyle(2);
  f->layoutIfNeeded();
  ASSERT_TRUE(type(f->registerName, "13900139000"));
  ASSERT_TRUE(type(f->signCode, "0000"));
  ASSERT_TRUE(type(f->registerpwd, "pw5678"));
  ASSERT_TRUE(automation::tap(f->selectBtn.lock()));
  ASSERT_TRUE(tapButton("注册"));
  ASSERT_TRUE(until([&] { return !outcome->failures.empty(); }));
  EXPECT_EQ(outcome->failures[0].message, "验证码错误");
  EXPECT_EQ(outcome->failures[0].code, "-8");
  EXPECT_EQ(toasts(f), std::vector<std::string>{"验证码错误"});
  EXPECT_EQ(f->UsingStyle(), 2);
  EXPECT_EQ(f->registerName.lock()->text(), "13900139000");
  EXPECT_EQ(f->signCode.lock()->text(), "0000");
  EXPECT_EQ(f->registerpwd.lock()->text(), "pw5678");
  advance(2);
  EXPECT_TRUE(server.exchangesFor("login/dologin").empty());
  EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
}

TEST_F(LoginFlowTest, ALoginGoesThroughWhileAPageHoldsThreeHundredSlowRequests) {
  // The page's server holds every request it gets until the end of the test.
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int inFlight = 0, most = 0;
  };
  auto held = std::make_shared<Held>();
  testing::LoopbackServer site(testing::LoopbackServer::Scheme::HTTPS);
  site.on("GET", "/slow", [held](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    std::unique_lock lock(held->mutex);
    held->most = std::max(held->most, ++held->inFlight);
    held->changed.wait_for(lock, std::chrono::seconds(60), [&] { return held->released; });
    --held->inFlight;
    r.setText("late");
  });
  site.on("GET", "/page", testing::LoopbackServer::text(
                              "<script>var done = 0; for (var i = 0; i < 300; i++) { var x = new XMLHttpRequest();"
                              "x.open('GET', '/slow?' + i); x.onloadend = function () { done++; }; x.send(); }</script>",
                              "text/html"));
  ASSERT_TRUE(site.start());
  struct Release {
    std::shared_ptr<Held> held;
    ~Release() {
      std::lock_guard lock(held->mutex);
      held->released = true;
      held->changed.notify_all();
    }
  } release{held};
  auto webView = std::make_shared<ui::WebView>(cg::Rect(0, 0, 375, 812));
  testing::WebViewDriver driver(webView);
  driver.becomeDelegate();
  ASSERT_TRUE(driver.loadAndWait([&] { webView->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page")))); }, 30));
  // Pages' loads have a few slots of their own to a host; the app's own loads have theirs.
  constexpr int kOnTheWire = ns::TransferSlots::kPagePerHost;
  ASSERT_TRUE(site.waitForRequests(1 + kOnTheWire, 20));
  // The server notes a request before its handler runs: wait for the handlers too.
  ASSERT_TRUE(until([&] {
    std::lock_guard lock(held->mutex);
    return held->inFlight == kOnTheWire;
  }));

  login("player01", "pw-001");
  ASSERT_TRUE(until([&] { return !server.exchangesFor("login/dologin").empty() && f->loginData(); }));
  EXPECT_EQ(ShareVale::sharedInstance()->userName().str(), "player01");
  {
    // The page has a few requests on the wire at a time; the rest wait their turn.
    std::lock_guard lock(held->mutex);
    EXPECT_EQ(held->most, kOnTheWire);
  }

  {
    std::lock_guard lock(held->mutex);
    held->released = true;
    held->changed.notify_all();
  }
  EXPECT_TRUE(driver.waitUntil("done === 300", 60));
  EXPECT_EQ(site.requestsFor("/slow").size(), 300u);
}

}  // namespace
