// The login window's one phase and its table: each phase reached by its real road (taps, the
// loopback server's answers, the pauses on the manual clock), one event given as it comes, and
// the phase and what shows afterwards checked; beside it, the rules every row of the table keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "usercenter/account/LoginScreenFixture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PerformSelector.h"
#include "platform/ui/TableView.h"
#include "usercenter/account/ZenqSDK.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/screens/ZQLoginPhase.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"

namespace {

using Phase = ZQLoginPhase::Phase;
using Event = ZQLoginPhase::Event;
using Action = ZQLoginPhase::Action;
using uctest::UserCenterAccount;
using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

constexpr Phase kAllPhases[] = {Phase::Form,        Phase::AccountSignUp,      Phase::PhoneSignUp,
                                Phase::LoggingIn,   Phase::RegisteringAccount, Phase::RegisteringPhone,
                                Phase::RegisteredPause, Phase::Pause,          Phase::RealName,
                                Phase::Announcement, Phase::Picker,            Phase::HandOff};

// Rules that hold in every phase, whatever the row.
TEST(LoginPhaseRulesTest, EveryPhaseKeepsTheWindowsRules) {
  for (Phase phase : kAllPhases) {
    SCOPED_TRACE(ZQLoginPhase::nameOf(phase));
    // The window's close ends what it was doing, in every phase.
    auto closed = ZQLoginPhase::stepFor(phase, Event::WindowClosed);
    EXPECT_EQ(closed.action, Action::Close);
    EXPECT_EQ(closed.next, Phase::Closed);
    // A stray tap beside the form never changes what is under way.
    auto backdrop = ZQLoginPhase::stepFor(phase, Event::Backdrop);
    EXPECT_EQ(backdrop.action, Action::EndEditing);
    EXPECT_EQ(backdrop.next, phase);
    // A switch is the window's own business; the cover goes over the game, not over the window.
    for (Event event : {Event::Switch, Event::Cover}) {
      auto step = ZQLoginPhase::stepFor(phase, event);
      EXPECT_EQ(step.action, Action::Ignore);
      EXPECT_EQ(step.next, phase);
    }
    // A logout leaves nothing of a run under way, a handed-off one included: the window is at a
    // form.
    auto logout = ZQLoginPhase::stepFor(phase, Event::Logout);
    EXPECT_LE(ZQLoginPhase::styleOf(logout.next), 2) << ZQLoginPhase::nameOf(logout.next);
    // The form shown from outside (the window's start, the layout's style) gives a run up too,
    // except a success already on its way.
    auto reset = ZQLoginPhase::stepFor(phase, Event::Reset);
    if (phase == Phase::HandOff) {
      EXPECT_EQ(reset.action, Action::Ignore);
    } else {
      EXPECT_EQ(reset.next, Phase::Form);
    }
    // A cell that does nothing never moves the phase.
    for (std::size_t e = 0; e < ZQLoginPhase::kEvents; ++e) {
      auto step = ZQLoginPhase::stepFor(phase, static_cast<Event>(e));
      if (step.action == Action::Ignore) {
        EXPECT_EQ(step.next, phase) << ZQLoginPhase::nameOf(static_cast<Event>(e));
      }
    }
  }
  // A window that has gone does nothing more, whatever still arrives for it.
  for (std::size_t e = 0; e < ZQLoginPhase::kEvents; ++e) {
    auto step = ZQLoginPhase::stepFor(Phase::Closed, static_cast<Event>(e));
    EXPECT_EQ(step.action, Action::Ignore) << ZQLoginPhase::nameOf(static_cast<Event>(e));
    EXPECT_EQ(step.next, Phase::Closed) << ZQLoginPhase::nameOf(static_cast<Event>(e));
  }
}

class LoginPhaseTest : public uctest::LoginScreenTest {
 protected:
  void SetUp() override {
    LoginScreenTest::SetUp();
    server.addAccount(UserCenterAccount{.name = "newbie01", .password = "pw-new1", .rz = "1"});
    // The announcement is held until a row lets it go, so the phase that waits for it can be seen.
    server.setScript("Sdkmsg/indexios", [release = release, arrived = noticesAsked](const UserCenterExchange&) {
      ++*arrived;
      for (int i = 0; i < 3000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "0"}, {"msg", "none"}});
    });
  }
  void TearDown() override {
    *release = true;
    LoginScreenTest::TearDown();
  }

  // A new window, with what the last row left gone and the server's log empty.
  void fresh() {
    *release = true;
    if (auto open = ZQAlterLoginVC::openLoginVC()) open->goBackToPreviousWindow();
    while (automation::frontAlert()) automation::pressAlertButtonAtIndex(0);
    advance(1);
    until([] { return idle(); });
    advance(1);
    *release = false;
    *outcome = uctest::LoginOutcome();
    ShareVale::sharedInstance()->setLoginStyle(0);  // no automatic login
    server.clearLog();
    *noticesAsked = 0;
    vc = open();
    f = form();
    if (f) f->layoutIfNeeded();
  }

  std::shared_ptr<CXRSubNameVC> picker() {
    auto nav = vc ? vc->navigationController() : nullptr;
    for (auto c : {std::static_pointer_cast<ui::ViewController>(vc), std::static_pointer_cast<ui::ViewController>(nav)})
      if (c)
        if (auto p = std::dynamic_pointer_cast<CXRSubNameVC>(c->presentedViewController())) return p;
    return nullptr;
  }
  bool typed(const std::weak_ptr<ui::TextField>& field, const std::string& text) {
    f->layoutIfNeeded();
    return type(field, text);
  }
  bool loginTyped(const std::string& name, const std::string& password) {
    return typed(f->loginName, name) && typed(f->loginPwd, password) && tapButton("登录");
  }
  bool accountSignUpTyped() {
    const std::string name = "newuser" + std::to_string(10 + ++signUps);
    // Someone has the name already: the server refuses the sign-up.
    if (std::exchange(nameTaken, false)) server.addAccount(UserCenterAccount{.name = name, .password = "taken1"});
    return typed(f->registerName, name) && typed(f->registerpwd, "pw1234") && automation::tap(f->selectBtn.lock()) &&
           tapButton("注册");
  }
  bool phoneSignUpTyped(bool rightCode) {
    const std::string phone = "139001390" + std::to_string(10 + ++signUps);
    if (!typed(f->registerName, phone)) return false;
    std::string code = "0000";
    if (rightCode) {
      if (!tapButton("获取验证码") || !until([&] { return !server.smsCode(phone).empty() && idle(); })) return false;
      code = server.smsCode(phone);
    }
    return typed(f->signCode, code) && typed(f->registerpwd, "pw5678") && automation::tap(f->selectBtn.lock()) &&
           tapButton("注册");
  }
  bool phaseBecomes(Phase phase) { return until([&] { return f->phase() == phase; }); }

  // A new window brought to `phase` by its real road.
  bool reach(Phase phase) {
    fresh();
    if (!f) return false;
    switch (phase) {
      case Phase::Form:
        break;
      case Phase::PhoneSignUp:
        if (!tapButton("注册账号")) return false;
        break;
      case Phase::AccountSignUp:
        if (!tapButton("注册账号") || !tapButton("账号注册")) return false;
        break;
      case Phase::LoggingIn:
        // The answer is read on the main thread only once the row lets it run.
        if (!loginTyped("player01", std::exchange(wrongPassword, false) ? "pw-bad9" : "pw-001")) return false;
        break;
      case Phase::RegisteringAccount:
      case Phase::RegisteredPause:
        if (!tapButton("注册账号") || !tapButton("账号注册") || !accountSignUpTyped()) return false;
        if (phase == Phase::RegisteredPause && !phaseBecomes(Phase::RegisteredPause)) return false;
        break;
      case Phase::RegisteringPhone:
        if (!tapButton("注册账号") || !phoneSignUpTyped(std::exchange(rightCode, false))) return false;
        break;
      case Phase::Pause:
      case Phase::Announcement:
      case Phase::Picker:
      case Phase::HandOff: {
        const bool realName = std::exchange(realNameAccount, false);
        if (!loginTyped(realName ? "newbie01" : "player01", realName ? "pw-new1" : "pw-001") ||
            !phaseBecomes(Phase::Pause))
          return false;
        if (phase == Phase::Pause) break;
        advance(ZQLoginView::kContinuationDelay);
        if (!until([&] { return *noticesAsked == 1; })) return false;
        if (phase == Phase::Announcement) break;
        *release = true;
        if (!until([&] { return picker() && idle() && picker()->tableView(); })) return false;
        advance(0.5);
        if (phase == Phase::Picker) break;
        if (!chooseRow()) return false;
        break;
      }
      case Phase::RealName:
        if (!loginTyped("newbie01", "pw-new1") || !phaseBecomes(Phase::Pause)) return false;
        advance(ZQLoginView::kContinuationDelay);
        if (!automation::frontAlert()) return false;
        break;      case Phase::Closed:
        // The hand-off's slide ends and the window closes behind its success.
        if (!reach(Phase::HandOff)) return false;
        advance(1);
        break;
    }
    return f->phase() == phase;
  }
  // Taps the first sub-account; the picker goes away before the form hears of it.
  bool chooseRow() {
    auto p = picker();
    if (!p || !until([&] { return automation::findViewWithText("大侠", p->view()) != nullptr; })) return false;
    ui::ViewRef row = automation::findViewWithText("大侠", p->view());
    while (row && !std::dynamic_pointer_cast<ui::TableViewCell>(row)) row = row->superview();
    if (!row || !automation::tap(row)) return false;
    advance(0.5);
    return true;
  }
  // Lets the answers out and the clock run on, so whatever an event left behind can show.
  // (A held announcement keeps the sessions busy: the wait for them is short.)
  void settle(double seconds = 2.5) {
    waitFor([] { return idle(); }, 2);
    for (double t = 0; t < seconds; t += 0.5) {
      advance(0.5);
      waitFor([] { return idle(); }, 2);
      app.pump();
    }
  }
  std::size_t asked(const std::string& path) const { return server.exchangesFor(path).size(); }
  std::string session(const char* which) {
    auto store = ShareVale::sharedInstance();
    auto value = std::string(which) == "user" ? store->userName() : store->sid();
    return value.isString() ? value.str() : std::string();
  }

  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
  // Announcement requests that reached the server (the log shows one only once it is answered).
  std::shared_ptr<std::atomic<int>> noticesAsked = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<ZQAlterLoginVC> vc;
  std::shared_ptr<ZQLoginView> f;
  int signUps = 0;
  bool nameTaken = false;  // the next account sign-up asks for a name that is taken
  bool wrongPassword = false;    // the next login to reach LoggingIn types a wrong password
  bool rightCode = false;        // the next phone sign-up types the SMS code the server sent
  bool realNameAccount = false;  // the next road through the pause logs in an account without a real name
};

// One row: the phase reached, the event given, the phase it leaves, and what must (not) follow.
struct Row {
  const char* name;
  Phase from;
  std::function<void()> event;
  Phase after;
  std::function<void()> then;
  std::optional<Phase> orAfter = std::nullopt;
  std::function<void()> before = nullptr;  // runs before the phase is reached
};

TEST_F(LoginPhaseTest, EachEventInEachPhaseDoesWhatTheTableSays) {
  auto handle = [&](Event event) { return [this, event] { f->handle(event); }; };
  // A tap beside the form: a field's keyboard goes (a field cannot take it under the picker).
  auto backdrop = [&] {
    auto field = f->loginName.lock();
    const bool editing = field && field->becomeFirstResponder();
    EXPECT_TRUE(editing || picker());
    vc->touchesBegan({}, nullptr);
    if (editing) {
      EXPECT_FALSE(field->isFirstResponder());
    }
  };
  auto logout = [&] { ZenqSDK::LoginOut(); };
  auto mainButton = [&] { f->gotoLoginAndQuickRegister(nullptr); };
  auto change = [&] { f->changeBtn(nullptr); };
  auto noLoginFollows = [&] {
    const std::size_t logins = asked("login/dologin");
    settle();
    EXPECT_EQ(asked("login/dologin"), logins);
    EXPECT_EQ(f->phase(), Phase::Form);
    EXPECT_TRUE(outcome->successes.empty());
  };
  auto nothingFollows = [&] {
    settle();
    EXPECT_EQ(*noticesAsked, 0);
    EXPECT_EQ(f->phase(), Phase::Form);
    EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u);
  };
  auto closeWindow = [&] { vc->goBackToPreviousWindow(); };
  // The closed window's run is over: its pause, its answers and its announcement never follow.
  auto nothingFollowsTheClose = [&] {
    EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u);
    settle();
    EXPECT_EQ(*noticesAsked, 0);
    EXPECT_EQ(f->phase(), Phase::Closed);
    EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u);
    EXPECT_TRUE(outcome->successes.empty());
  };
  auto goesOnToTheAnnouncement = [&] {
    advance(ZQLoginView::kContinuationDelay);
    EXPECT_TRUE(until([&] { return *noticesAsked == 1; }));
    EXPECT_EQ(f->phase(), Phase::Announcement);
  };
  const Row rows[] = {
      // The form and the two sign-ups move between each other and start a run.
      {"form, main button", Phase::Form,
       [&] {
         ASSERT_TRUE(typed(f->loginName, "player01") && typed(f->loginPwd, "pw-001"));
         mainButton();
       },
       Phase::LoggingIn, [&] { EXPECT_TRUE(until([&] { return asked("login/dologin") == 1; })); }},
      {"form, to phone sign-up", Phase::Form, [&] { f->regist(nullptr); }, Phase::PhoneSignUp, nullptr},
      {"form, to account sign-up", Phase::Form, [&] { f->accountRegister(nullptr); }, Phase::AccountSignUp, nullptr},
      {"form, backdrop", Phase::Form, backdrop, Phase::Form, nullptr},
      {"form, logout", Phase::Form, logout, Phase::Form, nullptr},
      {"form, a stray login answer", Phase::Form, handle(Event::LoginAnswered), Phase::Form,
       [&] { EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u); }},
      {"account sign-up, main button", Phase::AccountSignUp, [&] { ASSERT_TRUE(accountSignUpTyped()); },
       Phase::RegisteringAccount, [&] { EXPECT_TRUE(until([&] { return asked("login/register") == 1; })); }},
      {"account sign-up, to form", Phase::AccountSignUp, [&] { f->backLogin(nullptr); }, Phase::Form, nullptr},
      {"phone sign-up, to account sign-up", Phase::PhoneSignUp, [&] { f->accountRegister(nullptr); },
       Phase::AccountSignUp, nullptr},
      {"phone sign-up, to form", Phase::PhoneSignUp, [&] { f->backLogin(nullptr); }, Phase::Form, nullptr},
      {"account sign-up, to phone sign-up", Phase::AccountSignUp, [&] { f->regist(nullptr); }, Phase::PhoneSignUp,
       nullptr},
      // The form asked for again, by its button or from outside: the keyboard goes, what was typed
      // stays.
      {"form, to form", Phase::Form,
       [&] {
         ASSERT_TRUE(typed(f->loginName, "player01"));
         f->backLogin(nullptr);
       },
       Phase::Form,
       [&] {
         EXPECT_FALSE(f->loginName.lock()->isFirstResponder());
         EXPECT_EQ(f->loginName.lock()->text(), "player01");
       }},
      {"form, shown from outside", Phase::Form,
       [&] {
         ASSERT_TRUE(typed(f->loginName, "player01"));
         f->setUsingStyle(0);
       },
       Phase::Form, [&] { EXPECT_FALSE(f->loginName.lock()->isFirstResponder()); }},
      // A sign-up asked for again starts afresh: what was typed and the keyboard go.
      {"account sign-up, to account sign-up", Phase::AccountSignUp,
       [&] {
         ASSERT_TRUE(typed(f->registerName, "halfway"));
         f->accountRegister(nullptr);
       },
       Phase::AccountSignUp,
       [&] {
         EXPECT_FALSE(f->registerName.lock()->isFirstResponder());
         EXPECT_EQ(f->registerName.lock()->text(), "");
       }},
      {"phone sign-up, to phone sign-up", Phase::PhoneSignUp,
       [&] {
         ASSERT_TRUE(typed(f->registerName, "1390013"));
         f->regist(nullptr);
       },
       Phase::PhoneSignUp,
       [&] {
         EXPECT_FALSE(f->registerName.lock()->isFirstResponder());
         EXPECT_EQ(f->registerName.lock()->text(), "");
       }},
      {"phone sign-up, main button", Phase::PhoneSignUp, [&] { ASSERT_TRUE(phoneSignUpTyped(true)); },
       Phase::RegisteringPhone, [&] { EXPECT_TRUE(until([&] { return asked("login/phoneRegister") == 1; })); },
       Phase::RegisteredPause},
      {"account sign-up, backdrop", Phase::AccountSignUp, backdrop, Phase::AccountSignUp, nullptr},
      {"phone sign-up, backdrop", Phase::PhoneSignUp, backdrop, Phase::PhoneSignUp, nullptr},
      // Logging in: the answer decides, unless the run was dropped first.
      {"logging in, answered", Phase::LoggingIn, [&] { until([&] { return f->phase() != Phase::LoggingIn; }); },
       Phase::Pause,
       [&] {
         EXPECT_EQ(session("user"), "player01");
         EXPECT_TRUE(ZQLoginSession::current().loggedIn);
       }},
      // A refused login: the refusal shows, the window hears it and the form is back; no session.
      {"logging in, refused", Phase::LoggingIn, [&] { until([&] { return f->phase() != Phase::LoggingIn; }); },
       Phase::Form,
       [&] {
         ASSERT_EQ(outcome->failures.size(), 1u);
         EXPECT_EQ(toasts(f).size(), 1u);
         nothingFollows();
       },
       std::nullopt, [&] { wrongPassword = true; }},
      {"logging in, change", Phase::LoggingIn, change, Phase::Form, nothingFollows},
      {"logging in, logout", Phase::LoggingIn, logout, Phase::Form, nothingFollows},
      {"logging in, backdrop", Phase::LoggingIn, backdrop, Phase::LoggingIn,
       [&] { EXPECT_TRUE(phaseBecomes(Phase::Pause)); }},
      {"logging in, window closed", Phase::LoggingIn, closeWindow, Phase::Closed, nothingFollowsTheClose},
      {"logging in, main button again", Phase::LoggingIn, mainButton, Phase::LoggingIn,
       [&] {
         settle(0.5);
         EXPECT_EQ(asked("login/dologin"), 1u);
       }},
      // Registering: the same run check as a login; the pause before the new login can be dropped.
      {"registering, answered", Phase::RegisteringAccount,
       [&] { until([&] { return f->phase() != Phase::RegisteringAccount; }); }, Phase::RegisteredPause,
       [&] { EXPECT_EQ(toasts(f), std::vector<std::string>{"注册成功"}); }},
      {"registering, logout, late answer", Phase::RegisteringAccount, logout, Phase::Form,
       [&] {
         noLoginFollows();
         EXPECT_TRUE(toasts(f).empty());
       }},
      {"registering, refused", Phase::RegisteringAccount,
       [&] { until([&] { return f->phase() != Phase::RegisteringAccount; }); }, Phase::AccountSignUp,
       [&] {
         ASSERT_EQ(outcome->failures.size(), 1u);
         EXPECT_EQ(outcome->failures[0].code, "-8");
         EXPECT_EQ(toasts(f), std::vector<std::string>{"账号已存在"});
       },
       std::nullopt, [&] { nameTaken = true; }},
      {"registering by phone, logout", Phase::RegisteringPhone, logout, Phase::Form,
       [&] {
         noLoginFollows();
         EXPECT_TRUE(outcome->failures.empty());
       }},
      {"registering by phone, refused", Phase::RegisteringPhone,
       [&] { until([&] { return f->phase() != Phase::RegisteringPhone; }); }, Phase::PhoneSignUp,
       [&] {
         ASSERT_EQ(outcome->failures.size(), 1u);
         EXPECT_EQ(outcome->failures[0].code, "-8");
       }},
      {"registering by phone, answered", Phase::RegisteringPhone,
       [&] { until([&] { return f->phase() != Phase::RegisteringPhone; }); }, Phase::RegisteredPause,
       [&] {
         ASSERT_FALSE(toasts(f).empty());
         EXPECT_EQ(toasts(f).back(), "注册成功");
         EXPECT_TRUE(outcome->failures.empty());
       },
       std::nullopt, [&] { rightCode = true; }},
      // A tap beside the form while a sign-up is out lets its answer decide.
      {"registering, backdrop", Phase::RegisteringAccount, backdrop, Phase::RegisteringAccount,
       [&] { EXPECT_TRUE(phaseBecomes(Phase::RegisteredPause)); }},
      {"registering by phone, backdrop", Phase::RegisteringPhone, backdrop, Phase::RegisteringPhone,
       [&] { EXPECT_TRUE(phaseBecomes(Phase::PhoneSignUp)); }},
      // (The login's answer may be read in the same turn: the pause after it is as good.)
      {"registered, the pause ends", Phase::RegisteredPause, [&] { advance(ZQLoginView::kRegistrationLoginDelay); },
       Phase::LoggingIn, [&] { EXPECT_TRUE(until([&] { return asked("login/dologin") == 1; })); }, Phase::Pause},
      {"registered, logout", Phase::RegisteredPause, logout, Phase::Form, noLoginFollows},
      {"registered, backdrop", Phase::RegisteredPause, backdrop, Phase::RegisteredPause,
       [&] {
         advance(ZQLoginView::kRegistrationLoginDelay);
         EXPECT_TRUE(until([&] { return asked("login/dologin") == 1; }));
       }},
      // The pause: only the change button and a logout stop it.
      {"pause, it ends", Phase::Pause, [&] { advance(ZQLoginView::kContinuationDelay); }, Phase::Announcement, nullptr},
      {"pause, backdrop", Phase::Pause, backdrop, Phase::Pause, goesOnToTheAnnouncement},
      // The change button gives the run up, and with it the session its login answer began.
      {"pause, change", Phase::Pause, change, Phase::Form,
       [&] {
         EXPECT_FALSE(ZQLoginSession::current().loggedIn);
         EXPECT_EQ(session("sid"), "");
         nothingFollows();
       }},
      {"pause, logout", Phase::Pause, logout, Phase::Form, nothingFollows},
      {"pause, window closed", Phase::Pause, closeWindow, Phase::Closed, nothingFollowsTheClose},
      // An account without a real name: the pause ends in the real-name notice, not the announcement.
      {"pause, it ends for the real name", Phase::Pause, [&] { advance(ZQLoginView::kContinuationDelay); },
       Phase::RealName,
       [&] {
         EXPECT_TRUE(automation::frontAlert());
         settle(0.5);
         EXPECT_EQ(*noticesAsked, 0);
       },
       std::nullopt, [&] { realNameAccount = true; }},
      {"pause, switch", Phase::Pause, handle(Event::Switch), Phase::Pause, goesOnToTheAnnouncement},
      {"pause, cover", Phase::Pause, handle(Event::Cover), Phase::Pause, goesOnToTheAnnouncement},
      // The steps after the pause.
      {"real name, not now", Phase::RealName,
       [&] {
         ASSERT_TRUE(automation::pressAlertButton("确定"));
         advance(0.5);
         ASSERT_TRUE(tapButton("暂不认证"));
       },
       Phase::Announcement, nullptr},
      {"real name, logout", Phase::RealName, logout, Phase::Form,
       [&] {
         settle(0.5);
         EXPECT_FALSE(automation::frontAlert());
         EXPECT_EQ(f->viewWithTag(ZQLoginView::kRealNameViewTag), nullptr);
       }},
      {"real name, backdrop", Phase::RealName, backdrop, Phase::RealName,
       [&] { EXPECT_TRUE(automation::frontAlert()); }},
      {"announcement, answered", Phase::Announcement,
       [&] {
         *release = true;
         until([&] { return f->phase() != Phase::Announcement; });
       },
       Phase::Picker, [&] { EXPECT_TRUE(until([&] { return picker() != nullptr; })); }},
      {"announcement, logout", Phase::Announcement, logout, Phase::Form,
       [&] {
         *release = true;
         settle(1);
         EXPECT_EQ(picker(), nullptr);
         EXPECT_EQ(f->phase(), Phase::Form);
       }},
      {"announcement, backdrop", Phase::Announcement, backdrop, Phase::Announcement, nullptr},
      {"picker, a row", Phase::Picker, [&] { ASSERT_TRUE(chooseRow()); }, Phase::HandOff,
       [&] {
         advance(1);
         EXPECT_EQ(outcome->successes.size(), 1u);
       }},
      // The picker's logout ends the session there: no user and no sid are left.
      {"picker, its logout", Phase::Picker,
       [&] {
         ASSERT_TRUE(tapButton("退出登录"));
         advance(1);
       },
       Phase::Form,
       [&] {
         EXPECT_EQ(picker(), nullptr);
         EXPECT_FALSE(ZQLoginSession::current().loggedIn);
         EXPECT_EQ(ZQLoginSession::current().userName, "");
         EXPECT_EQ(session("sid"), "");
         EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 0);
         EXPECT_TRUE(outcome->successes.empty());
       }},
      {"picker, logout", Phase::Picker, logout, Phase::Form,
       [&] {
         advance(1);
         EXPECT_EQ(picker(), nullptr);
         EXPECT_FALSE(f->isHidden());
         EXPECT_TRUE(outcome->successes.empty());
       }},
      {"picker, backdrop", Phase::Picker, backdrop, Phase::Picker, nullptr},
      // Handed off: the success goes out only while its session lasts; a logout during the slide
      // gives the run up, and no ball shows for nobody.
      {"handed off, logout", Phase::HandOff, logout, Phase::Form,
       [&] {
         advance(1);
         EXPECT_TRUE(outcome->successes.empty());
         EXPECT_FALSE(ZQFloatingBallOwner::shared().ballShows());
         EXPECT_TRUE(ZQAlterLoginVC::openLoginVC());
       }},
      // The success closes the window; the session stays the game's.
      {"handed off, the slide ends", Phase::HandOff, [&] { advance(1); }, Phase::Closed,
       [&] {
         EXPECT_EQ(outcome->successes.size(), 1u);
         EXPECT_TRUE(ZQLoginSession::current().loggedIn);
         f->handle(Event::Logout);
         EXPECT_EQ(f->phase(), Phase::Closed);
         EXPECT_TRUE(ZQLoginSession::current().loggedIn);
       }},
      {"handed off, backdrop", Phase::HandOff, backdrop, Phase::HandOff,
       [&] {
         advance(1);
         EXPECT_EQ(outcome->successes.size(), 1u);
       }},
      {"handed off, a second row", Phase::HandOff, handle(Event::SubAccountChosen), Phase::HandOff,
       [&] {
         advance(1);
         EXPECT_EQ(outcome->successes.size(), 1u);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.before) row.before();
    ASSERT_TRUE(reach(row.from)) << "could not reach " << ZQLoginPhase::nameOf(row.from) << ", at "
                                 << (f ? ZQLoginPhase::nameOf(f->phase()) : "(no window)");
    row.event();
    if (!(row.orAfter && f->phase() == *row.orAfter)) {
      EXPECT_EQ(std::string(ZQLoginPhase::nameOf(f->phase())), ZQLoginPhase::nameOf(row.after));
    }
    if (row.then) row.then();
  }
}

// The two events every phase acts on, each in every phase it reaches by its real road: the window
// closing stops the run where it is and leaves a session it began to the game; a form shown from
// outside gives the run up, with the session it began, unless its success is already on its way.
TEST_F(LoginPhaseTest, ClosingTheWindowOrShowingTheFormActsInEveryPhase) {
  const Phase phases[] = {Phase::Form,          Phase::AccountSignUp, Phase::PhoneSignUp,     Phase::LoggingIn,
                          Phase::RegisteringAccount, Phase::RegisteringPhone, Phase::RegisteredPause, Phase::Pause,
                          Phase::RealName,      Phase::Announcement,  Phase::Picker,          Phase::HandOff};
  for (const bool close : {true, false}) {
    for (const Phase phase : phases) {
      SCOPED_TRACE(std::string(close ? "window closed in " : "form shown in ") + ZQLoginPhase::nameOf(phase));
      ASSERT_TRUE(reach(phase)) << "could not reach " << ZQLoginPhase::nameOf(phase);
      const ZQLoginTie before = ZQLoginSession::loggedInNow();
      const int noticesBefore = *noticesAsked;
      const bool runBeganTheSession = phase == Phase::Pause || phase == Phase::RealName ||
                                      phase == Phase::Announcement || phase == Phase::Picker;
      if (close) {
        vc->goBackToPreviousWindow();
      } else {
        f->setUsingStyle(0);
      }
      if (close) {
        EXPECT_EQ(std::string(ZQLoginPhase::nameOf(f->phase())), "Closed");
        EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u);
      } else {
        EXPECT_EQ(std::string(ZQLoginPhase::nameOf(f->phase())), phase == Phase::HandOff ? "HandOff" : "Form");
      }
      *release = true;
      settle();
      // Nothing of the run comes after it: no announcement asked, no success but a handed-off one.
      if (phase != Phase::Announcement) {
        EXPECT_EQ(*noticesAsked, noticesBefore);
      }
      if (phase != Phase::HandOff) {
        EXPECT_TRUE(outcome->successes.empty());
        EXPECT_EQ(std::string(ZQLoginPhase::nameOf(f->phase())), close ? "Closed" : "Form");
      }
      // The session the run began: the game's after a close, gone with a run given up.
      if (runBeganTheSession) {
        EXPECT_EQ(before.lasts(), close);
      }
      while (automation::frontAlert()) automation::pressAlertButtonAtIndex(0);
      ZQLoginSession::end(ZQLoginSession::loggedInNow(), "next row");
    }
  }
}

// A window closed in the pause after the login answer takes the pause's continuation with it:
// the announcement is never asked for, behind a window that has gone or in the next one.
TEST_F(LoginPhaseTest, AWindowClosedInThePauseGoesNoFurther) {
  ASSERT_TRUE(reach(Phase::Pause));
  *release = true;
  vc->goBackToPreviousWindow();
  EXPECT_EQ(ui::pendingPerformRequests(f.get()), 0u);
  settle();
  EXPECT_EQ(f->phase(), Phase::Closed);
  EXPECT_EQ(*noticesAsked, 0);
  EXPECT_EQ(asked("Sdkmsg/indexios"), 0u);
}

}  // namespace
