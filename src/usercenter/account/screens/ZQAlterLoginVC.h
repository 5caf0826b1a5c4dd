// ZQAlterLoginVC is the login screen the facade opens: a window of its own laid over the game
// with a dimmed backdrop, holding the login form (ZQLoginView). It starts the form by the stored
// login style (automatic login, name filled in, or empty), turns the speed accelerator on when the
// server allows it, and when the form reports a finished login hands it to the facade's callback,
// and closes its window (the floating ball's owner reads the session then). One login window is
// open at a time per application: a second request while one is open leaves the open one as it
// is. Main thread only.
#pragma once

#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/Window.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/ui/ZQBaseVC.h"

class LoginResult;
class ZQLoginView;

class ZQAlterLoginVC : public ZQBaseVC {
 public:
  OBJC_CLASS(ZQAlterLoginVC)
  static constexpr double kBackdropDuration = 0.5;
  static constexpr double kBackdropAlpha = 0.5;
  static constexpr double kFormDropOffset = -600;

  // Opens the login window over the application (nothing when one is open already).
  static void loadAlterLoginVCResultSuccess(ZQLoginSuccessCallback success, ZQLoginFailedCallback failed);
  // The login window that is open now, or nullptr.
  static std::shared_ptr<ZQAlterLoginVC> openLoginVC();

  ZQAlterLoginVC() = default;
  ~ZQAlterLoginVC() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // ZQLoginViewDelegate: the form's finished login (the chosen sub-account's login time, user
  // name and sign; the main account's login answer).
  void zqLoginViewLoginSuccessLogintime(const ns::Value& loginTime, const ns::Value& userName, const ns::Value& sign,
                                        const std::shared_ptr<LoginResult>& loginData);
  // ZQLoginViewDelegate: a failed login or registration; the window stays.
  void zqLoginViewLoginFaildeMessage(const ns::Value& message, const ns::Value& code);
  // Fades the backdrop out over 0.5 s, then hides the window and lets it go.
  void goBackToPreviousWindow();
  // A tap on the backdrop: ends editing; what the form has under way goes on.
  void touchesBegan(const ui::TouchSet& touches, const ui::EventRef& event) override;

  std::shared_ptr<ZQLoginView> loginView() const { return loginView_.lock(); }
  const ui::WindowRef& keyWindow() const { return keyWindow_; }
  void setKeyWindow(ui::WindowRef window) { keyWindow_ = std::move(window); }
  const ZQLoginSuccessCallback& SuccessBlock() const { return successBlock_; }
  void setSuccessBlock(ZQLoginSuccessCallback block) { successBlock_ = std::move(block); }
  const ZQLoginFailedCallback& FailedBlock() const { return failedBlock_; }
  void setFailedBlock(ZQLoginFailedCallback block) { failedBlock_ = std::move(block); }

  // The outlet to the form (weak), connected by the storyboard.
  std::weak_ptr<ZQLoginView> loginView_;

 private:
  // The window's part of the start: the form's logo and the accelerator switch.
  void loadLogo();
  void askForAccelerator();
  void startByLoginStyle();

  ui::WindowRef keyWindow_;
  bool toldAlreadyOpen_ = false;  // the log has said a second window was refused
  ZQLoginSuccessCallback successBlock_;
  ZQLoginFailedCallback failedBlock_;
};
