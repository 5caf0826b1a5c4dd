// ui::Slider picks a value in a range by dragging its thumb along the track; the value follows
// the finger and "value changed" goes out while it moves (or once, at the end, when not
// continuous). Touches that miss the thumb do not move it.
#pragma once

#include "platform/ui/Control.h"

namespace ui {

class Slider : public Control {
 public:
  OBJC_CLASS(Slider)
  Slider() : Slider(cg::Rect()) {}
  explicit Slider(const cg::Rect& frame);

  static constexpr double kThumbSize = 28;

  float value() const { return value_; }
  void setValue(float value) { setValue(value, false); }
  void setValue(float value, bool animated);
  float minimumValue() const { return min_; }
  void setMinimumValue(float v);
  float maximumValue() const { return max_; }
  void setMaximumValue(float v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  ColorRef minimumTrackTintColor() const { return minTrack_; }
  void setMinimumTrackTintColor(const ColorRef& c) { minTrack_ = c; setNeedsDisplay(); }
  ColorRef maximumTrackTintColor() const { return maxTrack_; }
  void setMaximumTrackTintColor(const ColorRef& c) { maxTrack_ = c; setNeedsDisplay(); }
  ColorRef thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(const ColorRef& c) { thumbTint_ = c; setNeedsDisplay(); }

  virtual cg::Rect trackRectForBounds(const cg::Rect& bounds) const;
  virtual cg::Rect thumbRectForBounds(const cg::Rect& bounds, const cg::Rect& track, float value) const;

  cg::Size sizeThatFits(cg::Size size) const override { return {size.width > 0 ? size.width : bounds().size.width, 31}; }
  bool beginTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;
  bool continueTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;
  void endTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;
  void drawRect(const cg::Rect& rect) override;

 private:
  float valueAt(double x) const;
  float value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
  double grabOffset_ = 0;
  bool moved_ = false;
  ColorRef minTrack_, maxTrack_, thumbTint_;
};

}  // namespace ui
