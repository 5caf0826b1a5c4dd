// CXRRealNameView is the small form in which a player enters a real name and an identity-card
// number for the server's real-name check, then verifies or goes on without verifying. The login
// form shows it when the login answer asks for the check; the user centre shows it too. The
// server alone judges the values: the form sends them as typed. The outcome reaches the delegate
// (CXRRealNameDelegate) as the login answer, updated when the check succeeded. When the account
// must be verified, the refuse button is hidden and the verify button spans the form.
//
// Layout: the nib "CXRRealNameView" in the SDK bundle. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/net/ZQBaseResponse.h"

class CXRRealNameView : public ui::View, public NSObjectZQLoginAPI {
 public:
  OBJC_CLASS(CXRRealNameView)
  static constexpr double kWidth = 296;
  static constexpr double kHeight = 305;
  // The one wide verify button of a form that must be verified.
  static constexpr double kWideButtonX = 18;
  static constexpr double kWideButtonWidth = 264;
  // From the check's answer to the delegate: time for the player to read the server's message.
  static constexpr double kReportDelay = 1.0;

  // The last top-level object of the nib, at (0, 0) and 296 x 305, checking a real name for
  // `login` only; nullptr when the SDK bundle lacks the nib.
  static std::shared_ptr<CXRRealNameView> realNameView(ZQLoginTie login);

  // The framed look of the two fields and the rounded buttons.
  void awakeFromNib() override;
  // Hides the refuse button and widens the verify button while the answer says isMustRZ.
  void layoutSubviews() override;
  // Verify: sends the two texts to "login/idcheck"; the server's message shows in the form, and
  // after a success the delegate hears 1 s later with the updated answer.
  void btnClick();
  // Refuse: the delegate hears at once with the answer unchanged.
  void cancelBtnClick();
  // A tap outside the fields ends editing.
  void touchesBegan(const ui::TouchSet& touches, const ui::EventRef& event) override;

  std::shared_ptr<objc::Object> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<objc::Object> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<LoginResult> reponse() const { return reponse_; }
  // Also asks for a layout pass, so the buttons follow the new answer.
  void setReponse(std::shared_ptr<LoginResult> reponse);
  // The login the form checks a real name for, given when it was made. Once that login has
  // ended the form sends and shows nothing.
  const ZQLoginTie& login() const { return login_; }

  // Outlets.
  ui::ViewRef numberView() const { return numberView_.lock(); }
  void setNumberView(const ui::ViewRef& view) { numberView_ = view; }
  ui::ViewRef nameView() const { return nameView_.lock(); }
  void setNameView(const ui::ViewRef& view) { nameView_ = view; }
  ui::ButtonRef btn() const { return btn_.lock(); }
  void setBtn(const ui::ButtonRef& button) { btn_ = button; }
  ui::ButtonRef refuseBtn() const { return refuseBtn_.lock(); }
  void setRefuseBtn(const ui::ButtonRef& button) { refuseBtn_ = button; }
  ui::TextFieldRef userNumberF() const { return userNumberF_.lock(); }
  void setUserNumberF(const ui::TextFieldRef& field) { userNumberF_ = field; }
  ui::TextFieldRef realNameF() const { return realNameF_.lock(); }
  void setRealNameF(const ui::TextFieldRef& field) { realNameF_ = field; }

  CXRRealNameView() = default;

 private:
  // Stores the check's outcome and tells the delegate; nothing without a delegate that listens.
  void report(const std::shared_ptr<rzResult>& result);

  std::weak_ptr<objc::Object> delegate_;
  std::shared_ptr<LoginResult> reponse_;
  ZQLoginTie login_;
  std::weak_ptr<ui::View> numberView_;
  std::weak_ptr<ui::View> nameView_;
  std::weak_ptr<ui::Button> btn_;
  std::weak_ptr<ui::Button> refuseBtn_;
  std::weak_ptr<ui::TextField> userNumberF_;
  std::weak_ptr<ui::TextField> realNameF_;
};
