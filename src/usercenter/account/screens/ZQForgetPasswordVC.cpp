/*
 * Shows the server's password-recovery page in the screen's web view and leaves it by popping
 * without animation.
 */
#include "usercenter/account/screens/ZQForgetPasswordVC.h"

#include "platform/foundation/URL.h"
#include "platform/ui/Action.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RuntimeSupport.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/net/UserCenterEndpoints.h"

void ZQForgetPasswordVC::viewWillAppear(bool animated) {
  ZQBaseVC::viewWillAppear(animated);
  hiddenNavBar(false);
}

void ZQForgetPasswordVC::viewDidLoad() {
  ZQBaseVC::viewDidLoad();
  // The title sits beside the bundle's recovery icon.
  SetBarTitleViewWithTitle(kTitle, ui::imageNamed(SdkBundlePaths::getImagePath("ZQ_ForgetPwd_Icon")));
  auto page = ns::URL::URLWithString(UserCenterEndpoints::value(UserCenterEndpoint::ForgetPasswordPage));
  // With no web outlet or an unparsable endpoint value, the view stays blank.
  if (auto webView = web(); webView && page) webView->loadRequest(ns::URLRequest::requestWithURL(page));
}

void ZQForgetPasswordVC::popAction() {
  // Without a navigation controller, back does nothing.
  if (auto nav = navigationController()) nav->popViewControllerAnimated(false);
}

OBJC_REGISTER_NAMED(ZQForgetPasswordVC, "ZQForgetPasswordVC", "ZQBaseVC") {
  // Registers web with its getter and setter, so the storyboard outlet can be connected.
  ui::detail::accessor(cls, "web", &ZQForgetPasswordVC::web, &ZQForgetPasswordVC::setWeb);
}

UI_METHODS(ZQForgetPasswordVC) { methods.add("popAction", &ZQForgetPasswordVC::popAction); }
