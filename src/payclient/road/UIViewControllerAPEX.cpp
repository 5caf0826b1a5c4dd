#include "payclient/road/UIViewControllerAPEX.h"

#include "payclient/road/APaySDK.h"
#include "payclient/views/MMPTools.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

std::shared_ptr<ui::Window> UIViewControllerAPEX::apCurrentWindow() {
  if (auto target = APaySDK::defaultService()->targetWindow()) return target;
  return MMPTools::keyWindow();
}

namespace {

// What a controller presents. A presentation asked of a tab is made by its container (the
// outermost controller presents), and the tab answers it as its own, as on the phone.
std::shared_ptr<ui::ViewController> presentedBy(const std::shared_ptr<ui::ViewController>& controller) {
  for (auto c = controller; c; c = c->parentViewController())
    if (auto presented = c->presentedViewController()) return presented;
  return nullptr;
}

}  // namespace

std::shared_ptr<ui::ViewController> UIViewControllerAPEX::apCurrentTopViewController() {
  auto window = apCurrentWindow();
  auto top = window ? window->rootViewController() : nullptr;
  if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(top)) top = tabs->selectedViewController();
  while (auto presented = presentedBy(top)) top = presented;
  return top;
}
