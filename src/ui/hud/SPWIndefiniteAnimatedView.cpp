/*
 * Builds the spinner's shape layer lazily and ties it to the view's place in the hierarchy.
 * Joining a superview builds and centres the layer, leaving drops it, a new radius rebuilds it and
 * a new frame recentres it. Thickness and colour go into an existing layer without a rebuild. Two
 * endless one-second animations run on it: the mask image turns a full circle, and a window of
 * stroke slides along the path.
 */
#include "ui/hud/SPWIndefiniteAnimatedView.h"

#include <numbers>

#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "ui/hud/HudResources.h"

namespace {

// A shape layer that honours an image mask: its drawing shows only where the mask layer's
// contents are opaque.
class MaskedShapeLayer : public ca::ShapeLayer {
 public:
  void drawInContext(const cg::ContextRef& ctx) override {
    const ca::LayerRef& m = mask();
    // Without a mask or mask image the stroke draws unclipped, as when "angle-mask" failed to
    // load.
    if (!m || !m->contents()) {
      ca::ShapeLayer::drawInContext(ctx);
      return;
    }
    // Flips the context vertically within the mask's frame for the clip, then undoes that flip and
    // translation so the path draws in the layer's usual coordinates; the clip stays in force
    // until restoreGState.
    cg::Rect r = m->frame();
    ctx->saveGState();
    ctx->translateCTM(r.origin.x, r.origin.y + r.size.height);
    ctx->scaleCTM(1, -1);
    ctx->clipToMask(cg::Rect(0, 0, r.size.width, r.size.height), m->contents());
    ctx->scaleCTM(1, -1);
    ctx->translateCTM(-r.origin.x, -(r.origin.y + r.size.height));
    ca::ShapeLayer::drawInContext(ctx);
    ctx->restoreGState();
  }
};

}  // namespace

void SPWIndefiniteAnimatedView::setStrokeThickness(double thickness) {
  strokeThickness_ = thickness;
  if (layer_) layer_->lineWidth = thickness;
  setNeedsDisplay();
}

void SPWIndefiniteAnimatedView::setRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  // The path is baked into the layer when it is built, so a new radius needs a new layer; with no
  // superview the rebuild waits for the next layout.
  discardLayer();
  if (superview()) layoutAnimatedLayer();
}

void SPWIndefiniteAnimatedView::setStrokeColor(const ui::ColorRef& color) {
  strokeColor_ = color;
  if (layer_) layer_->strokeColor = color ? std::optional<cg::Color>(color->CGColor()) : std::nullopt;
  setNeedsDisplay();
}

std::shared_ptr<ca::ShapeLayer> SPWIndefiniteAnimatedView::indefiniteAnimatedLayer() {
  if (layer_) return layer_;
  // Half the layer's side: the radius, half the stroke, and a 5-point margin. For example, radius
  // 18 and thickness 2 give 24 and a 48-point square, the same side that sizeThatFits reports.
  double c = radius_ + strokeThickness_ / 2 + 5;
  cg::Path arc;
  arc.addArc({c, c}, radius_, 3 * std::numbers::pi / 2, static_cast<float>(3 * std::numbers::pi / 2 + 4 * std::numbers::pi),
             true);

  auto shape = std::make_shared<MaskedShapeLayer>();
  shape->setContentsScale(ui::Screen::mainScreen()->scale());
  shape->setFrame(cg::Rect(0, 0, 2 * c, 2 * c));
  shape->fillColor = cg::Color::gray(0, 0);
  shape->strokeColor = strokeColor_ ? std::optional<cg::Color>(strokeColor_->CGColor()) : std::nullopt;
  shape->lineWidth = strokeThickness_;
  shape->lineCap = ca::kCALineCapRound;
  shape->lineJoin = ca::kCALineJoinBevel;
  shape->path = arc;

  auto mask = ca::Layer::layer();
  // With no image the mask stays without contents, and MaskedShapeLayer then draws the stroke
  // unmasked.
  if (ui::ImageRef image = hudSResourcesImage("angle-mask")) mask->setContents(image->CGImage());
  // The mask covers the whole shape, so turning it about its centre turns the faded part around
  // the arc's centre.
  mask->setFrame(shape->bounds());
  shape->setMask(mask);

  auto rotate = ca::BasicAnimation::animationWithKeyPath("transform.rotation");
  rotate->fromValue = ns::Value(0.0);
  rotate->toValue = ns::Value(2 * std::numbers::pi);
  rotate->duration = 1;
  rotate->timingFunction = ca::kCAMediaTimingFunctionLinear;
  rotate->removedOnCompletion = false;
  rotate->repeatCount = ca::HUGE_REPEAT;
  rotate->fillMode = ca::kCAFillModeForwards;
  rotate->autoreverses = false;
  mask->addAnimation(rotate, "rotate");

  // Start and end both advance by 0.5 each second, keeping 0.47 of the path between them. At the
  // start the stroke covers 0.015–0.485 and after one second 0.515–0.985; then the group repeats.
  auto strokeStart = ca::BasicAnimation::animationWithKeyPath("strokeStart");
  strokeStart->fromValue = ns::Value(0.015);
  strokeStart->toValue = ns::Value(0.515);
  auto strokeEnd = ca::BasicAnimation::animationWithKeyPath("strokeEnd");
  strokeEnd->fromValue = ns::Value(0.485);
  strokeEnd->toValue = ns::Value(0.985);
  auto group = std::make_shared<ca::AnimationGroup>();
  group->duration = 1;
  group->repeatCount = ca::HUGE_REPEAT;
  group->removedOnCompletion = false;
  group->timingFunction = ca::kCAMediaTimingFunctionLinear;
  group->animations = {strokeStart, strokeEnd};
  shape->addAnimation(group, "progress");

  layer_ = shape;
  return layer_;
}

void SPWIndefiniteAnimatedView::layoutAnimatedLayer() {
  auto shape = indefiniteAnimatedLayer();
  if (shape->superlayer() != layer()) layer()->addSublayer(shape);
  cg::Rect b = bounds();
  shape->setPosition({b.midX(), b.midY()});
}

void SPWIndefiniteAnimatedView::discardLayer() {
  if (layer_) layer_->removeFromSuperlayer();
  layer_.reset();
}

// The layer is built before insertion, so it is in place for the first display; leaving the
// hierarchy drops it, and the next show gets fresh animations.
void SPWIndefiniteAnimatedView::willMoveToSuperview(const ui::ViewRef& newSuperview) {
  if (newSuperview) layoutAnimatedLayer();
  else discardLayer();
}

void SPWIndefiniteAnimatedView::setFrame(const cg::Rect& frame) {
  if (frame == this->frame()) return;
  ui::View::setFrame(frame);
  if (superview()) layoutAnimatedLayer();
}

cg::Size SPWIndefiniteAnimatedView::sizeThatFits(cg::Size) const {
  double side = (radius_ + strokeThickness_ / 2 + 5) * 2;
  return {side, side};
}

OBJC_REGISTER(SPWIndefiniteAnimatedView, UIView) {
  ui::detail::accessor(cls, "strokeThickness", &SPWIndefiniteAnimatedView::strokeThickness,
                       &SPWIndefiniteAnimatedView::setStrokeThickness);
  ui::detail::accessor(cls, "radius", &SPWIndefiniteAnimatedView::radius, &SPWIndefiniteAnimatedView::setRadius);
  ui::detail::accessor(cls, "strokeColor", &SPWIndefiniteAnimatedView::strokeColor,
                       &SPWIndefiniteAnimatedView::setStrokeColor);
}
