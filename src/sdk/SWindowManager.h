// Shows one SDK view controller in an overlay window of its own, above the game, without touching
// the game's view hierarchy, and gives the key window back when the overlay goes.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class SWindowManager;
using SWindowManagerRef = std::shared_ptr<SWindowManager>;

class SWindowManager {
 public:
  static SWindowManagerRef getInstance();

  // Takes the application's key window at this moment; it is what removeTopWindow restores.
  SWindowManager();

  // Makes the controller the root of the overlay window (created with the key window's bounds,
  // the screen's without one) and shows that window as key. A second call reuses the window.
  void setRootController(const ui::ViewControllerRef& controller);
  // Makes the remembered key window key and visible again, then hides and drops the overlay.
  void removeTopWindow();

  const ui::WindowRef& keyWindow() const { return keyWindow_; }
  void setKeyWindow(ui::WindowRef window) { keyWindow_ = std::move(window); }
  const ui::WindowRef& window() const { return window_; }
  void setWindow(ui::WindowRef window) { window_ = std::move(window); }

  static void resetForTesting();

 private:
  ui::WindowRef keyWindow_;
  ui::WindowRef window_;
};
