/*
 * Gives the floating ball's window a root controller whose view fills the main screen.
 */
#include "usercenter/center/ball/CXRSuspensionViewController.h"

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

void CXRSuspensionViewController::loadView() {
  setView(std::make_shared<ui::View>(ui::Screen::mainScreen()->bounds()));
}

OBJC_REGISTER(CXRSuspensionViewController, UIViewController) {}
