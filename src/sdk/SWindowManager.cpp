/*
 * Keeps one process-wide SWindowManager behind a mutex, created on first use. It remembers the key
 * window of that moment and owns at most one overlay window between setRootController and
 * removeTopWindow.
 */
#include "sdk/SWindowManager.h"

#include <mutex>

#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

namespace {
std::mutex gWindowManagerInstanceMutex;
// Allocated on the heap and never deleted, so the instance is not destroyed at program exit.
SWindowManagerRef& gWindowManagerInstance = *new SWindowManagerRef();
}  // namespace

SWindowManagerRef SWindowManager::getInstance() {
  std::lock_guard lock(gWindowManagerInstanceMutex);
  if (!gWindowManagerInstance) gWindowManagerInstance = std::make_shared<SWindowManager>();
  return gWindowManagerInstance;
}

void SWindowManager::resetForTesting() {
  SWindowManagerRef old;
  {
    std::lock_guard lock(gWindowManagerInstanceMutex);
    // The old instance is taken out under the lock, and its window is torn down only after the
    // lock is released.
    old = std::move(gWindowManagerInstance);
    gWindowManagerInstance.reset();
  }
  if (old && old->window_) {
    old->window_->setHidden(true);
    old->window_->setRootViewController(nullptr);
  }
}

SWindowManager::SWindowManager() : keyWindow_(ui::Application::sharedApplication()->keyWindow()) {}

void SWindowManager::setRootController(const ui::ViewControllerRef& controller) {
  UI_ASSERT_MAIN();
  // A window already present is reused, and only its root controller changes.
  if (!window_) {
    // Without a key window to size it by, the overlay covers the screen rather than nothing.
    cg::Rect bounds = keyWindow_ ? keyWindow_->bounds() : ui::Screen::mainScreen()->bounds();
    window_ = std::make_shared<ui::Window>(bounds);
  }
  window_->setRootViewController(controller);
  window_->setHidden(false);
  window_->makeKeyAndVisible();
}

void SWindowManager::removeTopWindow() {
  UI_ASSERT_MAIN();
  // The remembered window becomes key before the overlay is hidden and dropped. With no remembered
  // window, only the overlay goes.
  if (keyWindow_) keyWindow_->makeKeyAndVisible();
  if (window_) {
    window_->setHidden(true);
    window_->setRootViewController(nullptr);
    window_.reset();
  }
}
