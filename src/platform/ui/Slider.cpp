/*
 * A horizontal slider: a value kept within the min/max range is shown as a round thumb on a
 * 2-point track, and the part left of the thumb is drawn in the minimum-track colour.
 * thumbRectForBounds maps a value to a position and valueAt maps a position back. A drag that
 * starts near the thumb moves it, and sends "value changed" either while it moves or once when it
 * is released.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/graphics/Path.h"
#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

Slider::Slider(const cg::Rect& frame) : Control(frame) {}

void Slider::setValue(float value, bool) {
  // The upper bound is raised to min_ when max_ < min_, which keeps std::clamp's bounds in order;
  // the value then collapses to min_. For example, with min 0 and max 10, a value of 12 becomes
  // 10.
  value_ = std::clamp(value, min_, std::max(min_, max_));
  setNeedsDisplay();
}

void Slider::setMinimumValue(float v) {
  min_ = v;
  // Re-clamps the current value into the new range.
  setValue(value_);
}

void Slider::setMaximumValue(float v) {
  max_ = v;
  setValue(value_);
}

cg::Rect Slider::trackRectForBounds(const cg::Rect& b) const { return cg::Rect(b.minX(), b.midY() - 1, b.size.width, 2); }

cg::Rect Slider::thumbRectForBounds(const cg::Rect& b, const cg::Rect& track, float value) const {
  // A range that is empty or reversed counts as 1, which avoids dividing by zero.
  double range = max_ > min_ ? max_ - min_ : 1;
  double f = (value - min_) / range;
  // The thumb's left edge runs from track.minX() to track.maxX() − kThumbSize, so the whole thumb
  // stays on the track. At f = 0.5 it sits at minX + (width − kThumbSize) / 2.
  double x = track.minX() + (track.size.width - kThumbSize) * f;
  return cg::Rect(x, b.midY() - kThumbSize / 2, kThumbSize, kThumbSize);
}

float Slider::valueAt(double thumbCentreX) const {
  cg::Rect track = trackRectForBounds(bounds());
  double usable = track.size.width - kThumbSize;
  // A track no wider than the thumb leaves no room to move, so every position reads as the
  // minimum.
  if (usable <= 0) return min_;
  // This inverts thumbRectForBounds: it takes the centre back to the left edge and then to a
  // fraction. Points beyond either end give min or max.
  double f = std::clamp((thumbCentreX - track.minX() - kThumbSize / 2) / usable, 0.0, 1.0);
  return static_cast<float>(min_ + f * (max_ - min_));
}

bool Slider::beginTrackingWithTouch(const TouchRef& touch, const EventRef&) {
  cg::Rect b = bounds();
  cg::Rect thumb = thumbRectForBounds(b, trackRectForBounds(b), value_);
  cg::Point p = touch->locationInView(sharedFromThis<View>());
  moved_ = false;
  // Only a finger on the thumb (with some slack) takes it.
  if (!thumb.insetBy(-10, -10).containsPoint(p)) return false;
  // The finger's distance from the thumb centre is kept so the thumb does not jump under the
  // finger when the drag starts.
  grabOffset_ = p.x - thumb.midX();
  return true;
}

bool Slider::continueTrackingWithTouch(const TouchRef& touch, const EventRef& event) {
  cg::Point p = touch->locationInView(sharedFromThis<View>());
  float v = valueAt(p.x - grabOffset_);
  // Only a real change of value sets `moved_` and, when continuous, sends an action; small moves
  // that map to the same value send nothing.
  if (v != value_) {
    setValue(v);
    moved_ = true;
    if (continuous_) sendActionsForControlEvents(ControlEventValueChanged, event);
  }
  return true;
}

void Slider::endTrackingWithTouch(const TouchRef&, const EventRef& event) {
  // A non-continuous slider reports once, on release, and only if the drag changed the value.
  if (!continuous_ && moved_) sendActionsForControlEvents(ControlEventValueChanged, event);
  moved_ = false;
}

void Slider::drawRect(const cg::Rect&) {
  auto ctx = graphicsGetCurrentContext();
  if (!ctx) return;
  cg::Rect b = bounds(), track = trackRectForBounds(b);
  cg::Rect thumb = thumbRectForBounds(b, track, value_);
  ctx->setFillColor(maxTrack_ ? maxTrack_->CGColor() : cg::Color::gray(0.72, 1));
  ctx->fillRect(track);
  ctx->setFillColor(minTrack_ ? minTrack_->CGColor() : tintColor()->CGColor());
  // The minimum-track colour covers from the track's start to the thumb centre, on top of the full
  // track.
  ctx->fillRect(cg::Rect(track.minX(), track.minY(), thumb.midX() - track.minX(), track.size.height));
  ctx->setFillColor(thumbTint_ ? thumbTint_->CGColor() : cg::Color::gray(1, 1));
  ctx->beginPath();
  cg::Path p;
  p.addEllipseInRect(thumb);
  ctx->addPath(p);
  ctx->fillPath();
}

OBJC_REGISTER_NAMED(Slider, "UISlider", "UIControl") {
  // The cast picks the single-argument setValue overload for the "value" key.
  detail::accessor(cls, "value", &Slider::value, static_cast<void (Slider::*)(float)>(&Slider::setValue));
  detail::accessor(cls, "minimumValue", &Slider::minimumValue, &Slider::setMinimumValue);
  detail::accessor(cls, "maximumValue", &Slider::maximumValue, &Slider::setMaximumValue);
  detail::accessor(cls, "continuous", &Slider::isContinuous, &Slider::setContinuous);
  detail::accessor(cls, "minimumTrackTintColor", &Slider::minimumTrackTintColor, &Slider::setMinimumTrackTintColor);
  detail::accessor(cls, "maximumTrackTintColor", &Slider::maximumTrackTintColor, &Slider::setMaximumTrackTintColor);
  detail::accessor(cls, "thumbTintColor", &Slider::thumbTintColor, &Slider::setThumbTintColor);
}

}  // namespace ui
