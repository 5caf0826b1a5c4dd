// The user center's lists on the emulated device against the loopback server: a screen put in
// the game's window as the container puts it, and waiting for a number of list requests to be
// answered while the refresh controls run on the manual clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usercenter/center/screens/ZQCentreLogin.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/center/CenterFixture.h"

namespace uctest {

class ListsTest : public CenterTest {
 protected:
  using CenterTest::CenterTest;

  static ui::StoryboardRef storyboard() {
    return ui::Storyboard::storyboardWithName("ZQSuspendVC",
                                              ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
  }

  // Shows the screen as a child of the window's root controller, as a screen of the login now.
  void show(const ui::ViewControllerRef& screen) {
    ZQCentreLogin::hand(screen, ZQLoginSession::loggedInNow());
    window->rootViewController()->addChildViewController(screen);
    window->rootViewController()->view()->addSubview(screen->view());
  }

  std::size_t asked(const std::string& path) { return server.exchangesFor(path).size(); }

  std::vector<std::string> asked(const std::string& path, const std::string& key) {
    std::vector<std::string> values;
    for (const auto& x : server.exchangesFor(path)) values.push_back(x.text(key));
    return values;
  }

  // Lets the refresh controls start (display pass, then their animation), then waits until the
  // server has seen `requests` requests of the path, the app has finished with every answer to
  // them and `idle` holds.
  void settle(const std::string& path, std::size_t requests, const std::function<bool()>& idle) {
    for (int i = 0; i < 2; ++i) {
      app.pump();
      app.advance(0.5);
    }
    until([&] {
      app.pump();
      const std::size_t seen = asked(path);
      return seen >= requests && answered(path) >= seen && idle();
    });
    app.advance(0.5);
    app.pump();
  }
};

}  // namespace uctest
