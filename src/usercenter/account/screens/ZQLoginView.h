// ZQLoginView is the login form inside the login window: one view that serves logging in with a
// name and password, signing up with an account name or with a phone number and an SMS code, and
// the two progress states while a login or a registration runs. It checks the input, talks to
// the account API, and carries a successful login through the 1.5 s pause, the real-name step,
// the announcement and the sub-account picker before it hands the result to its delegate (the
// login window). What it is doing is one phase (ZQLoginPhase), and every tap, answer, pause end
// and outside event goes through handle(), which runs what the phase table says. Its layout
// (fields, panels and the height constraints each style sets) comes from the "ZQAlterLoginVC"
// scene of the storyboard "ZQUserShow". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/screens/ZQLoginPhase.h"
#include "usercenter/account/session/ZQLoginSession.h"

class AccountTableView;
class CXRRealNameView;
class CXRSubNameModel;
class JKCountDownButton;
class LoginResult;
class RegisterResult;
class ZQProgressDP;
class sd_QVProgressHUD;

class ZQLoginView : public ui::View, public ui::TextFieldDelegate, public ui::TableViewDelegate {
 public:
  OBJC_CLASS(ZQLoginView)

  // The layout styles (UsingStyle).
  enum : long {
    kStateLogin = 0,
    kStateAccountSignUp = 1,
    kStatePhoneSignUp = 2,
    kStateLoggingIn = 3,
    kStateRegistering = 4,
  };
  // The view tag of the real-name form while it stands on the login form.
  static constexpr long kRealNameViewTag = 1000;
  // The pause between a successful login answer and the continuation.
  static constexpr double kContinuationDelay = 1.5;
  // The pause between a successful registration and its login.
  static constexpr double kRegistrationLoginDelay = 1.0;
  // The length of the SMS code countdown.
  static constexpr int32_t kCodeCountdown = 30;

  ZQLoginView() : ZQLoginView(cg::Rect()) {}
  explicit ZQLoginView(const cg::Rect& frame) : ui::View(frame) {}

  // What goes with an event: the answer, the refusal's message and code, the chosen sub-account.
  struct EventData {
    std::shared_ptr<LoginResult> login = nullptr;
    std::shared_ptr<RegisterResult> registration = nullptr;
    std::shared_ptr<CXRSubNameModel> subAccount = nullptr;
    ns::Value message = ns::Value();
    ns::Value code = ns::Value();
  };

  // ---- the phase ----
  ZQLoginPhase::Phase phase() const { return phase_; }
  // The one dispatch point: runs what the table says the event does in the current phase.
  void handle(ZQLoginPhase::Event event, const EventData& data);
  void handle(ZQLoginPhase::Event event);

  // ---- styles and input ----
  // The style of the phase.
  long UsingStyle() const { return ZQLoginPhase::styleOf(phase_); }
  // Shows a style from outside (the window's start, the layout's own property), through the
  // phase table: 0, 1 and 2 are the form and the two sign-ups, and give up any run under way
  // (Reset); 3 and 4, the progress of a run, belong to a run and change nothing from outside, as
  // does an unknown style.
  void setUsingStyle(long style);
  // The input checks of the current style; the first failing one is shown as a toast in the form.
  bool check();

  // ---- actions ----
  // The main button of states 0, 1 and 2: logs in or signs up when the input passes.
  void gotoLoginAndQuickRegister(const std::shared_ptr<ui::Button>& sender);
  // Asks the server for an SMS code to the phone number and counts the button down.
  void sendCode(const std::shared_ptr<ui::Button>& sender);
  // Opens or closes the saved-accounts list.
  void btnUpOrDown(const std::shared_ptr<ui::Button>& sender);
  void setUpAccountsSelectedUI();
  // Reveals or hides the login password.
  void btnShowOrHidden(const std::shared_ptr<ui::Button>& sender);
  // The agreement box.
  void btnSelectedOrUnselected(const std::shared_ptr<ui::Button>& sender);
  void regist(const std::shared_ptr<ui::Button>& sender);         // state 2
  void phoneRegister(const std::shared_ptr<ui::Button>& sender);  // state 2
  void accountRegister(const std::shared_ptr<ui::Button>& sender);  // state 1
  void backLogin(const std::shared_ptr<ui::Button>& sender);      // state 0
  // The change button of state 3: back to state 0, abandoning the login under way.
  void changeBtn(const std::shared_ptr<ui::Button>& sender);

  // ---- the login run ----
  // Logs in with currentUserName and currenPwd, as the main button does on the form.
  void postLogin();
  // The window has gone (the table's WindowClosed): nothing of a run under way comes after it (the
  // pause's continuation, an answer still on its way).
  void windowClosed();
  // The end of the pause after the login answer: the real-name step when the answer asks for it,
  // else the announcement.
  void initGameView(const std::shared_ptr<LoginResult>& result);
  // The end of the pause after a registration: the new account logs in.
  void registeredPauseEnded();
  void setUpRealNameViewWithResponse(const std::shared_ptr<LoginResult>& result);
  // CXRRealNameDelegate: the real-name form is done (verified or refused).
  void CXRRealNameViewResponse(const std::shared_ptr<CXRRealNameView>& view, const std::shared_ptr<LoginResult>& result);
  // The nearest view controller above the form, or nullptr.
  std::shared_ptr<ui::ViewController> viewController() const;
  // Shows the announcement when it is new, then the sub-account picker.
  void goNoticeViewWithResponse(const std::shared_ptr<LoginResult>& result);
  void initSubNameVC();
  // CXRSubNameVCDelegate: a sub-account was chosen; the login is finished.
  void didSelectedCXRSubNameVCTableViewWithResponse(const std::shared_ptr<CXRSubNameModel>& model);
  // CXRSubNameVCDelegate: the picker's logout; the session ends, back to the empty form.
  void CXRSubNameVCLoginOut();
  // Tells the delegate about a failed login or registration.
  void loginFailedMessage(const ns::Value& message, const ns::Value& code);

  // ---- the fields' and the list's delegate ----
  bool textFieldShouldReturn(const ui::TextFieldRef& textField) override;
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& tableView, const ui::IndexPath& indexPath) override;
  void touchesBegan(const ui::TouchSet& touches, const ui::EventRef& event) override;

  // ---- properties ----
  const std::string& currentUserName() const { return currentUserName_; }
  void setCurrentUserName(std::string name) { currentUserName_ = std::move(name); }
  // The password of the login or registration under way; never part of a description.
  const std::string& currenPwd() const { return currenPwd_; }
  void setCurrenPwd(std::string password) { currenPwd_ = std::move(password); }
  std::shared_ptr<objc::Object> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<objc::Object> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ZQProgressDP> dp() const { return dp_.lock(); }
  std::shared_ptr<AccountTableView> tableView() const { return tableView_.lock(); }
  const std::shared_ptr<sd_QVProgressHUD>& hud() const { return hud_; }
  const std::shared_ptr<LoginResult>& loginData() const { return loginData_; }

  // ---- outlets (weak; connected by the layout file) ----
  std::weak_ptr<ui::LayoutConstraint> loginViewH, registerH, signCodeH, distace, accountViewH, iphoneViewH, progressH,
      changeBtnH, welcomeTitleH;
  std::weak_ptr<ui::ImageView> loginPic;
  // The logo's size in points, as the window's layout gives it.
  static constexpr double kLogoWidth = 160, kLogoHeight = 45;
  std::weak_ptr<ui::TextField> loginName, loginPwd, registerName, registerpwd, signCode;
  std::weak_ptr<ui::Label> state, tishiTitle;
  std::weak_ptr<ui::ImageView> registerNameIconView;
  std::weak_ptr<ui::View> progressView;
  std::weak_ptr<ui::Button> accuntChange, showOrHiddenBtn, selectBtn, protocalbtn;
  std::weak_ptr<JKCountDownButton> sendCodeBtn;
  std::weak_ptr<ui::View> LoginNameView, LoginPwdView, registerNameView, registerPwdView, iphoneCodeView;

 private:
  std::shared_ptr<ZQLoginView> self() { return sharedFromThis<ZQLoginView>(); }
  // Runs an action of the table (the phase is already the step's next one).
  void run(ZQLoginPhase::Action action, const EventData& data);
  // Lays out a style: stops the code countdown, sets the panel heights and the texts.
  void showStyle(long style);
  void startLogin();
  void startRegistration(bool byPhone);
  // Drops the run under way: its answers, its pause, what it put on screen.
  void abandon();
  void beginPause(const std::shared_ptr<LoginResult>& result);
  void refuseRegistration(const ns::Value& message);
  void handOff(const std::shared_ptr<CXRSubNameModel>& model);
  void endSession();
  void toast(const ns::Value& message);
  void hideHud();
  void dismissDots();
  // A login or registration answer belongs to the run that is still current.
  bool isCurrent(uint64_t run) const { return run == run_; }

  ZQLoginPhase::Phase phase_ = ZQLoginPhase::Phase::Form;
  std::string currentUserName_;
  std::string currenPwd_;
  std::weak_ptr<objc::Object> delegate_;
  std::weak_ptr<ZQProgressDP> dp_;
  std::weak_ptr<AccountTableView> tableView_;
  std::shared_ptr<sd_QVProgressHUD> hud_;
  std::shared_ptr<LoginResult> loginData_;
  // Counts the runs: an abandoned run's late answers are dropped rather than carried on behind
  // the person's back, even when a new run is in the same phase.
  uint64_t run_ = 0;
  // The login session the run under way began at its login answer: an abandoned run ends it, and
  // the hand-off sends its success only while it lasts.
  ZQLoginTie runSession_;
  // What the run under way put beside the form.
  std::weak_ptr<CXRRealNameView> realNameForm_;
  std::weak_ptr<ui::ViewController> notice_;
  NSObjectZQLoginAPI api_;
};
