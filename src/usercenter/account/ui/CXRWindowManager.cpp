/*
 * Keeps a process-wide registry of windows by text key and picks the window that should host
 * transient UI. The shared instance is made once and is never freed, and the static methods read
 * and write its map. destroyWindowForKey tears a window down before erasing its entry. topWindow
 * and gameWindow share one front-to-back scan of the application's windows and differ only in
 * which windows it skips.
 */
#include "usercenter/account/ui/CXRWindowManager.h"

#include <functional>
#include <mutex>

#include "platform/core/Exception.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

CXRWindowManagerRef CXRWindowManager::shared() {
  UI_ASSERT_MAIN();
  static std::once_flag once;
  // The reference is heap-allocated and never deleted, so the instance outlives static destruction
  // at exit. call_once fills it on first use.
  static CXRWindowManagerRef& instance = *new CXRWindowManagerRef();
  std::call_once(once, [] { instance = std::make_shared<CXRWindowManager>(); });
  return instance;
}

void CXRWindowManager::saveWindow(const ui::WindowRef& window, const std::string& key) {
  UI_ASSERT_MAIN();
  if (!window) throw objc::Exception("NSInvalidArgumentException", "saveWindow: the window is nil");
  // Assigning through operator[] replaces any window already under the key and drops the
  // registry's hold on the old one.
  shared()->windowDic()[key] = window;
}

ui::WindowRef CXRWindowManager::windowForKey(const std::string& key) {
  UI_ASSERT_MAIN();
  auto& dic = shared()->windowDic();
  auto it = dic.find(key);
  // An unknown key gives null, which show, hide and destroy treat as nothing to do.
  return it == dic.end() ? nullptr : it->second;
}

void CXRWindowManager::showWindowForKey(const std::string& key) {
  UI_ASSERT_MAIN();
  if (auto window = windowForKey(key)) window->setHidden(false);
}

void CXRWindowManager::hideWindowForKey(const std::string& key) {
  UI_ASSERT_MAIN();
  if (auto window = windowForKey(key)) window->setHidden(true);
}

void CXRWindowManager::destroyWindowForKey(const std::string& key) {
  UI_ASSERT_MAIN();
  if (auto window = windowForKey(key)) {
    window->setHidden(true);
    // Any controller the root presents is dismissed without animation before the root itself is
    // dropped.
    if (auto root = window->rootViewController(); root && root->presentedViewController()) {
      root->dismissViewControllerAnimated(false);
    }
    window->setRootViewController(nullptr);
  }
  // The entry is erased even when no window was found, so destroying an unknown key does nothing
  // further.
  shared()->windowDic().erase(key);
}

namespace {

// The front-most window that is shown, opaque, exactly screen-sized and not passed over; else the
// key window.
ui::WindowRef frontMostScreenSizedWindow(const std::function<bool(const ui::WindowRef&)>& passOver) {
  auto app = ui::Application::sharedApplication();
  const cg::Rect screenBounds = ui::Screen::mainScreen()->bounds();
  auto windows = app->windows();
  // Walking the list in reverse finds the front-most match first. The bounds must equal the screen
  // bounds exactly, so a window of any other size never qualifies.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto& window = *it;
    if (!window->isHidden() && window->isOpaque() && window->bounds() == screenBounds && !passOver(window))
      return window;
  }
  // When nothing matches, the key window is returned as it is, without the shown, opaque, size or
  // skip tests.
  return app->keyWindow();
}

}  // namespace

ui::WindowRef CXRWindowManager::topWindow() {
  UI_ASSERT_MAIN();
  return frontMostScreenSizedWindow([](const ui::WindowRef&) { return false; });
}

bool CXRWindowManager::isLoginWindow(const ui::WindowRef& window) {
  // The cast gives null when the window is null or its root is not a navigation controller, and
  // the test is then false.
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window ? window->rootViewController() : nullptr);
  // By class name: the login screens sit above this registry and may not be included here.
  return nav && !nav->viewControllers().empty() && nav->viewControllers().front() &&
         objc::isKindOf(*nav->viewControllers().front(), "ZQAlterLoginVC");
}

ui::WindowRef CXRWindowManager::gameWindow() {
  UI_ASSERT_MAIN();
  return frontMostScreenSizedWindow([](const ui::WindowRef& window) {
    // Any window registered under any key is skipped; the others are then checked against the
    // login window test.
    for (const auto& [key, registered] : shared()->windowDic())
      if (registered == window) return true;
    return isLoginWindow(window);
  });
}
