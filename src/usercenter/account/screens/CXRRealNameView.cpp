/*
 * Implements the real-name form. realNameView loads it from the SDK bundle's nib and binds it to
 * one login; awakeFromNib styles the outlets, and layoutSubviews arranges the buttons from the
 * stored login answer. Verifying sends the two field texts through the inherited login API and
 * shows the server's message. On success, a second later, the answer and the shared store are
 * updated and the delegate is told. Refusing tells the delegate at once. Outlets are held weakly
 * and each use checks them, so a missing one is skipped.
 */
#include "usercenter/account/screens/CXRRealNameView.h"

#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Action.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Nib.h"
#include "platform/ui/RuntimeSupport.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/screens/CXRRealNameDelegate.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/UIViewExtension.h"

std::shared_ptr<CXRRealNameView> CXRRealNameView::realNameView(ZQLoginTie login) {
  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  auto objects = ui::loadNibNamed("CXRRealNameView", nullptr, bundle);
  // Anything other than a CXRRealNameView as the last top-level object yields nullptr.
  auto view = objects.empty() ? nullptr : std::dynamic_pointer_cast<CXRRealNameView>(objects.back());
  if (!view) return nullptr;
  view->setFrame(cg::Rect(0, 0, kWidth, kHeight));
  view->login_ = std::move(login);
  return view;
}

void CXRRealNameView::awakeFromNib() {
  UI_ASSERT_MAIN();
  ui::View::awakeFromNib();
  auto lightGray = ui::Color::colorWithWhite(2.0 / 3.0, 1);
  for (const auto& frame : {numberView(), nameView()}) {
    if (!frame) continue;
    UIViewExtension::setLayerCornerRadius(*frame, 5);
    UIViewExtension::setLayerBorderWidth(*frame, 1, lightGray);
  }
  for (const auto& button : {btn(), refuseBtn()})
    if (button) UIViewExtension::setLayerCornerRadius(*button, 5);
}

void CXRRealNameView::layoutSubviews() {
  ui::View::layoutSubviews();
  // Only a mandatory check changes the nib's button layout; otherwise the buttons stay as loaded.
  if (!reponse_ || !reponse_->isMustRZ) return;
  if (auto refuse = refuseBtn()) refuse->setHidden(true);
  if (auto verify = btn()) {
    UIViewExtension::setX(*verify, kWideButtonX);
    UIViewExtension::setWidth(*verify, kWideButtonWidth);
  }
}

void CXRRealNameView::setReponse(std::shared_ptr<LoginResult> reponse) {
  UI_ASSERT_MAIN();
  reponse_ = std::move(reponse);
  setNeedsLayout();
}

void CXRRealNameView::btnClick() {
  UI_ASSERT_MAIN();
  endEditing(true);
  auto nameField = realNameF();
  auto numberField = userNumberF();
  std::string realName = nameField ? nameField->text() : std::string();
  std::string userNumber = numberField ? numberField->text() : std::string();
  // Both callbacks hold the form weakly, so a form closed during the request shows nothing.
  std::weak_ptr<CXRRealNameView> weakSelf = sharedFromThis<CXRRealNameView>();
  postRealNameToServerWithRealName(
      realName, userNumber,
      [weakSelf](const std::shared_ptr<rzResult>& result) {
        auto self = weakSelf.lock();
        if (!self) return;
        CXRMessage::showMessage(CXRMessage::messageText(result ? result->mesage : ns::Value()), self);
        dispatch::after(kReportDelay, dispatch::main(), [weakSelf, result] {
          // Checked again after the delay, because in that second the form may be gone or its
          // login may have ended.
          if (auto form = weakSelf.lock(); form && form->login_.lasts()) form->report(result);
        });
      },
      [weakSelf](const ns::Value& message) {
        // The form stays as it is for another attempt.
        if (auto self = weakSelf.lock()) CXRMessage::showMessage(CXRMessage::messageText(message), self);
      },
      login_);
}

void CXRRealNameView::report(const std::shared_ptr<rzResult>& result) {
  auto listener = delegate();
  // The delegate check comes first, so without a listener neither the shared store nor the answer
  // is updated.
  if (!listener || !ui::respondsToSelector(*listener, CXRRealNameDelegate::kResponseSelector)) return;
  if (result) {
    // The store takes the new status even when the form holds no answer to update.
    ShareVale::sharedInstance()->setIsRz(result->rzStatus);
    if (reponse_) {
      reponse_->isMustRZ = result->isMustRZ;
      reponse_->lmitTime = result->lmitTime;
      reponse_->rzStatus = result->rzStatus;
      setNeedsLayout();
    }
  }
  ui::performSelector(*listener, CXRRealNameDelegate::kResponseSelector,
                      {ns::Value(sharedFromThis<CXRRealNameView>()), reponse_ ? ns::Value(reponse_) : ns::Value()});
}

void CXRRealNameView::cancelBtnClick() {
  UI_ASSERT_MAIN();
  auto listener = delegate();
  if (!listener || !ui::respondsToSelector(*listener, CXRRealNameDelegate::kResponseSelector)) return;
  ui::performSelector(*listener, CXRRealNameDelegate::kResponseSelector,
                      {ns::Value(sharedFromThis<CXRRealNameView>()), reponse_ ? ns::Value(reponse_) : ns::Value()});
}

void CXRRealNameView::touchesBegan(const ui::TouchSet&, const ui::EventRef&) { endEditing(true); }

OBJC_REGISTER(CXRRealNameView, UIView) {
  // Exposes the outlets by name so the nib loader can connect them.
  ui::detail::accessor(cls, "reponse", &CXRRealNameView::reponse, &CXRRealNameView::setReponse);
  ui::detail::accessor(cls, "numberView", &CXRRealNameView::numberView, &CXRRealNameView::setNumberView);
  ui::detail::accessor(cls, "nameView", &CXRRealNameView::nameView, &CXRRealNameView::setNameView);
  ui::detail::accessor(cls, "btn", &CXRRealNameView::btn, &CXRRealNameView::setBtn);
  ui::detail::accessor(cls, "refuseBtn", &CXRRealNameView::refuseBtn, &CXRRealNameView::setRefuseBtn);
  ui::detail::accessor(cls, "userNumberF", &CXRRealNameView::userNumberF, &CXRRealNameView::setUserNumberF);
  ui::detail::accessor(cls, "realNameF", &CXRRealNameView::realNameF, &CXRRealNameView::setRealNameF);
}

// Registers the button actions under selector names so they can be invoked by name.
UI_METHODS(CXRRealNameView) {
  methods.add("btnClick", &CXRRealNameView::btnClick);
  methods.add("cancelBtnClick", &CXRRealNameView::cancelBtnClick);
}
