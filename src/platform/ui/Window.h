// ui::Window is a root view shown on the screen at a level: the application lists its windows by
// level and, within a level, by the order they were shown; one of them is the key window, which
// holds the first responder and receives typed text. A window shows its root view controller's
// view over its whole bounds. Windows start hidden, as on the phone.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

using WindowLevel = double;
inline constexpr WindowLevel WindowLevelNormal = 0;
inline constexpr WindowLevel WindowLevelStatusBar = 1000;
inline constexpr WindowLevel WindowLevelAlert = 2000;

inline constexpr const char* UIWindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";
inline constexpr const char* UIWindowDidBecomeHiddenNotification = "UIWindowDidBecomeHiddenNotification";
inline constexpr const char* UIWindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* UIWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

class Window : public View {
 public:
  OBJC_CLASS(Window)
  Window();
  explicit Window(const cg::Rect& frame);
  ~Window() override;

  WindowLevel windowLevel() const { return level_; }
  void setWindowLevel(WindowLevel level);

  // The application's own notion of key (not the replaceable key-window lookup).
  bool isKeyWindow() const;
  void makeKeyWindow();
  void makeKeyAndVisible();
  virtual void becomeKeyWindow();
  virtual void resignKeyWindow();

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  void setRootViewController(const std::shared_ptr<ViewController>& controller);

  ScreenRef screen() const { return screen_; }
  // The edges of the window the system keeps for itself: its screen's (windows here cover their
  // screen).
  EdgeInsets safeAreaInsets() const;
  void setScreen(const ScreenRef& screen) { screen_ = screen; }

  void setHidden(bool hidden) override;
  void setFrame(const cg::Rect& frame) override;
  void setBounds(const cg::Rect& bounds) override;

  // The responder that receives typed text and editing actions, if any.
  ResponderRef firstResponder() const { return firstResponder_.lock(); }

  // Delivers a touch event: gesture recognisers see the touches first, then the touched views.
  virtual void sendEvent(const EventRef& event);

  ResponderRef nextResponder() const override;
  void layoutSubviews() override;

  // Internal: first-responder bookkeeping used by responders.
  void setFirstResponderInternal(const ResponderRef& responder) { firstResponder_ = responder; }
  // Internal: the order in which windows of one level were last shown.
  unsigned long orderNumber() const { return order_; }

 private:
  void registerWindow();
  void updateRootAppearance(bool visible);
  WindowLevel level_ = WindowLevelNormal;
  std::shared_ptr<ViewController> root_;
  ScreenRef screen_;
  std::weak_ptr<Responder> firstResponder_;
  unsigned long order_ = 0;
  bool registered_ = false;
  bool rootVisible_ = false;
};

namespace detail {
// Every window that was ever shown and still exists, in no particular order.
std::vector<WindowRef> liveWindows();
// Asks for a layout pass of every window at the end of the current main-loop turn.
void scheduleLayoutPass();
// Runs layout in every shown window now, then lets the views marked for display draw.
void runLayoutPass();
// Draws every shown view of the tree that is marked for display, and clears the marks.
void displayMarkedViews(const ViewRef& view);
}  // namespace detail

}  // namespace ui
