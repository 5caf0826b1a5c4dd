// Touches and the events that carry them. A touch follows one finger from down to up: the window
// and view it started in (found by hit testing), its location in the window, its phase and tap
// count, and the gesture recognisers that see it. Events are what the application sends to its
// windows, from the emulated touch screen (ui::TouchSynthesizer) or a test.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class View;
class Window;
class GestureRecognizer;
using ViewRef = std::shared_ptr<View>;
using WindowRef = std::shared_ptr<Window>;

enum class TouchPhase { Began = 0, Moved, Stationary, Ended, Cancelled };

class Touch : public objc::Object {
 public:
  TouchPhase phase() const { return phase_; }
  int tapCount() const { return tapCount_; }
  double timestamp() const { return timestamp_; }
  WindowRef window() const { return window_.lock(); }
  ViewRef view() const { return view_.lock(); }
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

  // Location in `view`'s coordinates (the touch's window when null).
  cg::Point locationInView(const ViewRef& view) const;
  cg::Point previousLocationInView(const ViewRef& view) const;

  std::string className() const override { return "UITouch"; }

  // Set by whoever delivers the touch (the application's touch screen).
  void setPhase(TouchPhase p) { phase_ = p; }
  void setTapCount(int n) { tapCount_ = n; }
  void setTimestamp(double t) { timestamp_ = t; }
  void setWindow(const WindowRef& w);
  void setView(const ViewRef& v);
  // Moves the touch to a new location in its window's coordinates.
  void setLocationInWindow(cg::Point p);
  cg::Point locationInWindow() const { return location_; }
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r);
  void removeGestureRecognizer(const GestureRecognizer* r);

  // Where the finger is on the screen, kept by the touch screen: a window that moves under a
  // finger that stays (a dragged floating window) changes the touch's location in it.
  cg::Point screenLocation;

  // The window's delivery bookkeeping for the touched view.
  bool deliveredBeganToView = false;
  bool cancelledForView = false;
  std::vector<std::pair<TouchPhase, EventRef>> delayedForView;

 private:
  TouchPhase phase_ = TouchPhase::Began;
  int tapCount_ = 1;
  double timestamp_ = 0;
  std::weak_ptr<Window> window_;
  std::weak_ptr<View> view_;
  cg::Point location_, previous_;
  bool hasLocation_ = false;
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
};

enum class EventType { Touches = 0, Motion, RemoteControl, Presses };

class Event : public objc::Object {
 public:
  EventType type() const { return EventType::Touches; }
  double timestamp() const { return timestamp_; }
  const TouchSet& allTouches() const { return touches_; }
  TouchSet touchesForView(const ViewRef& view) const;
  TouchSet touchesForWindow(const WindowRef& window) const;
  TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

  std::string className() const override { return "UIEvent"; }

  void setTimestamp(double t) { timestamp_ = t; }
  void setTouches(TouchSet touches) { touches_ = std::move(touches); }

 private:
  double timestamp_ = 0;
  TouchSet touches_;
};

}  // namespace ui
