// ui::Control is a view that turns touches into control events (touch down, up inside, value
// changed, editing...) and sends each event's actions to their targets: an object and a method
// name, or up the responder chain when no target is given. It tracks the finger as a person's
// would: highlighted while the finger is on it, "inside" within 70 points of its bounds.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class Control;
using ControlRef = std::shared_ptr<Control>;

using ControlEvents = unsigned long;
inline constexpr ControlEvents ControlEventTouchDown = 1 << 0;
inline constexpr ControlEvents ControlEventTouchDownRepeat = 1 << 1;
inline constexpr ControlEvents ControlEventTouchDragInside = 1 << 2;
inline constexpr ControlEvents ControlEventTouchDragOutside = 1 << 3;
inline constexpr ControlEvents ControlEventTouchDragEnter = 1 << 4;
inline constexpr ControlEvents ControlEventTouchDragExit = 1 << 5;
inline constexpr ControlEvents ControlEventTouchUpInside = 1 << 6;
inline constexpr ControlEvents ControlEventTouchUpOutside = 1 << 7;
inline constexpr ControlEvents ControlEventTouchCancel = 1 << 8;
inline constexpr ControlEvents ControlEventValueChanged = 1 << 12;
inline constexpr ControlEvents ControlEventPrimaryActionTriggered = 1 << 13;
inline constexpr ControlEvents ControlEventEditingDidBegin = 1 << 16;
inline constexpr ControlEvents ControlEventEditingChanged = 1 << 17;
inline constexpr ControlEvents ControlEventEditingDidEnd = 1 << 18;
inline constexpr ControlEvents ControlEventEditingDidEndOnExit = 1 << 19;
inline constexpr ControlEvents ControlEventAllTouchEvents = 0x00000FFF;
inline constexpr ControlEvents ControlEventAllEditingEvents = 0x000F0000;
inline constexpr ControlEvents ControlEventAllEvents = 0xFFFFFFFF;

using ControlState = unsigned long;
inline constexpr ControlState ControlStateNormal = 0;
inline constexpr ControlState ControlStateHighlighted = 1 << 0;
inline constexpr ControlState ControlStateDisabled = 1 << 1;
inline constexpr ControlState ControlStateSelected = 1 << 2;
inline constexpr ControlState ControlStateFocused = 1 << 3;

enum class ControlContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3, Leading = 4, Trailing = 5 };
enum class ControlContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
 public:
  OBJC_CLASS(Control)
  Control() : Control(cg::Rect()) {}
  explicit Control(const cg::Rect& frame) : View(frame) { setOpaque(false); }

  // ---- state ----
  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  ControlState state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
  ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ControlContentVerticalAlignment a);

  // ---- target-action ----
  // The target is held weakly; a null target sends up the responder chain. Selectors take
  // nothing, the sender ("tap:"), or the sender and the event ("tap:forEvent:").
  void addTarget(const objc::ObjectRef& target, const std::string& selector, ControlEvents events);
  // Removes matching pairs (null target: every target; empty selector: every selector).
  void removeTarget(const objc::Object* target, const std::string& selector, ControlEvents events);
  // A block action (no target object needed); returns a token for removeHandler.
  int addHandler(std::function<void(const ControlRef& sender, const EventRef& event)> handler, ControlEvents events);
  void removeHandler(int token);
  std::vector<objc::ObjectRef> allTargets() const;
  ControlEvents allControlEvents() const;
  std::vector<std::string> actionsForTarget(const objc::Object* target, ControlEvents event) const;
  // Sends the actions registered for any of the events, in the order they were added.
  void sendActionsForControlEvents(ControlEvents events);
  void sendActionsForControlEvents(ControlEvents events, const EventRef& event);
  virtual void sendAction(const std::string& selector, const objc::ObjectRef& target, const EventRef& event);

  // ---- tracking ----
  virtual bool beginTrackingWithTouch(const TouchRef& touch, const EventRef& event) { return true; }
  virtual bool continueTrackingWithTouch(const TouchRef& touch, const EventRef& event) { return true; }
  virtual void endTrackingWithTouch(const TouchRef& touch, const EventRef& event) {}
  virtual void cancelTrackingWithEvent(const EventRef& event) {}

  void touchesBegan(const TouchSet& touches, const EventRef& event) override;
  void touchesMoved(const TouchSet& touches, const EventRef& event) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;
  void touchesCancelled(const TouchSet& touches, const EventRef& event) override;
  // Disabled controls let touches through to what is behind them.
  ViewRef hitTest(cg::Point point, const EventRef& event) override;
  // A control keeps single taps on it for its own actions.
  bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) override;

 protected:
  // A state flag changed: subclasses refresh their looks.
  virtual void stateDidChange() {}
  // How far outside its bounds a finger still counts as inside.
  static constexpr double kTouchSlop = 70;

 private:
  struct Action {
    std::weak_ptr<objc::Object> target;
    bool hasTarget = false;
    std::string selector;
    std::function<void(const ControlRef&, const EventRef&)> handler;
    int token = 0;
    ControlEvents events = 0;
  };
  bool insideForTracking(const TouchRef& touch) const;
  std::vector<Action> actions_;
  int nextToken_ = 1;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
  ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
};

}  // namespace ui
