// The real-name form driven as a player would (typing, tapping) against the loopback user-center
// server: its layout for answers that must or need not be verified, refusing, a successful check
// reported a second later on the manual clock with the updated answer, and refusals shown as
// toasts in the form.
#include "usercenter/account/screens/CXRRealNameView.h"

#include <gtest/gtest.h>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "usercenter/account/SdkBundle.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/screens/CXRRealNameDelegate.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

// Records what the form reports, with the answer's values as they were at the call.
class RealNameListener : public objc::Object {
 public:
  OBJC_CLASS(RealNameListener)
  struct Call {
    std::shared_ptr<CXRRealNameView> form;
    std::shared_ptr<LoginResult> response;
    // rzStatus, isMustRZ and lmitTime are copied at the call, so later changes to the shared
    // answer cannot alter what the test reads. The response pointer still points at the live
    // object.
    ns::Value rzStatus;
    bool isMustRZ = false;
    ns::Value lmitTime;
  };
  // Receives the form's report through the response selector registered below. A null response is
  // recorded as nil values and false rather than dereferenced.
  void CXRRealNameViewResponse(const std::shared_ptr<CXRRealNameView>& form, const std::shared_ptr<LoginResult>& response) {
    calls.push_back({form, response, response ? response->rzStatus : ns::Value(), response && response->isMustRZ,
                     response ? response->lmitTime : ns::Value()});
  }
  std::vector<Call> calls;
};

// A delegate that does not take the form's report.
class DeafListener : public objc::Object {
 public:
  OBJC_CLASS(DeafListener)
};

// Both listeners register under NSObject. DeafListener registers no methods, so it answers to no
// selector of the form's delegate protocol.
OBJC_REGISTER(RealNameListener, NSObject) {}
OBJC_REGISTER(DeafListener, NSObject) {}
// Binds the delegate protocol's response selector to the member function. This is the only method
// RealNameListener exposes to the runtime.
UI_METHODS(RealNameListener) { methods.add(CXRRealNameDelegate::kResponseSelector, &RealNameListener::CXRRealNameViewResponse); }

// A login answer as the login form hands it over.
std::shared_ptr<LoginResult> loginAnswer(bool mustVerify) {
  // Built from the same short keys the server sends. "frz" carries the must-verify flag that the
  // tests expect as isMustRZ, and "rz" starts at "1".
  auto answer = LoginResult::responseWithDic(ns::Dictionary{
      {"z", "1"}, {"b", "player01"}, {"rz", "1"}, {"frz", mustVerify ? "1" : "0"}, {"nrz", "1"}});
  return answer;
}

class CXRRealNameViewTest : public uctest::UserCenterScreenTest {
 protected:
  // The server account has rz "1" and a limit value that the check's answer is expected to bring
  // back. isRz is set to "0" so that any later change is seen to come from the form.
  void SetUp() override {
    UserCenterScreenTest::SetUp();
    server.addAccount(uctest::UserCenterAccount{.name = "player01", .password = "pw-001", .rz = "1", .lmit = "1767225600000"});
    ZQLoginSession::begin("player01", "sid");
    ShareVale::sharedInstance()->setIsRz("0");
  }

  // The form on screen with the answer and the listener, as the login form adds it.
  std::shared_ptr<CXRRealNameView> showForm(std::shared_ptr<LoginResult> answer, const std::shared_ptr<objc::Object>& listener) {
    // The form is built for the session begun in SetUp. If it fails to load, showForm returns
    // null, which every test asserts against.
    auto form = CXRRealNameView::realNameView(ZQLoginSession::loggedInNow());
    if (!form) return nullptr;
    form->setTag(1000);
    form->setReponse(std::move(answer));
    form->setDelegate(listener);
    window->rootViewController()->view()->addSubview(form);
    // Runs queued work so the form has laid itself out for the answer before the caller inspects
    // frames and buttons.
    app.pump();
    return form;
  }

  // Types both fields and taps verify; true once the server has read the check.
  bool verify(const std::shared_ptr<CXRRealNameView>& form, const std::string& name, const std::string& number) {
    // An empty string skips typing, so a case can send an empty field. The count taken before the
    // tap lets the wait tell this check's exchange from any earlier one.
    if (!name.empty() && !automation::typeText(form->realNameF(), name)) return false;
    if (!number.empty() && !automation::typeText(form->userNumberF(), number)) return false;
    std::size_t before = server.exchangesFor("login/idcheck").size();
    if (!automation::tap(form->btn())) return false;
    return waitFor([&] { return server.exchangesFor("login/idcheck").size() > before; });
  }

  // Waits until the form shows the toast text.
  bool toastInForm(const std::shared_ptr<CXRRealNameView>& form, const std::string& text) {
    // Searches only the form's subtree, so a toast shown elsewhere on screen would not count.
    return waitFor([&] { return automation::findViewWithText(text, form) != nullptr; });
  }

};

TEST_F(CXRRealNameViewTest, FormComesFromItsNibFramedAndRounded) {
  // With no answer and no delegate the form still loads, giving the nib's own layout.
  auto form = showForm(nullptr, nullptr);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->frame(), (cg::Rect{{0, 0}, {296, 305}}));
  ASSERT_TRUE(form->realNameF() && form->userNumberF() && form->btn() && form->refuseBtn());
  ASSERT_TRUE(form->nameView() && form->numberView());
  EXPECT_TRUE(form->realNameF()->isDescendantOfView(form->nameView()));
  EXPECT_TRUE(form->userNumberF()->isDescendantOfView(form->numberView()));
  EXPECT_EQ(automation::textOf(form->realNameF()), "请输入真实姓名");
  EXPECT_EQ(automation::textOf(form->userNumberF()), "请输入身份证号");
  EXPECT_EQ(automation::textOf(form->btn()), "立即认证");
  EXPECT_EQ(automation::textOf(form->refuseBtn()), "暂不认证");

  // White at two thirds is the light grey expected for both field borders. Comparing CGColors
  // checks the exact value the layer holds.
  auto lightGray = ui::Color::colorWithWhite(2.0 / 3.0, 1)->CGColor();
  for (const auto& frame : {form->nameView(), form->numberView()}) {
    EXPECT_EQ(frame->layer()->cornerRadius(), 5);
    EXPECT_EQ(frame->layer()->borderWidth(), 1);
    ASSERT_TRUE(frame->layer()->borderColor());
    EXPECT_EQ(*frame->layer()->borderColor(), lightGray);
  }
  for (const auto& button : {form->btn(), form->refuseBtn()}) {
    EXPECT_EQ(button->layer()->cornerRadius(), 5);
    EXPECT_TRUE(button->layer()->masksToBounds());
  }

  // A tap on the form outside the fields puts the keyboard away.
  ASSERT_TRUE(automation::typeText(form->realNameF(), "张"));
  EXPECT_TRUE(form->realNameF()->isFirstResponder());
  // The point (4, 300) lies inside the 296 by 305 bounds checked above, 5 points from the bottom
  // edge, and the test expects it to reach the form rather than a field.
  ASSERT_TRUE(automation::tapAt(form, {4, 300}));
  EXPECT_FALSE(form->realNameF()->isFirstResponder());
}

TEST_F(CXRRealNameViewTest, AnAccountThatMustVerifyGetsOneWideVerifyButton) {
  struct Case {
    const char* name;
    std::shared_ptr<LoginResult> answer;
    bool refuseShown;
  };
  // Only an answer built with mustVerify true hides the refuse button. A null answer keeps the
  // button, like the optional one.
  const Case cases[] = {
      {"no answer (user centre)", nullptr, true},
      {"verification optional", loginAnswer(false), true},
      {"verification required", loginAnswer(true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = showForm(c.answer, nullptr);
    ASSERT_TRUE(form);
    EXPECT_EQ(!form->refuseBtn()->isHidden(), c.refuseShown);
    EXPECT_EQ(automation::isOnScreen(form->refuseBtn()), c.refuseShown);
    if (c.refuseShown) {
      // With both buttons shown, the verify button is narrower than 264 and does not overlap the
      // refuse button. Alone, it spans 264 from x 18, which leaves 14 on the right of the 296-wide
      // form.
      EXPECT_LT(form->btn()->frame().size.width, 264);
      EXPECT_TRUE(form->btn()->frame().intersection(form->refuseBtn()->frame()).isEmpty());
    } else {
      EXPECT_EQ(form->btn()->frame().origin.x, 18);
      EXPECT_EQ(form->btn()->frame().size.width, 264);
    }
    // Removing the form before the next case leaves only one form in the window for the next
    // showForm.
    form->removeFromSuperview();
  }
}

TEST_F(CXRRealNameViewTest, RefusingHandsBackTheUnchangedAnswerAtOnce) {
  auto listener = std::make_shared<RealNameListener>();
  auto answer = loginAnswer(false);
  auto form = showForm(answer, listener);
  ASSERT_TRUE(form);
  ASSERT_TRUE(automation::typeText(form->realNameF(), "张三"));
  ASSERT_TRUE(automation::tap(form->refuseBtn()));

  // The report comes synchronously with the tap and carries the same answer object, with rzStatus
  // still "1". Two seconds later there is no second report, no check was sent and the stored isRz
  // is still "0".
  ASSERT_EQ(listener->calls.size(), 1u);
  EXPECT_EQ(listener->calls[0].form, form);
  EXPECT_EQ(listener->calls[0].response, answer);
  EXPECT_TRUE(listener->calls[0].rzStatus.isEqual(ns::Value("1")));
  EXPECT_FALSE(listener->calls[0].isMustRZ);
  app.advance(2);
  EXPECT_EQ(listener->calls.size(), 1u);
  EXPECT_TRUE(server.exchangesFor("login/idcheck").empty());
  EXPECT_TRUE(ShareVale::sharedInstance()->isRz().isEqual(ns::Value("0")));
}

TEST_F(CXRRealNameViewTest, ASuccessfulCheckReportsTheUpdatedAnswerOneSecondLater) {
  auto listener = std::make_shared<RealNameListener>();
  auto answer = loginAnswer(false);
  auto form = showForm(answer, listener);
  ASSERT_TRUE(form);
  // Born in 2012: the server answers that the player is a minor who must stay verified.
  ASSERT_TRUE(verify(form, "张小明", "110101201201011234"));
  auto sent = server.lastExchange("login/idcheck");
  EXPECT_EQ(sent.text("r"), "张小明");
  EXPECT_EQ(sent.text("id"), "110101201201011234");
  EXPECT_EQ(sent.text("i"), "player01");

  ASSERT_TRUE(toastInForm(form, "认证成功"));
  EXPECT_TRUE(listener->calls.empty());
  // At 0.99 s after the toast nothing has been reported and isRz is unchanged. The further 0.01 s
  // reaches one second and delivers both the report and the stored status.
  app.advance(0.99);
  EXPECT_TRUE(listener->calls.empty());
  EXPECT_TRUE(ShareVale::sharedInstance()->isRz().isEqual(ns::Value("0")));

  app.advance(0.01);
  ASSERT_EQ(listener->calls.size(), 1u);
  const auto& call = listener->calls[0];
  EXPECT_EQ(call.form, form);
  EXPECT_EQ(call.response, answer);
  // The same answer object is updated in place: rzStatus becomes "2", isMustRZ becomes true,
  // lmitTime takes the account's limit from SetUp, and the server marks the account checked.
  EXPECT_TRUE(call.rzStatus.isEqual(ns::Value("2")));
  EXPECT_TRUE(call.isMustRZ);
  EXPECT_TRUE(call.lmitTime.isEqual(ns::Value("1767225600000")));
  EXPECT_TRUE(ShareVale::sharedInstance()->isRz().isEqual(ns::Value("2")));
  EXPECT_EQ(server.account("player01")->isck, "1");

  // The form stays until its owner removes it, now with the one wide button.
  app.pump();
  // The form is not removed on its own. Because the updated answer now requires verification, the
  // refuse button is hidden.
  EXPECT_EQ(form->superview(), window->rootViewController()->view());
  EXPECT_TRUE(form->refuseBtn()->isHidden());
  EXPECT_EQ(form->btn()->frame().size.width, 264);
}

TEST_F(CXRRealNameViewTest, WithoutAListeningDelegateASuccessStoresNothing) {
  auto deaf = std::make_shared<DeafListener>();
  auto answer = loginAnswer(false);
  auto form = showForm(answer, deaf);
  ASSERT_TRUE(form);
  ASSERT_TRUE(verify(form, "李四", "110101199001011234"));
  ASSERT_TRUE(toastInForm(form, "认证成功"));
  app.advance(1.5);
  // With a delegate that lacks the response method, neither the store nor the answer object
  // changes, even after 1.5 s, which is past the one-second report.
  EXPECT_TRUE(ShareVale::sharedInstance()->isRz().isEqual(ns::Value("0")));
  EXPECT_TRUE(answer->rzStatus.isEqual(ns::Value("1")));
  EXPECT_TRUE(answer->lmitTime.isNil());
}

TEST_F(CXRRealNameViewTest, RefusalsAndFailuresShowAToastAndKeepTheForm) {
  struct Case {
    const char* name;
    std::string realName, number;
    bool hangUp;
    std::string toast;
  };
  const Case cases[] = {
      {"empty fields go out empty and the server refuses", "", "", false, "身份信息有误"},
      {"a short number is the server's to refuse", "王五", "1234", false, "身份信息有误"},
      {"no answer from the server", "王五", "110101199001011234", true, "无法连接服务器"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null script clears the hang-up script of an earlier case, so the server answers from its
    // own account data. The hang-up script drops the connection.
    server.setScript("login/idcheck", c.hangUp ? uctest::UserCenterServer::Script([](const uctest::UserCenterExchange&) {
      return uctest::UserCenterAnswer::hangUp();
    }) : nullptr);
    auto listener = std::make_shared<RealNameListener>();
    auto answer = loginAnswer(true);
    auto form = showForm(answer, listener);
    ASSERT_TRUE(form);
    ASSERT_TRUE(verify(form, c.realName, c.number));
    auto sent = server.lastExchange("login/idcheck");
    EXPECT_EQ(sent.text("r"), c.realName);
    EXPECT_EQ(sent.text("id"), c.number);
    ASSERT_TRUE(toastInForm(form, c.toast));

    // Three seconds on, the listener is still silent, both typed fields are kept and the
    // must-verify answer is untouched.
    app.advance(3);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(form->realNameF()->text(), c.realName);
    EXPECT_EQ(form->userNumberF()->text(), c.number);
    EXPECT_TRUE(answer->isMustRZ);
    EXPECT_TRUE(ShareVale::sharedInstance()->isRz().isEqual(ns::Value("0")));
    form->removeFromSuperview();
  }
}

}  // namespace
