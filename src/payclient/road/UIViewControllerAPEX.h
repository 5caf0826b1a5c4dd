// Where the payment client shows itself: the window the caller named on the facade, else the
// screen-sized window in front, and the controller on top in it.
#pragma once

#include <memory>

namespace ui {
class ViewController;
class Window;
}  // namespace ui

class UIViewControllerAPEX {
 public:
  static std::shared_ptr<ui::Window> apCurrentWindow();
  // The current window's root controller (the selected tab when it is a tab-bar controller),
  // then whatever it presents, to the last one.
  static std::shared_ptr<ui::ViewController> apCurrentTopViewController();
};
