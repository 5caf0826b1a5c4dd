/*
 * Draws a ring from a lazily built shape layer. Joining a superview builds and centres the layer,
 * leaving drops it, a new radius rebuilds it and a frame change recentres it. Thickness and colour
 * go into an existing layer. Progress is shown only through the layer's stroke end; nothing is
 * animated here.
 */
#include "ui/hud/SPWProgressAnimatedView.h"

#include <numbers>

#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"

void SPWProgressAnimatedView::setRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  discardLayer();
  if (superview()) layoutAnimatedLayer();
}

void SPWProgressAnimatedView::setStrokeThickness(double thickness) {
  strokeThickness_ = thickness;
  if (layer_) layer_->lineWidth = thickness;
  setNeedsDisplay();
}

void SPWProgressAnimatedView::setStrokeColor(const ui::ColorRef& color) {
  strokeColor_ = color;
  if (layer_) layer_->strokeColor = color ? std::optional<cg::Color>(color->CGColor()) : std::nullopt;
  setNeedsDisplay();
}

void SPWProgressAnimatedView::setStrokeEnd(double strokeEnd) {
  strokeEnd_ = strokeEnd;
  // ringAnimatedLayer builds the layer when none exists, so the value reaches a layer even before
  // the view is in a hierarchy.
  ringAnimatedLayer()->strokeEnd = strokeEnd;
  setNeedsDisplay();
}

std::shared_ptr<ca::ShapeLayer> SPWProgressAnimatedView::ringAnimatedLayer() {
  if (layer_) return layer_;
  // Same side as sizeThatFits: for example, radius 24 and thickness 2 give 30, and so a 60-point
  // square.
  double c = radius_ + strokeThickness_ / 2 + 5;
  cg::Path ring;
  // From -π/2 to 3π/2 is one whole circle starting at the top, so a stroke end of 0.25 covers a
  // quarter of it from there.
  ring.addArc({c, c}, radius_, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true);
  auto shape = ca::ShapeLayer::layer();
  shape->setContentsScale(ui::Screen::mainScreen()->scale());
  shape->setFrame(cg::Rect(0, 0, 2 * c, 2 * c));
  shape->fillColor = cg::Color::gray(0, 0);
  shape->strokeColor = strokeColor_ ? std::optional<cg::Color>(strokeColor_->CGColor()) : std::nullopt;
  shape->lineWidth = strokeThickness_;
  shape->lineCap = ca::kCALineCapRound;
  shape->lineJoin = ca::kCALineJoinBevel;
  shape->path = ring;
  layer_ = shape;
  return layer_;
}

void SPWProgressAnimatedView::layoutAnimatedLayer() {
  auto shape = ringAnimatedLayer();
  // Inserts the layer only when it is absent, so repeated layouts only recentre it.
  if (shape->superlayer() != layer()) layer()->addSublayer(shape);
  cg::Rect b = bounds();
  shape->setPosition({b.midX(), b.midY()});
}

void SPWProgressAnimatedView::discardLayer() {
  if (layer_) layer_->removeFromSuperlayer();
  layer_.reset();
}

// Builds the ring on joining so it is ready when shown, and drops it on leaving.
void SPWProgressAnimatedView::willMoveToSuperview(const ui::ViewRef& newSuperview) {
  if (newSuperview) layoutAnimatedLayer();
  else discardLayer();
}

void SPWProgressAnimatedView::setFrame(const cg::Rect& frame) {
  if (frame == this->frame()) return;
  ui::View::setFrame(frame);
  if (superview()) layoutAnimatedLayer();
}

cg::Size SPWProgressAnimatedView::sizeThatFits(cg::Size) const {
  double side = (radius_ + strokeThickness_ / 2 + 5) * 2;
  return {side, side};
}

OBJC_REGISTER(SPWProgressAnimatedView, UIView) {
  ui::detail::accessor(cls, "radius", &SPWProgressAnimatedView::radius, &SPWProgressAnimatedView::setRadius);
  ui::detail::accessor(cls, "strokeThickness", &SPWProgressAnimatedView::strokeThickness,
                       &SPWProgressAnimatedView::setStrokeThickness);
  ui::detail::accessor(cls, "strokeColor", &SPWProgressAnimatedView::strokeColor,
                       &SPWProgressAnimatedView::setStrokeColor);
  ui::detail::accessor(cls, "strokeEnd", &SPWProgressAnimatedView::strokeEnd, &SPWProgressAnimatedView::setStrokeEnd);
}
