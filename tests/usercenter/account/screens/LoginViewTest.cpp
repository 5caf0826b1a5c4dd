// The login form's states and input: the layout each state sets (and what a person can reach in
// it), the checks with their exact toasts, the SMS code request and its countdown, the saved
// accounts drop-down and the small buttons, all driven through the login window as a person would.
#include <gtest/gtest.h>

#include "usercenter/account/LoginScreenFixture.h"
#include "platform/ui/ImageView.h"
#include "usercenter/account/screens/AccountTableView.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/ZQProgressDP.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Each case starts with the login window open and its form held in f; SetUp asserts both, so no
// case runs against a missing form.
class LoginViewTest : public uctest::LoginScreenTest {
 protected:
  void SetUp() override {
    LoginScreenTest::SetUp();
    ASSERT_TRUE(open());
    f = form();
    ASSERT_TRUE(f);
  }
  // Lets every toast fade out (2.3 s) so the next case starts with none.
  void clearToasts() { advance(3); }
  // Reads the normal-state title through the weak pointer; an expired button or a missing title
  // both give "", so a comparison fails instead of crashing.
  std::string title(const std::weak_ptr<JKCountDownButton>& button) {
    auto b = button.lock();
    return b ? b->titleForState(ui::ControlStateNormal).value_or("") : "";
  }
  // Lays the form out and answers whether a touch at the centre of the view showing the text
  // would reach it (nothing is delivered).
  bool reachable(const std::string& text) {
    f->layoutIfNeeded();
    auto view = automation::findViewWithText(text, f);
    if (!view || !view->window()) return false;
    // Converts the view's centre to window coordinates (a nullptr target means the window) and
    // hit-tests there. The answer is true only when the hit view is the found view or lies inside
    // it, so a control covered by another view, or not hit at all, counts as beyond reach.
    cg::Point centre = view->convertPointToView({view->bounds().midX(), view->bounds().midY()}, nullptr);
    auto hit = view->window()->hitTest(centre, nullptr);
    return hit && hit->isDescendantOfView(view);
  }
  std::shared_ptr<ZQLoginView> f;
};

TEST_F(LoginViewTest, EachStateSetsItsLayoutAndTexts) {
  // loginViewH, registerH, signCodeH, distace, accountViewH, iphoneViewH, welcomeTitleH, progressH, changeBtnH
  EXPECT_EQ(f->UsingStyle(), 0);
  // State 0 in the order of the comment above: login panel 310, distace 50, account row 30,
  // everything else collapsed to 0.
  const std::vector<double> login = {310, 0, 0, 50, 30, 0, 0, 0, 0};
  EXPECT_EQ(heights(f), login);
  EXPECT_EQ(f->loginName.lock()->placeholder(), "请输入账号");
  EXPECT_EQ(f->loginPwd.lock()->placeholder(), "请输入密码");
  EXPECT_TRUE(f->loginPwd.lock()->isSecureTextEntry());

  f->setUsingStyle(2);
  // State 2 opens the register panel (310) and the code row (45) and shrinks distace from 50 to
  // 20.
  EXPECT_EQ(heights(f), (std::vector<double>{0, 310, 45, 20, 0, 30, 0, 0, 0}));
  EXPECT_EQ(f->state.lock()->text(), "手机注册");
  EXPECT_EQ(f->registerName.lock()->placeholder(), "请输入手机号码");
  EXPECT_EQ(f->registerName.lock()->keyboardType(), ui::KeyboardType::NumberPad);
  EXPECT_EQ(f->signCode.lock()->keyboardType(), ui::KeyboardType::NumberPad);
  EXPECT_TRUE(f->registerNameIconView.lock()->image());

  // Text is typed before switching to state 1 so that the switch can be seen emptying both
  // register fields.
  type(f->registerName, "13800138000");
  type(f->registerpwd, "secret1");
  f->setUsingStyle(1);
  EXPECT_EQ(heights(f), (std::vector<double>{0, 310, 0, 50, 30, 0, 0, 0, 0}));
  EXPECT_EQ(f->state.lock()->text(), "账号注册");
  EXPECT_EQ(f->registerName.lock()->placeholder(), "6-12位字母或数字");
  EXPECT_EQ(f->registerName.lock()->keyboardType(), ui::KeyboardType::Default);
  EXPECT_EQ(f->registerName.lock()->text(), "");  // emptied
  EXPECT_EQ(f->registerpwd.lock()->text(), "");

  // The logging-in state: panels closed, the welcome line and the dots titled "正在登陆".
  f->setCurrentUserName("player01");
  enterStyle(3);
  // Busy state 3 closes all three panels and opens the welcome line (30), the progress area (85)
  // and the change-account button (40).
  EXPECT_EQ(heights(f), (std::vector<double>{0, 0, 0, 50, 30, 0, 30, 85, 40}));
  EXPECT_EQ(f->tishiTitle.lock()->text(), "player01, 欢迎回来");
  auto dots = f->dp();
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->superview(), f->progressView.lock());
  // The ring fills the 144 by 85 progress view from its origin.
  EXPECT_EQ(dots->frame(), (cg::Rect{{0, 0}, {144, 85}}));
  ASSERT_TRUE(dots->label());
  EXPECT_EQ(dots->label()->text(), "正在登陆...");

  enterStyle(4);
  // State 4 differs from state 3 only by a collapsed change button (0) and an empty welcome line.
  EXPECT_EQ(heights(f), (std::vector<double>{0, 0, 0, 50, 30, 0, 30, 85, 0}));
  EXPECT_EQ(f->tishiTitle.lock()->text(), "");
  ASSERT_TRUE(f->dp());
  EXPECT_NE(f->dp(), dots);  // a fresh ring per busy state
  EXPECT_EQ(f->dp()->label()->text(), "正在注册...");

  // Back to a form state: the dots go away.
  f->setUsingStyle(0);
  EXPECT_EQ(f->dp(), nullptr);
  EXPECT_EQ(heights(f), login);

  // An unknown style changes nothing: the style is always the phase's.
  f->setUsingStyle(7);
  EXPECT_EQ(f->UsingStyle(), 0);
  EXPECT_EQ(heights(f), login);
}

TEST_F(LoginViewTest, OnlyTheControlsOfTheStateAreWithinReach) {
  struct Case {
    long style;
    std::vector<std::string> within, beyond;
  } cases[] = {
      {0, {"请输入账号", "登录", "注册账号", "忘记密码"}, {"注册", "获取验证码", "切换账号", "返回登录"}},
      {1, {"注册", "返回登录", "手机注册", "6-12位字母或数字"}, {"登录", "获取验证码", "账号注册"}},
      {2, {"注册", "返回登录", "账号注册", "获取验证码", "请输入验证码"}, {"登录", "手机注册"}},
      {3, {"切换账号"}, {"登录", "注册", "返回登录"}},
  };
  // Texts are button titles or field placeholders. For example, in state 3 only "切换账号" may be hit,
  // while the login and register buttons must be covered or collapsed.
  for (auto& c : cases) {
    SCOPED_TRACE(c.style);
    enterStyle(c.style);
    for (auto& text : c.within) EXPECT_TRUE(reachable(text)) << text;
    for (auto& text : c.beyond) EXPECT_FALSE(reachable(text)) << text;
  }
  f->setUsingStyle(0);
  advance(1);
}

TEST_F(LoginViewTest, StateButtonsMoveBetweenTheStates) {
  struct Step {
    const char* tap;
    long to;
  } steps[] = {{"注册账号", 2}, {"账号注册", 1}, {"手机注册", 2}, {"返回登录", 0}};
  // The layout is redone before each tap because the previous tap changed the panel heights, so
  // the tap lands where the new layout puts the button.
  for (auto& s : steps) {
    f->layoutIfNeeded();
    ASSERT_TRUE(tapButton(s.tap)) << s.tap;
    EXPECT_EQ(f->UsingStyle(), s.to) << s.tap;
  }
  advance(1);
}

TEST_F(LoginViewTest, ChecksShowTheFirstFailingMessageAsAToast) {
  struct Case {
    long style;
    const char *name, *password, *registerName, *registerPassword, *code;
    bool agreed;
    const char* toast;  // nullptr: the input passes
  } cases[] = {
      {0, "", "", "", "", "", false, "密码不能为空"},
      {0, "player01", "", "", "", "", false, "密码不能为空"},
      {0, "", "pw", "", "", "", false, "用户名不能为空"},
      {0, "p", "pw", "", "", "", false, nullptr},
      {1, "", "", "abc", "12345", "", true, "密码不少于6位"},
      {1, "", "", "abc", "123456", "", true, "用户名不少于6位"},
      {1, "", "", "abcdef", "123456", "", false, "请确认协议"},
      {1, "", "", "用户名六个字", "123456", "", true, nullptr},  // UTF-16 units, no kind of character test
      {2, "", "", "13800138000", "123456", "", true, "验证码不能为空"},
      {2, "", "", "1380013800", "123456", "1234", true, "手机号码位数不对"},
      {2, "", "", "138001380001", "123456", "1234", true, "手机号码位数不对"},
      {2, "", "", "13800138000", "12345", "", false, "密码不少于6位"},
      {2, "", "", "13800138000", "123456", "1234", false, "请确认协议"},
      {2, "", "", "13800138000", "123456", "1234", true, nullptr},
      {3, "", "", "", "", "", false, nullptr},
      {4, "", "", "", "", "", false, nullptr},
  };
  // Every field and the agreement box are set directly, then check() must pass exactly when no
  // toast is expected and show one toast, the first failure. The table fixes the order: state 0
  // tests the password before the name; state 1 tests the password length, then the name length,
  // then the agreement; in state 2 a short password is reported even with the code empty, and the
  // agreement comes last. A phone number must have exactly 11 digits, so 10 or 12 fail.
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.style << " " << (c.toast ? c.toast : "passes"));
    enterStyle(c.style);
    f->loginName.lock()->setText(c.name);
    f->loginPwd.lock()->setText(c.password);
    f->registerName.lock()->setText(c.registerName);
    f->registerpwd.lock()->setText(c.registerPassword);
    f->signCode.lock()->setText(c.code);
    f->selectBtn.lock()->setSelected(c.agreed);
    EXPECT_EQ(f->check(), c.toast == nullptr);
    EXPECT_EQ(toasts(f), c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
    EXPECT_EQ(f->UsingStyle(), c.style);  // input problems never change the state
    // Three seconds outlasts the 2.3 s fade, so the emptiness check below holds before the next
    // case.
    clearToasts();
    EXPECT_TRUE(toasts(f).empty());
  }
  f->setUsingStyle(0);
}

TEST_F(LoginViewTest, EmptyLoginShowsOnlyThePasswordMessageAndSendsNothing) {
  f->layoutIfNeeded();
  ASSERT_TRUE(tapButton("登录"));
  EXPECT_EQ(toasts(f), std::vector<std::string>{"密码不能为空"});
  EXPECT_EQ(f->UsingStyle(), 0);
  // After pumping, no "login/dologin" exchange may exist and no failure may be recorded, so the
  // check stopped the request before it was built.
  app.pump();
  EXPECT_TRUE(server.exchangesFor("login/dologin").empty());
  EXPECT_TRUE(outcome->failures.empty());
}

TEST_F(LoginViewTest, TheCodeButtonCountsThirtySecondsDown) {
  f->setUsingStyle(2);
  f->layoutIfNeeded();
  auto button = f->sendCodeBtn.lock();
  ASSERT_TRUE(button);
  EXPECT_EQ(title(f->sendCodeBtn), "获取验证码");

  // A number of the wrong length: a toast, nothing sent.
  ASSERT_TRUE(type(f->registerName, "138001380001"));
  ASSERT_TRUE(automation::tap(button));
  EXPECT_EQ(toasts(f), std::vector<std::string>{"请填写正确的手机号"});
  app.pump();
  EXPECT_TRUE(server.exchangesFor("login/yzm").empty());
  clearToasts();

  f->registerName.lock()->setText("13800138000");
  ASSERT_TRUE(automation::tap(button));
  // The button turning disabled marks the request as sent. The server then sees the number in
  // field "b".
  ASSERT_TRUE(until([&] { return !button->isEnabled(); }));
  EXPECT_EQ(server.lastExchange("login/yzm").text("b"), "13800138000");
  EXPECT_EQ(toasts(f), std::vector<std::string>{"验证码已发送"});
  EXPECT_EQ(title(f->sendCodeBtn), "剩余30秒");
  // The title shows 30 right after sending and drops by one each second; after 29 ticks it shows
  // 1, still disabled.
  for (int left = 29; left >= 1; --left) {
    advance(1);
    ASSERT_EQ(title(f->sendCodeBtn), ns::format("剩余%d秒", left));
    ASSERT_FALSE(button->isEnabled());
  }
  // The 30th second stops the countdown: the retry title, and the button is enabled again.
  advance(1);
  EXPECT_EQ(title(f->sendCodeBtn), "重新获取");
  EXPECT_TRUE(button->isEnabled());
  advance(5);
  EXPECT_EQ(title(f->sendCodeBtn), "重新获取");  // stays stopped

  // A state change during a countdown ends it at once.
  ASSERT_TRUE(automation::tap(button));
  ASSERT_TRUE(until([&] { return !button->isEnabled(); }));
  // Five ticks from 30 leave 25, proving a countdown is running when the state changes.
  for (int i = 0; i < 5; ++i) advance(1);
  EXPECT_EQ(title(f->sendCodeBtn), "剩余25秒");
  f->layoutIfNeeded();
  ASSERT_TRUE(tapButton("账号注册"));
  EXPECT_EQ(f->UsingStyle(), 1);
  EXPECT_EQ(title(f->sendCodeBtn), "重新获取");
  EXPECT_TRUE(button->isEnabled());
  // Two more seconds leave the title untouched, so the switch stopped the timer rather than only
  // relabelling the button.
  advance(2);
  EXPECT_EQ(title(f->sendCodeBtn), "重新获取");
}

TEST_F(LoginViewTest, AFailedCodeRequestReenablesTheButton) {
  // Any "login/yzm" request gets z = "0" with a message in d; the screen is expected to toast d's
  // text as it stands.
  server.setScript("login/yzm", [](const UserCenterExchange&) {
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"d", "发送太频繁"}});
  });
  f->setUsingStyle(2);
  f->layoutIfNeeded();
  auto button = f->sendCodeBtn.lock();
  f->registerName.lock()->setText("13800138000");
  // The actions are sent directly below, past the enabled check, so an enabled button afterwards
  // can only come from the failure path.
  button->setEnabled(false);  // as a person cannot see: the failure enables it again
  button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  ASSERT_TRUE(until([&] { return !toasts(f).empty(); }));
  EXPECT_EQ(toasts(f), std::vector<std::string>{"发送太频繁"});
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(title(f->sendCodeBtn), "获取验证码");
}

TEST_F(LoginViewTest, TheSavedAccountsListFillsBothFields) {
  auto store = ShareVale::sharedInstance();
  // Saved oldest to newest, each with the password "<name>-pw".
  for (const char* name : {"alice01", "bobby02", "carol03", "david04"}) store->saveAccount(name, ns::format("%@-pw", std::string(name)));
  f->layoutIfNeeded();
  auto arrow = f->accuntChange.lock();
  ASSERT_TRUE(automation::tap(arrow));
  EXPECT_TRUE(arrow->isSelected());
  auto list = f->tableView();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->superview(), f);
  // Half a second lets the list reach its final frame below the account row.
  advance(0.5);
  EXPECT_EQ(list->frame(), (cg::Rect{{18, 116}, {264, 125}}));
  EXPECT_TRUE(list->backgroundColor()->isEqual(*ui::Color::colorWithRed(240.0 / 255, 240.0 / 255, 240.0 / 255, 1)));
  // Four accounts saved but three rows: the list holds the three newest, newest first (david04,
  // carol03, bobby02).
  ASSERT_EQ(list->numberOfRowsInSection(0), 3);

  // The second row: the second newest account.
  auto cell = list->cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text(), "carol03");
  // Choosing a row fills both fields, deselects the arrow and removes the list from the form.
  ASSERT_TRUE(automation::tap(cell));
  EXPECT_EQ(f->loginName.lock()->text(), "carol03");
  EXPECT_EQ(f->loginPwd.lock()->text(), "carol03-pw");
  EXPECT_FALSE(arrow->isSelected());
  EXPECT_EQ(list->superview(), nullptr);
  list.reset();

  // Opened and closed again by the arrow: nothing chosen.
  ASSERT_TRUE(automation::tap(arrow));
  list = f->tableView();
  ASSERT_TRUE(list);
  // A second tap on the arrow closes the list without choosing, so the fields keep the earlier
  // choice.
  ASSERT_TRUE(automation::tap(arrow));
  EXPECT_FALSE(arrow->isSelected());
  EXPECT_EQ(list->superview(), nullptr);
  EXPECT_EQ(f->loginName.lock()->text(), "carol03");
}

TEST_F(LoginViewTest, SmallButtonsToggleTheirFlags) {
  f->layoutIfNeeded();
  auto eye = f->showOrHiddenBtn.lock();
  auto password = f->loginPwd.lock();
  ASSERT_TRUE(automation::tap(eye));
  // The password field starts secure (checked in the first case), so the first press shows plain
  // text and selects the eye.
  EXPECT_FALSE(password->isSecureTextEntry());  // the first press reveals
  EXPECT_TRUE(eye->isSelected());
  ASSERT_TRUE(automation::tap(eye));
  EXPECT_TRUE(password->isSecureTextEntry());
  EXPECT_FALSE(eye->isSelected());

  f->setUsingStyle(1);
  f->layoutIfNeeded();
  auto box = f->selectBtn.lock();
  // The agreement box starts unchecked in state 1, and each tap flips it.
  EXPECT_FALSE(box->isSelected());
  ASSERT_TRUE(automation::tap(box));
  EXPECT_TRUE(box->isSelected());
  ASSERT_TRUE(automation::tap(box));
  EXPECT_FALSE(box->isSelected());
}

TEST_F(LoginViewTest, ReturnMovesTheFocusOnByState) {
  struct Case {
    long style;
    std::weak_ptr<ui::TextField> ZQLoginView::*from;
    std::weak_ptr<ui::TextField> ZQLoginView::*to;  // nullptr: the focus goes nowhere
  } cases[] = {
      {0, &ZQLoginView::loginName, &ZQLoginView::loginPwd},
      {0, &ZQLoginView::loginPwd, nullptr},
      {1, &ZQLoginView::registerName, &ZQLoginView::registerpwd},
      {2, &ZQLoginView::registerName, &ZQLoginView::signCode},
      {2, &ZQLoginView::signCode, &ZQLoginView::registerpwd},
      {2, &ZQLoginView::registerpwd, nullptr},
  };
  // Typing "x\n" sends a return from the field. The field must give up focus and the next field of
  // the state take it; a nullptr target means the last field of its state, after which no field
  // holds focus.
  for (auto& c : cases) {
    enterStyle(c.style);
    f->layoutIfNeeded();
    auto from = (f.get()->*c.from).lock();
    ASSERT_TRUE(automation::typeText(from, "x\n"));
    EXPECT_FALSE(from->isFirstResponder());
    if (c.to) {
      EXPECT_TRUE((f.get()->*c.to).lock()->isFirstResponder());
    } else {
      EXPECT_FALSE(f->loginName.lock()->isFirstResponder() || f->loginPwd.lock()->isFirstResponder() ||
                   f->registerName.lock()->isFirstResponder() || f->registerpwd.lock()->isFirstResponder() ||
                   f->signCode.lock()->isFirstResponder());
    }
    // Ends all editing so no focus carries into the next case.
    f->endEditing(true);
  }
  // Registration in state 0 moves nowhere either.
  f->setUsingStyle(0);
  // The delegate is called directly because the register fields cannot be reached in state 0; the
  // call still moves no focus.
  f->textFieldShouldReturn(f->registerName.lock());
  EXPECT_FALSE(f->signCode.lock()->isFirstResponder() || f->registerpwd.lock()->isFirstResponder());
}

}  // namespace
