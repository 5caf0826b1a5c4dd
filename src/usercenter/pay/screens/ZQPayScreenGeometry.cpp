#include "usercenter/pay/screens/ZQPayScreenGeometry.h"

#include "platform/core/TextValues.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

bool ZQPayScreenGeometry::isNotchedLandscape() {
  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  if (screen.size.width <= screen.size.height) return false;
  if (ns::doubleValue(sys::Device::currentDevice()->systemVersion()) < 11.0) return false;
  auto keyWindow = ui::Application::sharedApplication()->keyWindow();
  return keyWindow && keyWindow->safeAreaInsets().left > 0;
}
