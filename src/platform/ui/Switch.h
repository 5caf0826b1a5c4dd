// ui::Switch is an on/off control: a tap flips it and sends "value changed", as a finger does.
#pragma once

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
 public:
  OBJC_CLASS(Switch)
  Switch() : Switch(cg::Rect()) {}
  explicit Switch(const cg::Rect& frame);

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  void setOn(bool on, bool animated);
  ColorRef onTintColor() const { return onTintColor_; }
  void setOnTintColor(const ColorRef& c) { onTintColor_ = c; setNeedsDisplay(); }
  ColorRef thumbTintColor() const { return thumbTintColor_; }
  void setThumbTintColor(const ColorRef& c) { thumbTintColor_ = c; setNeedsDisplay(); }

  cg::Size sizeThatFits(cg::Size) const override { return {51, 31}; }
  cg::Size intrinsicContentSize() const override { return {51, 31}; }
  void endTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;
  void drawRect(const cg::Rect& rect) override;

 private:
  bool on_ = false;
  ColorRef onTintColor_, thumbTintColor_;
};

}  // namespace ui
