// CXRWindowManager keeps the user-center SDK's own windows (laid over the game's window) by a text
// key, shows, hides and destroys them, and finds the window a transient message should appear on.
// A registered window stays alive until it is destroyed through the registry. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/ui/Window.h"

class CXRWindowManager;
using CXRWindowManagerRef = std::shared_ptr<CXRWindowManager>;

class CXRWindowManager : public objc::Object {
 public:
  static CXRWindowManagerRef shared();

  // The registry: key -> window.
  std::map<std::string, ui::WindowRef>& windowDic() { return windowDic_; }
  void setWindowDic(std::map<std::string, ui::WindowRef> dic) { windowDic_ = std::move(dic); }

  // Stores the window under the key, replacing any earlier one. A null window is a programming
  // error (objc::Exception).
  static void saveWindow(const ui::WindowRef& window, const std::string& key);
  static ui::WindowRef windowForKey(const std::string& key);
  static void showWindowForKey(const std::string& key);
  static void hideWindowForKey(const std::string& key);
  // Hides the window, dismisses what its root controller presents (no animation), drops the root
  // controller and forgets the key, which releases the window.
  static void destroyWindowForKey(const std::string& key);
  // The front-most window that is shown, opaque and exactly screen-sized; else the key window.
  static ui::WindowRef topWindow();
  // The game's own window: the front-most window that is shown, opaque and exactly screen-sized
  // and is none of the SDK's (the registered ones, the login window); else the key window. What
  // must stay over the game once the SDK's windows close goes here.
  static ui::WindowRef gameWindow();
  // A window whose root shows the login window's controller.
  static bool isLoginWindow(const ui::WindowRef& window);

  std::string className() const override { return "CXRWindowManager"; }

 private:
  std::map<std::string, ui::WindowRef> windowDic_;
};
