// The status HUD's progress ring: a full circle of the stroke colour drawn from the top,
// clockwise, up to the stroke end (0 to 1). The HUD shows two of them, a faint full ring behind
// the one that shows the progress.
#pragma once

#include <memory>

#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"

class SPWProgressAnimatedView : public ui::View {
 public:
  OBJC_CLASS(SPWProgressAnimatedView)
  SPWProgressAnimatedView() : SPWProgressAnimatedView(cg::Rect()) {}
  explicit SPWProgressAnimatedView(const cg::Rect& frame) : ui::View(frame) {}

  double radius() const { return radius_; }
  void setRadius(double radius);
  double strokeThickness() const { return strokeThickness_; }
  void setStrokeThickness(double thickness);
  const ui::ColorRef& strokeColor() const { return strokeColor_; }
  void setStrokeColor(const ui::ColorRef& color);
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double strokeEnd);

  // The ring's layer, built on first access; it keeps the layer's default stroke end (the whole
  // ring) until setStrokeEnd.
  std::shared_ptr<ca::ShapeLayer> ringAnimatedLayer();
  void layoutAnimatedLayer();

  void willMoveToSuperview(const ui::ViewRef& newSuperview) override;
  void setFrame(const cg::Rect& frame) override;
  cg::Size sizeThatFits(cg::Size size) const override;

 private:
  void discardLayer();
  double radius_ = 0;
  double strokeThickness_ = 0;
  ui::ColorRef strokeColor_;
  double strokeEnd_ = 0;
  std::shared_ptr<ca::ShapeLayer> layer_;
};
