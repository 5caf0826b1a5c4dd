// The status HUD's own spinner: an arc of the stroke colour, faded along its length by the
// "angle-mask" picture, that turns once a second while its stroke ends chase each other. The
// arc lives in a shape layer centred in the view and rebuilt when the radius changes.
#pragma once

#include <memory>

#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"

class SPWIndefiniteAnimatedView : public ui::View {
 public:
  OBJC_CLASS(SPWIndefiniteAnimatedView)
  SPWIndefiniteAnimatedView() : SPWIndefiniteAnimatedView(cg::Rect()) {}
  explicit SPWIndefiniteAnimatedView(const cg::Rect& frame) : ui::View(frame) {}

  double strokeThickness() const { return strokeThickness_; }
  void setStrokeThickness(double thickness);
  double radius() const { return radius_; }
  void setRadius(double radius);
  const ui::ColorRef& strokeColor() const { return strokeColor_; }
  void setStrokeColor(const ui::ColorRef& color);

  // The arc's layer, built on first access (until the radius changes or the view leaves its
  // superview).
  std::shared_ptr<ca::ShapeLayer> indefiniteAnimatedLayer();
  // Puts the (re)built layer in the view's layer, at the centre of the bounds.
  void layoutAnimatedLayer();

  void willMoveToSuperview(const ui::ViewRef& newSuperview) override;
  void setFrame(const cg::Rect& frame) override;
  // A square of the arc's diameter, its stroke and 5 points on each side.
  cg::Size sizeThatFits(cg::Size size) const override;

 private:
  void discardLayer();
  double strokeThickness_ = 0;
  double radius_ = 0;
  ui::ColorRef strokeColor_;
  std::shared_ptr<ca::ShapeLayer> layer_;
};
