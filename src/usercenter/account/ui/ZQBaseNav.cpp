/*
 * Wraps a root screen in a navigation controller, styles the bar-button titles and the bar tint
 * once its view loads, and hands every rotation question to whichever screen is on top. With an
 * empty stack, the standard navigation controller's answers are used.
 */
#include "usercenter/account/ui/ZQBaseNav.h"

#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextMetrics.h"

std::shared_ptr<ZQBaseNav> ZQBaseNav::withRootViewController(const ui::ViewControllerRef& root) {
  auto nav = std::make_shared<ZQBaseNav>();
  nav->setRootViewController(root);
  return nav;
}

void ZQBaseNav::viewDidLoad() {
  // The base set-up runs before the styling, so initView works on the loaded view and bar.
  ui::NavigationController::viewDidLoad();
  initView();
}

void ZQBaseNav::initView() {
  ns::Dictionary attributes;
  attributes.setObject(ui::Color::blackColor(), ui::NSForegroundColorAttributeName);
  // This goes through the appearance proxy, so it reaches bar-button items outside this controller
  // too.
  ui::BarButtonItem::appearance()->setTitleTextAttributes(attributes, ui::ControlStateNormal);
  navigationBar()->setTintColor(ui::Color::whiteColor());
}

bool ZQBaseNav::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : ui::NavigationController::shouldAutorotate();
}

ui::InterfaceOrientationMask ZQBaseNav::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : ui::NavigationController::supportedInterfaceOrientations();
}

ui::InterfaceOrientation ZQBaseNav::preferredInterfaceOrientationForPresentation() const {
  auto top = topViewController();
  return top ? top->preferredInterfaceOrientationForPresentation()
             : ui::NavigationController::preferredInterfaceOrientationForPresentation();
}

OBJC_REGISTER_NAMED(ZQBaseNav, "ZQBaseNav", "UINavigationController") {}
