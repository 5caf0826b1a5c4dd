/*
 * Control keeps three state flags, a single list of actions and the state of touch tracking. Each
 * state setter does nothing when the value is unchanged; otherwise it calls stateDidChange and
 * requests a redraw. Each action is either a weakly held target with a selector or a handler with
 * a token, and it carries a bit mask of events. Sending walks a copy of the list in insertion
 * order and routes selector actions through Application::sendAction. The touch methods look only
 * at the first touch: they update the highlight and the inside flag, call the tracking hooks, and
 * then send the matching events.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

// The flags are ORed into the mask; for example, a selected, disabled control gives 2 | 4 = 6.
ControlState Control::state() const {
  ControlState s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // The highlight is cleared directly rather than through setHighlighted, so disabling produces
  // only one stateDidChange.
  if (!enabled) highlighted_ = false;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsDisplay();
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

void Control::addTarget(const objc::ObjectRef& target, const std::string& selector, ControlEvents events) {
  if (selector.empty() || events == 0) return;
  for (auto& a : actions_) {
    // A null-target request matches only entries that also have no target; a non-null request
    // matches only the same live object.
    if (a.handler || a.selector != selector) continue;
    if (a.hasTarget != (target != nullptr) || (target && a.target.lock() != target)) continue;
    // For example, adding "tap:" for TouchDown and then for TouchUpInside leaves one entry with
    // events 1 | 64 = 65.
    a.events |= events;  // the same pair gains events rather than repeating
    return;
  }
  Action a;
  a.target = target;
  a.hasTarget = target != nullptr;
  a.selector = selector;
  a.events = events;
  actions_.push_back(std::move(a));
}

void Control::removeTarget(const objc::Object* target, const std::string& selector, ControlEvents events) {
  for (auto& a : actions_) {
    if (a.handler) continue;
    if (target && a.target.lock().get() != target) continue;
    if (!selector.empty() && a.selector != selector) continue;
    // Clears only the bits named in events, and handler entries are never touched here.
    a.events &= ~events;
  }
  // The sweep removes entries left with no events and, on every call, any entry whose target has
  // been destroyed.
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                [](const Action& a) { return a.events == 0 || (a.hasTarget && a.target.expired()); }),
                 actions_.end());
}

int Control::addHandler(std::function<void(const ControlRef&, const EventRef&)> handler, ControlEvents events) {
  // Returns 0 on rejection; the counter starts at 1, so 0 is never handed out as a token.
  if (!handler || events == 0) return 0;
  Action a;
  a.handler = std::move(handler);
  a.events = events;
  a.token = nextToken_++;
  actions_.push_back(std::move(a));
  return actions_.back().token;
}

void Control::removeHandler(int token) {
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Action& a) { return a.token == token && a.handler; }),
                 actions_.end());
}

std::vector<objc::ObjectRef> Control::allTargets() const {
  std::vector<objc::ObjectRef> out;
  for (auto& a : actions_)
    if (auto t = a.target.lock(); t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  return out;
}

ControlEvents Control::allControlEvents() const {
  ControlEvents e = 0;
  for (auto& a : actions_)
    if (!a.hasTarget || !a.target.expired()) e |= a.events;
  return e;
}

std::vector<std::string> Control::actionsForTarget(const objc::Object* target, ControlEvents event) const {
  std::vector<std::string> out;
  for (auto& a : actions_)
    if (!a.handler && (a.events & event) && a.target.lock().get() == target) out.push_back(a.selector);
  return out;
}

void Control::sendActionsForControlEvents(ControlEvents events) { sendActionsForControlEvents(events, nullptr); }

void Control::sendActionsForControlEvents(ControlEvents events, const EventRef& event) {
  // The control is held for the whole loop, so a handler that releases it cannot destroy it
  // mid-send.
  auto self = sharedFromThis<Control>();
  // A copy: actions may add or remove actions.
  for (auto a : std::vector<Action>(actions_)) {
    if (!(a.events & events)) continue;
    if (a.handler) {
      a.handler(self, event);
      continue;
    }
    auto target = a.target.lock();
    // An entry added with no target still sends, passing a null target to sendAction.
    if (a.hasTarget && !target) continue;  // the target is gone
    sendAction(a.selector, target, event);
  }
}

void Control::sendAction(const std::string& selector, const objc::ObjectRef& target, const EventRef& event) {
  Application::sharedApplication()->sendAction(selector, target, sharedFromThis<Control>(), event);
}

bool Control::insideForTracking(const TouchRef& touch) const {
  // The bounds grow by 70 on each side; for a 100 by 44 control, points from (-70, -70) to (170,
  // 114) count as inside.
  cg::Point p = touch->locationInView(std::const_pointer_cast<View>(sharedFromThis<View>()));
  return bounds().insetBy(-kTouchSlop, -kTouchSlop).containsPoint(p);
}

void Control::touchesBegan(const TouchSet& touches, const EventRef& event) {
  if (touches.empty() || !enabled_) return;
  TouchRef t = touches.front();
  touchInside_ = true;
  // What beginTrackingWithTouch returns decides whether continueTrackingWithTouch and
  // endTrackingWithTouch run for this touch.
  tracking_ = beginTrackingWithTouch(t, event);
  setHighlighted(true);
  ControlEvents e = ControlEventTouchDown;
  // A double tap sends TouchDown | TouchDownRepeat, which is 1 | 2 = 3.
  if (t->tapCount() > 1) e |= ControlEventTouchDownRepeat;
  sendActionsForControlEvents(e, event);
}

void Control::touchesMoved(const TouchSet& touches, const EventRef& event) {
  if (touches.empty() || !enabled_) return;
  TouchRef t = touches.front();
  bool wasInside = touchInside_;
  touchInside_ = insideForTracking(t);
  setHighlighted(touchInside_);
  // Once continueTrackingWithTouch returns false, tracking stays off for the rest of the touch.
  if (tracking_) tracking_ = continueTrackingWithTouch(t, event);
  ControlEvents e = touchInside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
  // A drag leaving the control sends DragOutside | DragExit, which is 8 | 32 = 40.
  if (wasInside != touchInside_) e |= touchInside_ ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
  sendActionsForControlEvents(e, event);
}

void Control::touchesEnded(const TouchSet& touches, const EventRef& event) {
  if (touches.empty()) return;
  TouchRef t = touches.front();
  bool inside = insideForTracking(t);
  touchInside_ = inside;
  // Tracking ends and the highlight clears before the enabled check, so a control disabled
  // mid-touch still resets; only the events are withheld.
  if (tracking_) endTrackingWithTouch(t, event);
  tracking_ = false;
  setHighlighted(false);
  if (!enabled_) return;
  sendActionsForControlEvents(inside ? (ControlEventTouchUpInside | ControlEventPrimaryActionTriggered) : ControlEventTouchUpOutside,
                              event);
  // The flag is reset only after sending, so actions can still read isTouchInside.
  touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet&, const EventRef& event) {
  if (tracking_) cancelTrackingWithEvent(event);
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  // No enabled check is made here, so TouchCancel is sent even while disabled.
  sendActionsForControlEvents(ControlEventTouchCancel, event);
}

ViewRef Control::hitTest(cg::Point point, const EventRef& event) {
  if (!enabled_) return nullptr;
  return View::hitTest(point, event);
}

bool Control::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) {
  // A single tap on a control is the control's own; recognisers of views behind it stay quiet.
  if (auto tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer)) {
    auto v = recognizer.view();
    if (v.get() != this && tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1 &&
        (allControlEvents() & (ControlEventTouchUpInside | ControlEventPrimaryActionTriggered)))
      return false;
  }
  return true;
}

// Exposes the state and alignment properties to the runtime under these property names.
OBJC_REGISTER_NAMED(Control, "UIControl", "UIView") {
  detail::accessor(cls, "enabled", &Control::isEnabled, &Control::setEnabled);
  detail::accessor(cls, "selected", &Control::isSelected, &Control::setSelected);
  detail::accessor(cls, "highlighted", &Control::isHighlighted, &Control::setHighlighted);
  detail::accessor(cls, "contentHorizontalAlignment", &Control::contentHorizontalAlignment,
                   &Control::setContentHorizontalAlignment);
  detail::accessor(cls, "contentVerticalAlignment", &Control::contentVerticalAlignment,
                   &Control::setContentVerticalAlignment);
}

}  // namespace ui
