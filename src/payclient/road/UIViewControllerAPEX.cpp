#include "payclient/road/UIViewControllerAPEX.h"

#include "payclient/road/APaySDK.h"
#include "payclient/views/MMPTools.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

std::shared_ptr<ui::Window> UIViewControllerAPEX::apCurrentWindow() {
  if (auto target = APaySDK::defaultService()->targetWindow()) return target;
  return MMPTools::keyWindow();
}

std::shared_ptr<ui::ViewController> UIViewControllerAPEX::apCurrentTopViewController() {
  auto window = apCurrentWindow();
  auto top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}
