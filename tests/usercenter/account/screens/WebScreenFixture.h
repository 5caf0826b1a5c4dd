// The user-center web screens against a loopback user-center server: the SDK bundle in the app,
// a fresh application with a full-screen window, and the screens taken from the "ZQUserShow"
// storyboard and shown inside the SDK's navigation controller.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "usercenter/account/SdkBundle.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/ui/ZQBaseNav.h"

namespace uctest {

class WebScreenTest : public UserCenterScreenTest {
 protected:
  void TearDown() override {
    nav.reset();
    UserCenterScreenTest::TearDown();
  }

  // The scene's controller, made from the SDK bundle's storyboard.
  template <class T>
  std::shared_ptr<T> fromStoryboard(const std::string& identifier) {
    auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
    auto storyboard = ui::Storyboard::storyboardWithName("ZQUserShow", bundle);
    if (!storyboard) return nullptr;
    return std::dynamic_pointer_cast<T>(storyboard->instantiateViewControllerWithIdentifier(identifier));
  }

  // Presents a new SDK navigation controller with the screen at its root.
  void present(const ui::ViewControllerRef& root, bool barHidden = false) {
    nav = ZQBaseNav::withRootViewController(root);
    nav->setNavigationBarHidden(barHidden);
    window->rootViewController()->presentViewController(nav, false);
    app.advance(1);
  }

  std::shared_ptr<ZQBaseNav> nav;
};

}  // namespace uctest
