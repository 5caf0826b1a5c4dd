/*
 * Runs the login window as a table-driven phase machine: every tap, network answer, delayed
 * continuation and delegate callback goes through handle(), which asks ZQLoginPhase::stepFor for
 * an action and a next phase, stores the phase, then runs the action. A run counter, run_, ties
 * each asynchronous answer to the request that asked for it; starting a login or sign-up,
 * abandoning and closing all bump it, and each callback checks isCurrent(run) before reporting.
 * showStyle lays the form out by changing constraint constants, texts and targets. A login run
 * goes from the login request to beginPause, which begins the session and schedules initGameView;
 * the AskRealName, Announce, ShowPicker and HandOff actions then follow as the table names them.
 * runSession_ holds the session begun at the login answer until it is handed off, abandoned or
 * ended, and the class is registered with the runtime with its outlets and action selectors.
 */
#include "usercenter/account/screens/ZQLoginView.h"

#include <utility>
#include <optional>

#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/system/Device.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PerformSelector.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextView.h"
#include "ui/hud/sd_QVProgressHUD.h"
#include "usercenter/account/screens/AccountTableView.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/screens/CXRRealNameDelegate.h"
#include "usercenter/account/screens/CXRRealNameView.h"
#include "usercenter/account/net/CXRSubNameModel.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/screens/CXRSubNameVCDelegate.h"
#include "usercenter/account/ui/JKCountDownButton.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/screens/ZQLoginViewDelegate.h"
#include "usercenter/account/screens/ZQNoticeVCInterface.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/account/ui/ZQProgressDP.h"

namespace {

// Both the announcement screen and the sub-account picker are instantiated from this storyboard,
// loaded from the SDK bundle path.
constexpr const char* kStoryboardName = "ZQUserShow";

// Counts UTF-16 units, so "abc" gives 3 and each of the Chinese characters in the toasts counts as
// one; a released outlet gives 0, which makes check() report the field as empty or too short.
std::size_t lengthOf(const std::weak_ptr<ui::TextField>& field) {
  auto f = field.lock();
  return f ? ns::utf16Length(f->text()) : 0;
}

// These outlet helpers lock the weak pointer and read or write nothing once the view behind it is
// gone.
std::string textOf(const std::weak_ptr<ui::TextField>& field) {
  auto f = field.lock();
  return f ? f->text() : std::string();
}

void setText(const std::weak_ptr<ui::TextField>& field, const std::string& text) {
  if (auto f = field.lock()) f->setText(text);
}

// Each layout change in showStyle comes through here, so a constraint that no longer exists is
// skipped rather than touched.
void setConstant(const std::weak_ptr<ui::LayoutConstraint>& constraint, double value) {
  if (auto c = constraint.lock()) c->setConstant(value);
}

std::shared_ptr<ui::Storyboard> userShowStoryboard() {
  return ui::Storyboard::storyboardWithName(kStoryboardName,
                                            ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
}

// Wraps the system font as a runtime object so it can sit in the attribute dictionary beside the
// colour.
ns::Value fontValue(double size) {
  return ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<ui::Font>(ui::Font::systemFontOfSize(size))));
}

// An attributed text as the alert takes it through key-value coding: the text with one run of
// font and colour over its first `length` UTF-16 units.
ns::Value attributedText(const std::string& text, double fontSize, const ui::ColorRef& color, std::size_t length) {
  // For the real-name notice the title "提示" gets length 2 and the message gets 19, which is its
  // full UTF-16 length, so each run covers its whole text.
  ns::Dictionary run{{"location", 0}, {"length", static_cast<int64_t>(length)}};
  run.setObject(fontValue(fontSize), "NSFont");
  run.setObject(color, "NSColor");
  return ns::Dictionary{{"string", text}, {"attributes", ns::Array{ns::Value(run)}}};
}

}  // namespace

// ---- the phase ----

void ZQLoginView::handle(ZQLoginPhase::Event event, const EventData& data) {
  // The phase is stored before the action runs, so whatever the action reads of phase_ is the
  // phase the table has just chosen.
  UI_ASSERT_MAIN();
  const ZQLoginPhase::Step step = ZQLoginPhase::stepFor(phase_, event);
  phase_ = step.next;
  run(step.action, data);
}

void ZQLoginView::handle(ZQLoginPhase::Event event) { handle(event, EventData{}); }

// Each case returns on its own; an action the table picks never falls through into another case.
void ZQLoginView::run(ZQLoginPhase::Action action, const EventData& data) {
  using A = ZQLoginPhase::Action;
  switch (action) {
    case A::Ignore:
      return;
    case A::EndEditing:
      endEditing(true);
      return;
    case A::EnterForm:
    case A::EnterAccountSignUp:
    case A::EnterPhoneSignUp:
      // All three entry actions share one layout call: showStyle draws whatever UsingStyle reports
      // after the phase change, and only then does the keyboard go.
      showStyle(UsingStyle());
      endEditing(true);
      return;
    case A::StartLogin:
      startLogin();
      return;
    case A::StartAccountRegistration:
    case A::StartPhoneRegistration:
      // The two registration actions differ only in this flag, which picks the phone request (with
      // the SMS code) over the account request.
      startRegistration(action == A::StartPhoneRegistration);
      return;
    case A::Abandon:
      abandon();
      return;
    case A::BeginPause:
      beginPause(data.login);
      return;
    case A::RefuseLogin:
      // The order is toast, login layout, delegate. When the refusal came from a null login
      // result, data.message and data.code are empty values.
      toast(data.message);
      showStyle(kStateLogin);
      loginFailedMessage(data.message, data.code);
      return;
    case A::BeginRegisteredPause:
      toast("注册成功");
      // Without a registration result the name and password typed into the sign-up, copied in
      // startRegistration, are the ones used for the login that follows.
      if (data.registration) {
        currentUserName_ = ValueText::textOfValue(data.registration->userName);
        currenPwd_ = ValueText::textOfValue(data.registration->userPwd);
      }
      // The new account logs in with the name and password the server gave back.
      ui::performSelectorAfterDelay(self(), "registeredPauseEnded", ns::Value(), kRegistrationLoginDelay);
      return;
    case A::RefuseRegistration:
      refuseRegistration(data.message);
      return;
    case A::AskRealName:
      // The event may carry no result, as RealNameDone can; then the result kept by beginPause is
      // used.
      setUpRealNameViewWithResponse(data.login ? data.login : loginData_);
      return;
    case A::Announce:
      goNoticeViewWithResponse(data.login ? data.login : loginData_);
      return;
    case A::ShowPicker:
      initSubNameVC();
      return;
    case A::HandOff:
      handOff(data.subAccount);
      return;
    case A::EndSession:
      endSession();
      return;
    case A::Close:
      // Answers still on their way and the pause's continuation find a run that has ended.
      ++run_;
      // This drops any pending registeredPauseEnded or initGameView continuation, so nothing
      // scheduled by the closed run fires later.
      ui::cancelPreviousPerformRequestsWithTarget(this);
      hideHud();
      return;
  }
}

// ---- styles and input ----

void ZQLoginView::setUsingStyle(long style) {
  // Only the three form styles are accepted; 3, 4 or any other value (for instance from the
  // runtime property setter) changes nothing. Style 2, for example, sends Reset and then
  // ToPhoneSignUp.
  UI_ASSERT_MAIN();
  if (style != kStateLogin && style != kStateAccountSignUp && style != kStatePhoneSignUp) return;
  // A form shown from outside starts afresh: nothing of a run under way may come after it.
  handle(ZQLoginPhase::Event::Reset);
  if (style == kStateAccountSignUp) handle(ZQLoginPhase::Event::ToAccountSignUp);
  if (style == kStatePhoneSignUp) handle(ZQLoginPhase::Event::ToPhoneSignUp);
}

void ZQLoginView::showStyle(long style) {
  // Any layout change stops a running code countdown, so a countdown never carries over into
  // another form.
  if (auto button = sendCodeBtn.lock()) button->stop();

  auto me = self();
  switch (style) {
    case kStateLogin:
      // The login form opens its panel and collapses the sign-up panel, welcome title, progress
      // area and change button to zero height.
      setConstant(loginViewH, 310);
      setConstant(registerH, 0);
      setConstant(welcomeTitleH, 0);
      setConstant(progressH, 0);
      setConstant(changeBtnH, 0);
      if (auto b = accuntChange.lock()) b->addTarget(me, "btnUpOrDown:", ui::ControlEventTouchUpInside);
      if (auto b = showOrHiddenBtn.lock()) b->addTarget(me, "btnShowOrHidden:", ui::ControlEventTouchUpInside);
      break;
    case kStateAccountSignUp:
      // The account sign-up hides the SMS code row and the phone row, shows the account row, and
      // empties the name and password fields.
      setConstant(loginViewH, 0);
      setConstant(registerH, 310);
      setConstant(signCodeH, 0);
      setConstant(distace, 50);
      setConstant(accountViewH, 30);
      setConstant(iphoneViewH, 0);
      setConstant(welcomeTitleH, 0);
      setConstant(progressH, 0);
      setConstant(changeBtnH, 0);
      if (auto label = state.lock()) label->setText("账号注册");
      if (auto name = registerName.lock()) {
        name->setPlaceholder("6-12位字母或数字");
        name->setKeyboardType(ui::KeyboardType::Default);
        name->setText("");
      }
      setText(registerpwd, "");
      if (auto icon = registerNameIconView.lock())
        icon->setImage(ui::imageNamed(SdkBundlePaths::getImagePath("zqr_new_user.png")));
      if (auto b = selectBtn.lock()) b->addTarget(me, "btnSelectedOrUnselected:", ui::ControlEventTouchUpInside);
      break;
    case kStatePhoneSignUp:
      // The phone sign-up shows the code row and the phone row, switches the name and code fields
      // to the number pad, and empties all three fields.
      setConstant(loginViewH, 0);
      setConstant(registerH, 310);
      setConstant(signCodeH, 45);
      setConstant(distace, 20);
      setConstant(accountViewH, 0);
      setConstant(iphoneViewH, 30);
      setConstant(welcomeTitleH, 0);
      setConstant(progressH, 0);
      setConstant(changeBtnH, 0);
      if (auto label = state.lock()) label->setText("手机注册");
      if (auto name = registerName.lock()) {
        name->setPlaceholder("请输入手机号码");
        name->setKeyboardType(ui::KeyboardType::NumberPad);
      }
      if (auto icon = registerNameIconView.lock())
        icon->setImage(ui::imageNamed(SdkBundlePaths::getImagePath("zqr_new_phone.png")));
      if (auto code = signCode.lock()) code->setKeyboardType(ui::KeyboardType::NumberPad);
      setText(signCode, "");
      setText(registerName, "");
      setText(registerpwd, "");
      if (auto b = selectBtn.lock()) b->addTarget(me, "btnSelectedOrUnselected:", ui::ControlEventTouchUpInside);
      break;
    // Both busy styles collapse the form and show the progress area; only logging in shows the
    // change button (height 40) and the welcome line.
    case kStateLoggingIn:
    case kStateRegistering: {
      setConstant(loginViewH, 0);
      setConstant(registerH, 0);
      setConstant(welcomeTitleH, 30);
      setConstant(progressH, 85);
      setConstant(changeBtnH, style == kStateLoggingIn ? 40 : 0);
      // The previous ring is dismissed before a new one is made, so only one ring is shown at a
      // time; dp_ holds it weakly, while the progress view owns it.
      dismissDots();
      auto dots = ZQProgressDP::create({{0, 0}, {144, 85}});
      dp_ = dots;
      if (auto holder = progressView.lock()) holder->addSubview(dots);
      dots->showWithTitle(style == kStateLoggingIn ? "正在登陆" : "正在注册");
      if (auto welcome = tishiTitle.lock())
        welcome->setText(style == kStateLoggingIn ? ns::format("%@, 欢迎回来", currentUserName_) : std::string());
      // This returns early so the dismissDots call after the switch cannot remove the ring just
      // created.
      return;
    }
    default:
      return;
  }
  // Every form style reaches this call, so no progress ring stays behind the form.
  dismissDots();
}

// Validation follows UsingStyle, and the order of the tests picks which toast shows: an account
// sign-up with a 4-unit password and a 3-unit name gives "密码不少于6位". Busy styles return true and
// leave the decision to the table.
bool ZQLoginView::check() {
  UI_ASSERT_MAIN();
  auto fail = [this](const char* message) {
    toast(message);
    return false;
  };
  auto selected = [this] {
    auto box = selectBtn.lock();
    return box && box->isSelected();
  };
  switch (UsingStyle()) {
    case kStateLogin:
      if (lengthOf(loginPwd) == 0) return fail("密码不能为空");
      if (lengthOf(loginName) == 0) return fail("用户名不能为空");
      return true;
    case kStateAccountSignUp:
      if (lengthOf(registerpwd) < 6) return fail("密码不少于6位");
      if (lengthOf(registerName) < 6) return fail("用户名不少于6位");
      if (!selected()) return fail("请确认协议");
      return true;
    case kStatePhoneSignUp:
      if (lengthOf(registerpwd) < 6) return fail("密码不少于6位");
      if (lengthOf(signCode) == 0) return fail("验证码不能为空");
      // A phone number must be exactly 11 UTF-16 units; 10 or 12 units both fail.
      if (lengthOf(registerName) != 11) return fail("手机号码位数不对");
      if (!selected()) return fail("请确认协议");
      return true;
    default:
      return true;
  }
}

// ---- actions ----

void ZQLoginView::gotoLoginAndQuickRegister(const std::shared_ptr<ui::Button>&) {
  // The keyboard goes and the input is checked before any event is sent, so a failed check leaves
  // the phase unchanged.
  UI_ASSERT_MAIN();
  endEditing(true);
  if (!check()) return;
  // Only the login form copies its fields here; sign-ups copy the sign-up fields themselves in
  // startRegistration.
  if (phase_ == ZQLoginPhase::Phase::Form) {
    currentUserName_ = textOf(loginName);
    currenPwd_ = textOf(loginPwd);
  }
  handle(ZQLoginPhase::Event::MainButton);
}

// The busy layout comes first, then the run number. With run_ at 4 this run is 5; an Abandon
// before the answer moves run_ to 6, and the answer for 5 is dropped.
void ZQLoginView::startRegistration(bool byPhone) {
  showStyle(kStateRegistering);
  currentUserName_ = textOf(registerName);
  currenPwd_ = textOf(registerpwd);
  const uint64_t run = ++run_;
  std::weak_ptr<ZQLoginView> weakSelf = self();
  // An answer counts only for the run that asked, in the phase that waits for it.
  auto succeeded = [weakSelf, run](const std::shared_ptr<RegisterResult>& result) {
    auto me = weakSelf.lock();
    if (!me || !me->isCurrent(run)) return;
    me->handle(ZQLoginPhase::Event::RegisterAnswered, {.registration = result});
  };
  auto failed = [weakSelf, run](const ns::Value& message) {
    auto me = weakSelf.lock();
    if (!me || !me->isCurrent(run)) return;
    me->handle(ZQLoginPhase::Event::RegisterRefused, {.message = message});
  };
  if (byPhone) {
    api_.registerNewWithPhoneNumber(currentUserName_, textOf(signCode), currenPwd_, succeeded, failed);
  } else {
    api_.registerNewWithUsername(currentUserName_, currenPwd_, succeeded, failed);
  }
}

// The typed values are read before showStyle, because entering the style again empties those
// fields, and are then written back; the delegate hears the refusal with code "-8".
void ZQLoginView::refuseRegistration(const ns::Value& message) {
  toast(message);
  // Back to the sign-up the person came from with what they typed, to mend and send again
  // (entering the style afresh would empty the fields).
  const std::string name = textOf(registerName), password = textOf(registerpwd), code = textOf(signCode);
  showStyle(UsingStyle());
  setText(registerName, name);
  setText(registerpwd, password);
  setText(signCode, code);
  loginFailedMessage(message, "-8");
}

// The end of the 1 s pause after a sign-up is dispatched as a plain PauseEnded, leaving the table
// to start the login.
void ZQLoginView::registeredPauseEnded() { handle(ZQLoginPhase::Event::PauseEnded); }

// The 11-unit phone check comes before any request. Both answers hold the view and the button
// weakly, so a form or button that has gone by then gets no toast or title change.
void ZQLoginView::sendCode(const std::shared_ptr<ui::Button>& sender) {
  UI_ASSERT_MAIN();
  endEditing(true);
  if (lengthOf(registerName) != 11) {
    toast("请填写正确的手机号");
    return;
  }
  std::weak_ptr<ZQLoginView> weakSelf = self();
  // A call with no sender falls back to the send-code outlet.
  std::shared_ptr<ui::Button> button = sender ? sender : std::static_pointer_cast<ui::Button>(sendCodeBtn.lock());
  std::weak_ptr<ui::Button> weakButton = button;
  api_.getAuthCodeWithPhoneNumber(
      textOf(registerName),
      [weakSelf, weakButton](const std::shared_ptr<RegisterResult>& result) {
        auto me = weakSelf.lock();
        if (!me) return;
        me->toast(result ? result->mesage : ns::Value());
        auto button = weakButton.lock();
        if (!button) return;
        button->setEnabled(false);
        button->setTitle(ns::format("剩余%d秒", kCodeCountdown), ui::ControlStateNormal);
        // The per-second title and re-enabling at the end need a JKCountDownButton; for any other
        // button, this step ends after the first title is set.
        auto counter = std::dynamic_pointer_cast<JKCountDownButton>(button);
        if (!counter) return;
        counter->didChange([](const std::shared_ptr<JKCountDownButton>&, int32_t second) {
          return ns::format("剩余%d秒", second);
        });
        counter->didFinished([](const std::shared_ptr<JKCountDownButton>& finished, int32_t) {
          finished->setEnabled(true);
          return std::string("重新获取");
        });
        counter->startWithSecond(kCodeCountdown);
      },
      [weakSelf, weakButton](const ns::Value& message) {
        auto me = weakSelf.lock();
        if (!me) return;
        me->toast(message);
        if (auto button = weakButton.lock()) {
          button->setEnabled(true);
          button->setTitle(std::string("获取验证码"), ui::ControlStateNormal);
        }
      });
}

// A selected arrow means the saved-accounts list is showing: a tap removes the list or builds a
// new one, then flips the state.
void ZQLoginView::btnUpOrDown(const std::shared_ptr<ui::Button>& sender) {
  UI_ASSERT_MAIN();
  if (!sender) return;
  if (sender->isSelected()) {
    if (auto list = tableView_.lock()) list->removeFromSuperview();
  } else {
    setUpAccountsSelectedUI();
  }
  sender->setSelected(!sender->isSelected());
}

// A new list is made on each opening at a fixed frame under the name field; tableView_ holds it
// weakly, and the view it is added to owns it.
void ZQLoginView::setUpAccountsSelectedUI() {
  UI_ASSERT_MAIN();
  auto list = AccountTableView::create();
  list->setBackgroundColor(ui::Color::colorWithRed(240.0 / 255, 240.0 / 255, 240.0 / 255, 1));
  list->setFrame({{18, 116}, {264, 125}});
  list->setDelegate(self());
  addSubview(list);
  tableView_ = list;
}

// The name comes from the tapped cell's label, or else from the first element of the row's array;
// the password comes from the last element. A row ["user1","x","pw"] with no visible cell fills
// "user1" and "pw". An out-of-range row leaves both from the array empty.
void ZQLoginView::tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& table, const ui::IndexPath& indexPath) {
  UI_ASSERT_MAIN();
  if (!table) return;
  table->deselectRowAtIndexPath(indexPath, true);
  std::string name;
  auto cell = table->cellForRowAtIndexPath(indexPath);
  if (cell) {
    cell->textLabel()->setTextColor(ui::Color::colorWithRed(1, 0, 0, 1));
    name = cell->textLabel()->text();
  }
  ns::Value entry;
  if (auto accounts = std::dynamic_pointer_cast<AccountTableView>(table)) {
    ns::Array rows = accounts->dataArray();
    if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < rows.count())
      entry = rows.at(static_cast<std::size_t>(indexPath.row));
  }
  auto parts = entry.array();
  if (!cell && parts && parts->count() > 0) name = ValueText::textOfValue(parts->at(0));
  setText(loginName, name);
  setText(loginPwd,
          parts && parts->count() > 0 ? ValueText::textOfValue(parts->at(parts->count() - 1)) : std::string());
  // The arrow is cleared so the next tap on it opens the list again instead of trying to remove
  // it.
  if (auto arrow = accuntChange.lock()) arrow->setSelected(false);
  table->removeFromSuperview();
}

void ZQLoginView::btnShowOrHidden(const std::shared_ptr<ui::Button>& sender) {
  UI_ASSERT_MAIN();
  if (!sender) return;
  // Secure entry takes the button's state before it flips: a selected button turns secure entry on
  // and becomes unselected, so "selected" means the password is in plain view.
  if (auto field = loginPwd.lock()) field->setSecureTextEntry(sender->isSelected());
  sender->setSelected(!sender->isSelected());
}

// This is the agreement checkbox that check() reads for both sign-ups.
void ZQLoginView::btnSelectedOrUnselected(const std::shared_ptr<ui::Button>& sender) {
  UI_ASSERT_MAIN();
  if (sender) sender->setSelected(!sender->isSelected());
}

// The navigation buttons only post events; whether a tap does anything in the current phase is the
// table's choice.
void ZQLoginView::regist(const std::shared_ptr<ui::Button>&) { handle(ZQLoginPhase::Event::ToPhoneSignUp); }

void ZQLoginView::phoneRegister(const std::shared_ptr<ui::Button>&) { handle(ZQLoginPhase::Event::ToPhoneSignUp); }

void ZQLoginView::accountRegister(const std::shared_ptr<ui::Button>&) {
  handle(ZQLoginPhase::Event::ToAccountSignUp);
}

void ZQLoginView::backLogin(const std::shared_ptr<ui::Button>&) { handle(ZQLoginPhase::Event::ToForm); }

void ZQLoginView::changeBtn(const std::shared_ptr<ui::Button>&) { handle(ZQLoginPhase::Event::Change); }

// The run counter and delayed calls go first, so no answer or continuation of the run can arrive
// while its screens are torn down. std::exchange leaves runSession_ empty, so a later end finds
// nothing of this run.
void ZQLoginView::abandon() {
  ++run_;
  ui::cancelPreviousPerformRequestsWithTarget(this);
  // The session this run began at its login answer goes with the run, sid and all.
  ZQLoginSession::end(std::exchange(runSession_, ZQLoginTie()), "the login run that began it was given up");
  hideHud();
  // What the run put on screen goes with it: the real-name notice or form, the announcement, the
  // picker.
  if (auto controller = viewController()) {
    // Presented from the window's controller or, in its place, from the navigation holding it.
    for (ui::ViewControllerRef presenter : {controller, ui::ViewControllerRef(controller->navigationController())}) {
      // Anything shown by the controller or by its navigation controller is dismissed without
      // animation, unless it is already being dismissed.
      auto shown = presenter ? presenter->presentedViewController() : nullptr;
      if (shown && !shown->isBeingDismissed()) presenter->dismissViewControllerAnimated(false);
    }
  }
  if (auto form = realNameForm_.lock()) form->removeFromSuperview();
  realNameForm_.reset();
  if (auto shown = notice_.lock()) {
    if (shown->isViewLoaded()) shown->view()->removeFromSuperview();
    shown->removeFromParentViewController();
  }
  notice_.reset();
  // The announcement hides the form, and a hand-off slides it down; both are undone here before
  // the login layout returns.
  setHidden(false);
  // A hand-off had slid the form away.
  setTransform(cg::AffineTransform::identity());
  showStyle(kStateLogin);
}

void ZQLoginView::touchesBegan(const ui::TouchSet&, const ui::EventRef&) { endEditing(true); }

// Return moves focus along the form; from the sign-up name field, the next field depends on the
// phase: the SMS code for a phone sign-up, the password for an account sign-up.
bool ZQLoginView::textFieldShouldReturn(const ui::TextFieldRef& field) {
  UI_ASSERT_MAIN();
  if (!field) return true;
  field->resignFirstResponder();
  std::shared_ptr<ui::TextField> next;
  if (field == loginName.lock()) {
    next = loginPwd.lock();
  } else if (field == registerName.lock()) {
    if (phase_ == ZQLoginPhase::Phase::PhoneSignUp) next = signCode.lock();
    else if (phase_ == ZQLoginPhase::Phase::AccountSignUp) next = registerpwd.lock();
  } else if (field == signCode.lock()) {
    next = registerpwd.lock();
  }
  if (next) next->becomeFirstResponder();
  return true;
}

// ---- the login run ----

void ZQLoginView::postLogin() { handle(ZQLoginPhase::Event::MainButton); }

// An outside close is a table event like any other, so what it does depends on the phase the
// window is in.
void ZQLoginView::windowClosed() { handle(ZQLoginPhase::Event::WindowClosed); }

// The busy layout comes before the request so that the welcome line shows the name just copied. A
// null result with no error counts as a refusal with an empty message and code.
void ZQLoginView::startLogin() {
  showStyle(kStateLoggingIn);
  const uint64_t run = ++run_;
  std::weak_ptr<ZQLoginView> weakSelf = self();
  api_.LonginWithUsername(
      currentUserName_, currenPwd_,
      [weakSelf, run](const std::shared_ptr<LoginResult>& result) {
        auto me = weakSelf.lock();
        if (!me || !me->isCurrent(run)) return;
        if (!result) {
          me->handle(ZQLoginPhase::Event::LoginRefused);
          return;
        }
        me->handle(ZQLoginPhase::Event::LoginAnswered, {.login = result});
      },
      [weakSelf, run](const ns::Value& message, const ns::Value& code) {
        auto me = weakSelf.lock();
        if (!me || !me->isCurrent(run)) return;
        me->handle(ZQLoginPhase::Event::LoginRefused, {.message = message, .code = code});
      });
}

// The result is dereferenced without a check, so the LoginAnswered event must carry it. The
// continuation is given the same result after kContinuationDelay, and loginData_ keeps it for
// later actions whose events carry none.
void ZQLoginView::beginPause(const std::shared_ptr<LoginResult>& result) {
  auto store = ShareVale::sharedInstance();
  // The session first: the password is kept under its name.
  runSession_ = ZQLoginSession::begin(ValueText::textOfValue(result->userName), ValueText::textOfValue(result->sid));
  store->setPassWord(result->urserPwd);
  store->setIsRz(result->isck);
  // Login style 1 marks an account login in the shared store; endSession sets it back to 0.
  store->setLoginStyle(1);
  loginData_ = result;
  ui::performSelectorAfterDelay(self(), "initGameView:", ns::Value(std::static_pointer_cast<objc::Object>(result)),
                                kContinuationDelay);
}

// A null result is dropped. An rz that is missing or not readable as a flag counts as false and
// gives the plain PauseEnded.
void ZQLoginView::initGameView(const std::shared_ptr<LoginResult>& result) {
  UI_ASSERT_MAIN();
  if (!result) return;
  handle(ns::answerFlag(result->rz).value_or(false) ? ZQLoginPhase::Event::PauseEndedForRealName
                                                      : ZQLoginPhase::Event::PauseEnded,
         {.login = result});
}

void ZQLoginView::setUpRealNameViewWithResponse(const std::shared_ptr<LoginResult>& result) {
  UI_ASSERT_MAIN();
  const std::string title = "提示";
  const std::string message = "根据国家相关规定，需要用户进行实名认证";
  auto alert = ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
  std::weak_ptr<ZQLoginView> weakSelf = self();
  // The form checks the real name of the login this run began, and of no other.
  auto confirm = ui::AlertAction::actionWithTitle(
      std::string("确定"), ui::AlertActionStyle::Default,
      [weakSelf, result, login = runSession_](const ui::AlertActionRef&) {
        auto me = weakSelf.lock();
        if (!me) return;
        auto form = CXRRealNameView::realNameView(login);
        // When the form cannot be built, nothing is added and the run gets no RealNameDone from
        // here.
        if (!form) return;
        form->setTag(kRealNameViewTag);
        form->setReponse(result);
        form->setDelegate(weakSelf);
        me->addSubview(form);
        me->realNameForm_ = form;
      });
  // The attributed title, message and button colour are set through key-value coding only when the
  // system version reads above 8.3; otherwise the alert keeps its plain texts.
  if (ns::doubleValue(sys::Device::currentDevice()->systemVersion()) > 8.3) {
    objc::setValueForKey(*alert, attributedText(title, 18, ui::Color::blackColor(), 2), "attributedTitle");
    objc::setValueForKey(*alert, attributedText(message, 15, ui::Color::colorWithWhite(1.0 / 3, 1), 19),
                         "attributedMessage");
    objc::setValueForKey(*confirm, ns::Value(ui::Color::colorWithRed(1, 0.5, 0, 1)), "titleTextColor");
  }
  alert->addAction(confirm);
  // Without a controller above the form, the notice is only logged and not shown.
  if (auto controller = viewController()) {
    controller->presentViewController(alert, true);
  } else {
    ns::log("The login form has no controller to show the real-name notice on");
  }
}

// The real-name form's delegate callback becomes RealNameDone, carrying the result the form was
// given.
void ZQLoginView::CXRRealNameViewResponse(const std::shared_ptr<CXRRealNameView>&,
                                          const std::shared_ptr<LoginResult>& result) {
  UI_ASSERT_MAIN();
  handle(ZQLoginPhase::Event::RealNameDone, {.login = result});
}

// The search starts at the superview, not at this view, and returns the first controller found as
// a next responder up the chain, or null at the top.
std::shared_ptr<ui::ViewController> ZQLoginView::viewController() const {
  for (auto view = superview(); view; view = view->superview()) {
    if (auto controller = std::dynamic_pointer_cast<ui::ViewController>(view->nextResponder())) return controller;
  }
  return nullptr;
}

void ZQLoginView::goNoticeViewWithResponse(const std::shared_ptr<LoginResult>& result) {
  UI_ASSERT_MAIN();
  loginData_ = result;
  hideHud();
  hud_ = sd_QVProgressHUD::showHUDAddedTo(self(), true);
  if (hud_) {
    hud_->backgroundView()->setStyle(sd_QVBackgroundStyleSolidColor);
    hud_->backgroundView()->setColor(ui::Color::colorWithWhite(0, 0.1));
  }
  // The run number is read without being bumped: the announcement belongs to the login run already
  // under way.
  const uint64_t run = run_;
  std::weak_ptr<ZQLoginView> weakSelf = self();
  api_.GetNoticeWithSuccess(
      [weakSelf, run](const std::shared_ptr<GetNotice>& notice) {
        auto me = weakSelf.lock();
        if (!me || !me->isCurrent(run)) return;
        me->hideHud();
        auto store = ShareVale::sharedInstance();
        auto nothingToShow = [&me] { me->handle(ZQLoginPhase::Event::AnnouncementDone); };
        if (!notice) return nothingToShow();
        // A true status means the announcement shows every time; otherwise an id equal to the
        // stored one counts as already seen and is skipped.
        const bool everyTime = ns::answerFlag(notice->status).value_or(false);
        if (!everyTime && notice->noticeId.isEqual(store->noticeId())) return nothingToShow();
        // An announcement without text has nothing to show.
        if (notice->content.isNull() || notice->content.isNil()) return nothingToShow();

        // A missing storyboard or screen is logged and treated like an empty announcement, so the
        // login goes on.
        auto storyboard = userShowStoryboard();
        auto controller = storyboard ? storyboard->instantiateViewControllerWithIdentifier("ZQNoticeVC") : nullptr;
        auto screen = std::dynamic_pointer_cast<ZQNoticeVCInterface>(controller);
        if (!screen) {
          ns::log("The announcement screen is not part of this application; the login goes on without it");
          return nothingToShow();
        }
        // The id is stored before the announcement shows, so a later login skips it unless status
        // asks for every time.
        store->setNoticeId(notice->noticeId);
        me->setHidden(true);
        me->notice_ = controller;
        // The hide block always removes the screen, but clears notice_ and sends AnnouncementDone
        // only while the run that showed it is still current.
        screen->setNoticeHiddenBlock([weakSelf, run](const std::shared_ptr<ui::ViewController>& shown) {
          if (shown) {
            if (shown->isViewLoaded()) shown->view()->removeFromSuperview();
            shown->removeFromParentViewController();
          }
          auto form = weakSelf.lock();
          if (!form || !form->isCurrent(run)) return;
          form->notice_.reset();
          form->handle(ZQLoginPhase::Event::AnnouncementDone);
        });
        // The screen's view goes into the form's superview, because the form itself is hidden
        // while the announcement shows.
        if (auto holder = me->superview()) holder->addSubview(controller->view());
        if (auto text = screen->textView()) text->setText(ValueText::textOfValue(notice->content));
        if (auto parent = me->viewController()) parent->addChildViewController(controller);
      },
      [weakSelf, run](const ns::Value&, const ns::Value&) {
        auto me = weakSelf.lock();
        if (!me || !me->isCurrent(run)) return;
        me->hideHud();
        me->handle(ZQLoginPhase::Event::AnnouncementDone);
      },
      runSession_);
}

// The picker is bound to runSession_, presented full screen, and given this view as its delegate;
// the real-name form is removed from under it. If the picker or a controller is missing, it is
// only logged.
void ZQLoginView::initSubNameVC() {
  UI_ASSERT_MAIN();
  auto storyboard = userShowStoryboard();
  auto picker = std::dynamic_pointer_cast<CXRSubNameVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier("CXRSubNameVC") : nullptr);
  auto controller = viewController();
  if (!picker || !controller) {
    ns::log("The sub-account picker could not be shown");
    return;
  }
  picker->setLogin(runSession_);
  picker->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
  controller->presentViewController(picker, true);
  picker->setDelegate(std::weak_ptr<objc::Object>(self()));
  if (auto form = realNameForm_.lock()) form->removeFromSuperview();
  realNameForm_.reset();
}

// A nil model is dropped here, so the table never sees a choice without a sub-account.
void ZQLoginView::didSelectedCXRSubNameVCTableViewWithResponse(const std::shared_ptr<CXRSubNameModel>& model) {
  UI_ASSERT_MAIN();
  if (!model) return;
  handle(ZQLoginPhase::Event::SubAccountChosen, {.subAccount = model});
}

// The sub-account is chosen at once; the success goes out only after the 0.6 s slide down by 600
// points, and only if the session copied before the slide still lasts.
void ZQLoginView::handOff(const std::shared_ptr<CXRSubNameModel>& model) {
  if (!model) return;
  ZQLoginSession::chooseSubAccount(ValueText::textOfValue(model->username()));
  std::weak_ptr<ZQLoginView> weakSelf = self();
  ZQLoginTie session = runSession_;
  ui::View::animateWithDuration(
      0.6, 0, 0.75, 0, ui::ViewAnimationOptionCurveEaseIn,
      [weakSelf] {
        if (auto me = weakSelf.lock()) me->setTransform(cg::AffineTransform::makeTranslation(0, 600));
      },
      [weakSelf, model, session](bool) {
        auto me = weakSelf.lock();
        if (!me) return;
        // A success whose session has ended (a logout during the slide) is not sent.
        if (!session.lasts()) {
          ns::log("A login handed off after its session ended is not sent");
          return;
        }
        // runSession_ is emptied before the success goes out, so a later abandon ends no session
        // that has been handed to the game.
        me->runSession_ = ZQLoginTie();
        // The delegate gets login time, name and sign of the sub-account plus the kept login
        // result, or an empty value when there is none.
        if (auto target = me->delegate(); target && ui::respondsToSelector(*target, ZQLoginViewDelegate::kLoginSuccessSelector)) {
          ns::Value data = me->loginData_ ? ns::Value(std::static_pointer_cast<objc::Object>(me->loginData_)) : ns::Value();
          ui::performSelector(*target, ZQLoginViewDelegate::kLoginSuccessSelector,
                              {model->login_time(), model->username(), model->sign(), data});
        }
        me->dismissDots();
      });
}

void ZQLoginView::CXRSubNameVCLoginOut() { handle(ZQLoginPhase::Event::PickerLogout); }

// When the run's session is empty or no longer lasts, the session logged in now is ended instead.
// Either way runSession_ is left empty.
void ZQLoginView::endSession() {
  // The picker's login is the run's; a picker over a login begun elsewhere logs that one out.
  ZQLoginTie leaving = std::exchange(runSession_, ZQLoginTie());
  ZQLoginSession::end(leaving.lasts() ? leaving : ZQLoginSession::loggedInNow(), "logout from the sub-account picker");
  setHidden(false);
  showStyle(kStateLogin);
  ShareVale::sharedInstance()->setLoginStyle(0);
}

// The failure callback is optional: a delegate that does not answer to the selector is not called.
void ZQLoginView::loginFailedMessage(const ns::Value& message, const ns::Value& code) {
  UI_ASSERT_MAIN();
  auto target = delegate();
  if (target && ui::respondsToSelector(*target, ZQLoginViewDelegate::kLoginFailedSelector))
    ui::performSelector(*target, ZQLoginViewDelegate::kLoginFailedSelector, {message, code});
}

// ---- helpers ----

void ZQLoginView::toast(const ns::Value& message) { CXRMessage::showMessage(CXRMessage::messageText(message), self()); }

// The reference is dropped after hiding, so a second call does nothing.
void ZQLoginView::hideHud() {
  if (!hud_) return;
  hud_->hideAnimated(true);
  hud_.reset();
}

// Both dismiss and removal are needed; the next busy layout always builds a fresh ring.
void ZQLoginView::dismissDots() {
  auto dots = dp_.lock();
  if (!dots) return;
  dots->dismiss();
  // A dismissed ring has nothing left to show; the next busy state makes a new one.
  dots->removeFromSuperview();
}

// The UsingStyle setter turns a non-number into 0, which resets the window to the empty login
// form; it reports no failure for any value, even ones setUsingStyle ignores.
OBJC_REGISTER_NAMED(ZQLoginView, "ZQLoginView", "UIView") {
  cls.property("UsingStyle", "q", [](const ZQLoginView& v) { return ns::Value(static_cast<int64_t>(v.UsingStyle())); },
               [](ZQLoginView& v, const ns::Value& value) {
                 v.setUsingStyle(value.number() ? value.number()->longLongValue() : 0);
                 return objc::SetFailure::None;
               });
  cls.property("currentUserName", "@\"NSString\"", [](const ZQLoginView& v) { return ns::Value(v.currentUserName()); });
  cls.property("loginViewH", &ZQLoginView::loginViewH);
  cls.property("registerH", &ZQLoginView::registerH);
  cls.property("signCodeH", &ZQLoginView::signCodeH);
  cls.property("distace", &ZQLoginView::distace);
  cls.property("accountViewH", &ZQLoginView::accountViewH);
  cls.property("iphoneViewH", &ZQLoginView::iphoneViewH);
  cls.property("progressH", &ZQLoginView::progressH);
  cls.property("changeBtnH", &ZQLoginView::changeBtnH);
  cls.property("welcomeTitleH", &ZQLoginView::welcomeTitleH);
  cls.property("loginPic", &ZQLoginView::loginPic);
  cls.property("loginName", &ZQLoginView::loginName);
  cls.property("loginPwd", &ZQLoginView::loginPwd);
  cls.property("registerName", &ZQLoginView::registerName);
  cls.property("registerpwd", &ZQLoginView::registerpwd);
  cls.property("signCode", &ZQLoginView::signCode);
  cls.property("state", &ZQLoginView::state);
  cls.property("tishiTitle", &ZQLoginView::tishiTitle);
  cls.property("registerNameIconView", &ZQLoginView::registerNameIconView);
  cls.property("progressView", &ZQLoginView::progressView);
  cls.property("accuntChange", &ZQLoginView::accuntChange);
  cls.property("showOrHiddenBtn", &ZQLoginView::showOrHiddenBtn);
  cls.property("selectBtn", &ZQLoginView::selectBtn);
  cls.property("protocalbtn", &ZQLoginView::protocalbtn);
  cls.property("sendCodeBtn", &ZQLoginView::sendCodeBtn);
  cls.property("LoginNameView", &ZQLoginView::LoginNameView);
  cls.property("LoginPwdView", &ZQLoginView::LoginPwdView);
  cls.property("registerNameView", &ZQLoginView::registerNameView);
  cls.property("registerPwdView", &ZQLoginView::registerPwdView);
  cls.property("iphoneCodeView", &ZQLoginView::iphoneCodeView);
}

// Selectors used by name, through addTarget, delayed performs and delegate callbacks, are listed
// here so the runtime can find the methods; "initGameView:" and "registeredPauseEnded" are the two
// delayed ones.
UI_METHODS(ZQLoginView) {
  methods.add("gotoLoginAndQuickRegister:", &ZQLoginView::gotoLoginAndQuickRegister);
  methods.add("sendCode:", &ZQLoginView::sendCode);
  methods.add("btnUpOrDown:", &ZQLoginView::btnUpOrDown);
  methods.add("btnShowOrHidden:", &ZQLoginView::btnShowOrHidden);
  methods.add("btnSelectedOrUnselected:", &ZQLoginView::btnSelectedOrUnselected);
  methods.add("regist:", &ZQLoginView::regist);
  methods.add("phoneRegister:", &ZQLoginView::phoneRegister);
  methods.add("accountRegister:", &ZQLoginView::accountRegister);
  methods.add("backLogin:", &ZQLoginView::backLogin);
  methods.add("changeBtn:", &ZQLoginView::changeBtn);
  methods.add("initGameView:", &ZQLoginView::initGameView);
  methods.add("registeredPauseEnded", &ZQLoginView::registeredPauseEnded);
  methods.add(CXRRealNameDelegate::kResponseSelector, &ZQLoginView::CXRRealNameViewResponse);
  methods.add(CXRSubNameVCDelegate::kDidSelectSelector, &ZQLoginView::didSelectedCXRSubNameVCTableViewWithResponse);
  methods.add(CXRSubNameVCDelegate::kLoginOutSelector, &ZQLoginView::CXRSubNameVCLoginOut);
}
