// The user center opened over the game as the ball opens it, against the loopback server: the
// container from the SDK bundle's storyboard, its home tab, and helpers to wait for the server's
// answers and for web pages to load.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "platform/web/WebView.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/center/CenterFixture.h"
#include "usercenter/center/screens/ZQSuHomeVC.h"
#include "usercenter/center/screens/ZQSuWebVC.h"
#include "usercenter/center/screens/ZQSuspendVC.h"

namespace uctest {

class ScreensTest : public CenterTest {
 protected:
  using CenterTest::CenterTest;

  static ui::StoryboardRef storyboard() {
    return ui::Storyboard::storyboardWithName("ZQSuspendVC",
                                              ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
  }

  // Presents the user center and waits for the answers its screens asked for at load.
  std::shared_ptr<ZQSuspendVC> openCenter(bool waitForNews = true) {
    auto center = std::dynamic_pointer_cast<ZQSuspendVC>(storyboard()->instantiateViewControllerWithIdentifier("ZQSuspendVC"));
    if (!center) return nullptr;
    center->setLogin(ZQLoginSession::loggedInNow());
    window->rootViewController()->presentViewController(center, false);
    app.advance(1);
    until([&] { return !server.exchangesFor("Home/number").empty() && !server.exchangesFor("Home/index").empty(); });
    if (waitForNews) until([&] { return !server.exchangesFor("News/lists").empty(); });
    until([&] { return settled(center) && answeredAll({"Home/number", "Home/index", "News/lists"}); });
    app.advance(0.1);
    return center;
  }

  // No request of the container or its home tab is still on its way.
  static bool settled(const std::shared_ptr<ZQSuspendVC>& center) {
    auto h = home(center);
    return center->manager()->tasks().empty() && (!h || h->manager()->tasks().empty());
  }

  static std::shared_ptr<ZQSuHomeVC> home(const std::shared_ptr<ZQSuspendVC>& center) {
    return center && !center->childViewControllers().empty()
               ? std::dynamic_pointer_cast<ZQSuHomeVC>(center->childViewControllers()[0])
               : nullptr;
  }

  // The sub-page the container shows over its panel, if any.
  template <class T = ZQSuWebVC>
  static std::shared_ptr<T> subPage(const std::shared_ptr<ZQSuspendVC>& center) {
    std::shared_ptr<T> found;
    for (const auto& child : center->childViewControllers())
      if (auto page = std::dynamic_pointer_cast<T>(child)) found = page;
    return found;
  }

  // Waits until the web view has finished loading (at least `count` loads in all).
  bool loaded(const std::shared_ptr<ui::WebView>& web) {
    return until([web] { return web && !web->isLoading() && web->request(); }) && until([web] { return !web->isLoading(); });
  }
};

}  // namespace uctest
