/*
 * Draws a fixed-size 51x31 on/off switch as a rounded track and a round thumb, and flips its state
 * when a touch lifts near it.
 */
#include "platform/ui/Switch.h"

#include "platform/graphics/Path.h"
#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

// The frame's size is replaced by 51x31 whatever size is passed; only the origin is kept.
Switch::Switch(const cg::Rect& frame) : Control(cg::Rect(frame.origin, {51, 31})) {}

// The animated flag is ignored: the state changes at once and the next draw shows it.
void Switch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

void Switch::endTrackingWithTouch(const TouchRef& touch, const EventRef& event) {
  // A tap (the finger lifting on the switch) flips it.
  if (!touch || !bounds().insetBy(-kTouchSlop, -kTouchSlop).containsPoint(touch->locationInView(sharedFromThis<View>()))) return;
  // The new state is set before the action goes out, so targets reading isOn see the flipped
  // value.
  setOn(!on_, true);
  sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Switch::drawRect(const cg::Rect&) {
  auto ctx = graphicsGetCurrentContext();
  if (!ctx) return;
  cg::Rect b = bounds();
  // On uses onTintColor when set, else a fixed green; off is always light gray.
  cg::Color track = on_ ? (onTintColor_ ? onTintColor_->CGColor() : cg::Color::rgb(0.3, 0.85, 0.39, 1)) : cg::Color::gray(0.9, 1);
  ctx->setFillColor(track);
  ctx->beginPath();
  ctx->addPath(ca::roundedRectPath(b, b.size.height / 2));
  ctx->fillPath();
  // The thumb is inset 2 points: at height 31, d is 27, and the thumb's x is 22 (51-2-27) when on
  // and 2 when off.
  double d = b.size.height - 4;
  cg::Rect thumb(on_ ? b.maxX() - 2 - d : b.minX() + 2, b.minY() + 2, d, d);
  ctx->setFillColor(thumbTintColor_ ? thumbTintColor_->CGColor() : cg::Color::gray(1, 1));
  ctx->beginPath();
  cg::Path p;
  p.addEllipseInRect(thumb);
  ctx->addPath(p);
  ctx->fillPath();
}

OBJC_REGISTER_NAMED(Switch, "UISwitch", "UIControl") {
  // The cast picks the one-argument setOn overload for the runtime setter.
  detail::accessor(cls, "on", &Switch::isOn, static_cast<void (Switch::*)(bool)>(&Switch::setOn));
  detail::accessor(cls, "onTintColor", &Switch::onTintColor, &Switch::setOnTintColor);
}

}  // namespace ui
