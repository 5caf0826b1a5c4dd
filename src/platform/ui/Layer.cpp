/*
 * Builds 4x4 transforms, works out animation timing, and keeps a layer tree whose geometry
 * (bounds, position, anchor point, transform) maps each layer into its parent. Sublayers are held
 * by shared pointer, and each child refers back through a raw superlayer_ pointer that the attach
 * and remove paths keep in step. render walks the tree depth first, stacking transform and alpha,
 * and draws shadow, background, contents, delegate drawing, sublayers in z order, then the border.
 * addAnimation stores a copy of each animation under a key and schedules a run-loop timer for its
 * end; stop and remove paths cancel that timer and notify once. The registration block exposes the
 * properties to the runtime as CALayer.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/Class.h"
#include "platform/ui/RuntimeSupport.h"

namespace ca {

// ---- Transform3D ----

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
  Transform3D t;
  // Translation sits in the fourth row, as with row vectors multiplied on the left.
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D Transform3D::makeRotation(double angle, double x, double y, double z) {
  // The axis is normalized; a zero-length axis returns a default-constructed transform.
  double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0) return {};
  x /= len;
  y /= len;
  z /= len;
  // Rotation about a unit axis. Example: angle pi/2 about (0,0,1) gives c=0, s=1, so m11=0, m12=1,
  // m21=-1, m22=0.
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Transform3D r;
  r.m11 = t * x * x + c;
  r.m12 = t * x * y + s * z;
  r.m13 = t * x * z - s * y;
  r.m21 = t * x * y - s * z;
  r.m22 = t * y * y + c;
  r.m23 = t * y * z + s * x;
  r.m31 = t * x * z + s * y;
  r.m32 = t * y * z - s * x;
  r.m33 = t * z * z + c;
  return r;
}

Transform3D Transform3D::makeAffineTransform(const cg::AffineTransform& a) {
  // a, b, c, d fill the upper 2x2 and tx, ty fill the fourth row; the z entries stay as
  // default-constructed.
  Transform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

Transform3D Transform3D::concat(const Transform3D& o) const {
  // Computes this times o: entry (i,j) is row i of this dotted with column j of o.
  const double a[4][4] = {{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}};
  const double b[4][4] = {{o.m11, o.m12, o.m13, o.m14},
                          {o.m21, o.m22, o.m23, o.m24},
                          {o.m31, o.m32, o.m33, o.m34},
                          {o.m41, o.m42, o.m43, o.m44}};
  double r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      r[i][j] = 0;
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    }
  return {r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3],
          r[2][0], r[2][1], r[2][2], r[2][3], r[3][0], r[3][1], r[3][2], r[3][3]};
}

// ---- Animation timing ----

double Animation::activeDuration() const {
  // One cycle is duration (0.25 if not positive), doubled when autoreversing, divided by a
  // positive speed. repeatDuration overrides everything. Example: duration 1, autoreverses, speed
  // 2, repeatCount 3 gives 1*2/2*3 = 3.
  double one = (duration > 0 ? duration : 0.25) * (autoreverses ? 2 : 1);
  if (speed > 0) one /= speed;
  if (repeatDuration > 0) return repeatDuration;
  if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
  return repeatCount > 0 ? one * repeatCount : one;
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<BasicAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

std::shared_ptr<SpringAnimation> SpringAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<SpringAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<KeyframeAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

// ---- Layer ----

struct Layer::Running {
  // Pairs the stored copy of an animation with its end timer; stopped makes sure the stop
  // notification is sent only once.
  AnimationRef animation;
  std::shared_ptr<ns::Timer> timer;
  bool stopped = false;
};

namespace {
void notifyStop(const AnimationRef& a, bool finished) {
  // The onStop callback runs before the delegate is told.
  if (a->onStop) a->onStop(finished);
  if (a->delegate) a->delegate->animationDidStop(a, finished);
}
}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
  // Clears each child's raw back pointer so no child points at this layer after it is gone, and
  // cancels pending end timers.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  for (auto& [key, r] : animations_)
    if (r->timer) r->timer->invalidate();
}

void Layer::setBounds(const cg::Rect& bounds) {
  // Only a size change requests layout; moving the origin does not.
  bool sizeChanged = bounds.size != bounds_.size;
  bounds_ = bounds;
  if (sizeChanged) needsLayout_ = true;
}

void Layer::setPosition(const cg::Point& p) { position_ = p; }

void Layer::setAnchorPoint(const cg::Point& a) { anchorPoint_ = a; }

cg::AffineTransform Layer::transformToSuperlayer() const {
  // local -> (minus anchor in bounds) -> transform -> plus position
  cg::AffineTransform t = cg::AffineTransform::makeTranslation(
      -(bounds_.origin.x + anchorPoint_.x * bounds_.size.width), -(bounds_.origin.y + anchorPoint_.y * bounds_.size.height));
  t = t.concat(affineTransform());
  return t.concat(cg::AffineTransform::makeTranslation(position_.x, position_.y));
}

cg::Point Layer::pointToSuperlayer(cg::Point p) const { return transformToSuperlayer().apply(p); }

cg::Point Layer::pointFromSuperlayer(cg::Point p) const { return transformToSuperlayer().inverted().apply(p); }

cg::Rect Layer::frame() const {
  cg::AffineTransform t = affineTransform();
  // Without a transform the frame comes straight from position and anchor; otherwise the bounds
  // are mapped through the whole superlayer transform.
  if (t.isIdentity())
    return cg::Rect(position_.x - anchorPoint_.x * bounds_.size.width, position_.y - anchorPoint_.y * bounds_.size.height,
                    bounds_.size.width, bounds_.size.height);
  cg::Rect local(bounds_.origin, bounds_.size);
  return transformToSuperlayer().apply(local);
}

void Layer::setFrame(const cg::Rect& frame) {
  // Standardized so a negative size is flipped first. Example: frame (10,20,100,40) with anchor
  // (0.5,0.5) sets position (60,40).
  cg::Rect f = frame.standardized();
  cg::AffineTransform t = affineTransform();
  cg::Size size = f.size;
  if (!t.isIdentity()) {
    // Keep the transform: the untransformed size is the frame mapped back.
    cg::Size back = t.inverted().apply(f.size);
    size = {std::fabs(back.width), std::fabs(back.height)};
  }
  setBounds(cg::Rect(bounds_.origin, size));
  position_ = {f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height};
}

LayerRef Layer::superlayer() const {
  if (!superlayer_) return nullptr;
  // superlayer_ is a raw pointer, so a shared reference is rebuilt from it; this needs the parent
  // to be owned by a shared_ptr.
  return std::static_pointer_cast<Layer>(superlayer_->shared_from_this());
}

void Layer::attach(const LayerRef& layer, std::size_t index) {
  // A null layer or this layer itself is ignored; keep holds the layer while it leaves its old
  // parent, whose list may hold the last reference.
  if (!layer || layer.get() == this) return;
  LayerRef keep = layer;
  if (layer->superlayer_) layer->removeFromSuperlayer();
  // Out-of-range indexes clamp to the end.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  layer->superlayer_ = this;
}

// Appends; if the layer is already a child, the index is one past the end once it is removed, and
// attach clamps it to the end.
void Layer::addSublayer(const LayerRef& layer) { attach(layer, sublayers_.size() + (layer && layer->superlayer_ == this ? 0 : 0)); }

void Layer::insertSublayerAtIndex(const LayerRef& layer, std::size_t index) { attach(layer, index); }

void Layer::insertSublayerBelow(const LayerRef& layer, const LayerRef& sibling) {
  if (!layer) return;
  LayerRef keep = layer;
  // Removing the layer first lets the sibling's index be found in the list without it; a missing
  // sibling puts the layer at the bottom (index 0).
  if (layer->superlayer_ == this) layer->removeFromSuperlayer();
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  attach(layer, it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const LayerRef& layer, const LayerRef& sibling) {
  if (!layer) return;
  LayerRef keep = layer;
  if (layer->superlayer_ == this) layer->removeFromSuperlayer();
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  // A missing sibling puts the layer on top.
  attach(layer, it == sublayers_.end() ? sublayers_.size() : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::replaceSublayer(const LayerRef& old, const LayerRef& replacement) {
  // Does nothing if old is not a child; a null replacement leaves old simply removed.
  auto it = std::find(sublayers_.begin(), sublayers_.end(), old);
  if (it == sublayers_.end()) return;
  std::size_t index = static_cast<std::size_t>(it - sublayers_.begin());
  old->removeFromSuperlayer();
  attach(replacement, index);
}

void Layer::removeFromSuperlayer() {
  if (!superlayer_) return;
  Layer* parent = superlayer_;
  auto& list = parent->sublayers_;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == this) {
      LayerRef keep = *it;  // the caller may hold the last reference through the parent
      superlayer_ = nullptr;
      list.erase(it);
      return;
    }
  // If the parent's list does not hold this layer, the back pointer is still cleared.
  superlayer_ = nullptr;
}

void Layer::layoutIfNeeded() {
  if (needsLayout_) {
    // The flag is cleared before layout, so a bounds change made during layout marks the layer
    // again.
    needsLayout_ = false;
    layoutSublayers();
  }
}

void Layer::layoutSublayers() {
  if (delegate_) delegate_->layoutSublayersOfLayer(*this);
}

void Layer::drawInContext(const cg::ContextRef& ctx) {
  if (delegate_) delegate_->drawLayerInContext(*this, ctx);
}

cg::Path roundedRectPath(const cg::Rect& rect, double radius) {
  cg::Path p;
  // A radius of 0 or less gives a plain rectangle.
  if (radius > 0) p.addRoundedRect(rect, cg::kRectCornerAllCorners, {radius, radius});
  else p.addRect(rect);
  return p;
}

namespace {
cg::Rect gravityRect(const std::string& gravity, const cg::Rect& bounds, cg::Size content) {
  // Empty content fills the bounds, as does any gravity not listed. Example: bounds 200x100,
  // content 50x50: aspect uses s = min(4,2) = 2, giving 100x100 centred; aspect fill uses s = 4,
  // giving 200x200 at y = -50.
  if (content.width <= 0 || content.height <= 0) return bounds;
  if (gravity == kCAGravityResizeAspect || gravity == kCAGravityResizeAspectFill) {
    double sx = bounds.size.width / content.width, sy = bounds.size.height / content.height;
    double s = gravity == kCAGravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    cg::Size sz{content.width * s, content.height * s};
    return cg::Rect(bounds.midX() - sz.width / 2, bounds.midY() - sz.height / 2, sz.width, sz.height);
  }
  if (gravity == kCAGravityCenter)
    return cg::Rect(bounds.midX() - content.width / 2, bounds.midY() - content.height / 2, content.width, content.height);
  if (gravity == kCAGravityTop)
    return cg::Rect(bounds.midX() - content.width / 2, bounds.minY(), content.width, content.height);
  if (gravity == kCAGravityBottom)
    return cg::Rect(bounds.midX() - content.width / 2, bounds.maxY() - content.height, content.width, content.height);
  if (gravity == kCAGravityLeft)
    return cg::Rect(bounds.minX(), bounds.midY() - content.height / 2, content.width, content.height);
  if (gravity == kCAGravityRight)
    return cg::Rect(bounds.maxX() - content.width, bounds.midY() - content.height / 2, content.width, content.height);
  return bounds;
}

// Draws a bitmap upright into rect of a top-left-origin user space.
void drawUpright(const cg::ContextRef& ctx, const cg::ImageRef& image, const cg::Rect& rect) {
  ctx->saveGState();
  // Flips y inside rect so a bitmap is not drawn upside down in top-left-origin space.
  ctx->translateCTM(rect.origin.x, rect.origin.y + rect.size.height);
  ctx->scaleCTM(1, -1);
  ctx->drawImage(cg::Rect(0, 0, rect.size.width, rect.size.height), image);
  ctx->restoreGState();
}
}  // namespace

void Layer::renderSelf(const cg::ContextRef& ctx, bool clipChildren) {
  cg::Rect b = bounds_;
  // The shadow needs opacity, a shadow colour and a background; it is the background shape,
  // offset, with no blur.
  if (shadowOpacity_ > 0 && shadowColor_ && backgroundColor_) {
    // A hard-edged shadow of the background shape.
    ctx->saveGState();
    ctx->setFillColor(shadowColor_->withAlpha(shadowColor_->alpha * shadowOpacity_));
    ctx->beginPath();
    ctx->addPath(roundedRectPath(b.offsetBy(shadowOffset_.width, shadowOffset_.height), cornerRadius_));
    ctx->fillPath();
    ctx->restoreGState();
  }
  if (backgroundColor_ && backgroundColor_->alpha > 0) {
    ctx->setFillColor(*backgroundColor_);
    ctx->beginPath();
    ctx->addPath(roundedRectPath(b, cornerRadius_));
    ctx->fillPath();
  }
  // The clip also covers contents, delegate drawing and sublayers, since render restores it only
  // after the sublayers.
  if (clipChildren) {
    ctx->beginPath();
    ctx->addPath(roundedRectPath(b, cornerRadius_));
    ctx->clip();
  }
  if (contents_) {
    cg::ImageRef shown = contents_;
    // contentsRect is in unit coordinates; e.g. a 200x100 image with (0.5,0,0.5,1) crops to pixels
    // (100,0,100,100).
    if (contentsRect_ != cg::Rect(0, 0, 1, 1)) {
      const double w = static_cast<double>(contents_->width()), h = static_cast<double>(contents_->height());
      cg::Rect pixels(contentsRect_.origin.x * w, contentsRect_.origin.y * h, contentsRect_.size.width * w,
                      contentsRect_.size.height * h);
      shown = cg::Image::createWithImageInRect(contents_, pixels);
    }
    if (shown) {
      // contentsScale turns pixels into points, e.g. 200 px at scale 2 lays out as 100 pt.
      double s = contentsScale_ > 0 ? contentsScale_ : 1;
      cg::Size contentSize{shown->width() / s, shown->height() / s};
      drawUpright(ctx, shown, gravityRect(contentsGravity_, b, contentSize));
    }
  }
  ctx->saveGState();
  drawInContext(ctx);
  ctx->restoreGState();
}

void Layer::renderInContext(const cg::ContextRef& ctx) { render(ctx, 1); }

void Layer::render(const cg::ContextRef& ctx, double inheritedAlpha) {
  // A hidden or fully transparent layer skips its whole subtree. Alpha multiplies down the tree,
  // with opacity capped at 1.
  if (!ctx || hidden_ || opacity_ <= 0) return;
  double alpha = inheritedAlpha * std::min(1.0, opacity_);
  ctx->saveGState();
  ctx->concatCTM(transformToSuperlayer());
  ctx->setAlpha(alpha);
  // The inner save scopes the masksToBounds clip, so the border is drawn unclipped and above the
  // sublayers.
  ctx->saveGState();
  renderSelf(ctx, masksToBounds_);
  renderSublayers(ctx, alpha);
  ctx->restoreGState();
  if (borderWidth_ > 0 && borderColor_) {
    ctx->setStrokeColor(*borderColor_);
    ctx->setLineWidth(borderWidth_);
    ctx->beginPath();
    // Insetting by half the line width keeps the stroke inside the bounds; the corner radius
    // shrinks by the same amount.
    ctx->addPath(roundedRectPath(bounds_.insetBy(borderWidth_ / 2, borderWidth_ / 2),
                                 std::max(0.0, cornerRadius_ - borderWidth_ / 2)));
    ctx->strokePath();
  }
  ctx->restoreGState();
}

void Layer::renderSublayers(const cg::ContextRef& ctx, double alpha) {
  // Sorts a copy by zPosition; the stable sort keeps sibling order for equal z, and sublayers_ is
  // left as it was.
  std::vector<LayerRef> ordered = sublayers_;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const LayerRef& a, const LayerRef& b) { return a->zPosition_ < b->zPosition_; });
  for (auto& s : ordered) s->render(ctx, alpha);
}

void Layer::renderChild(const LayerRef& child, const cg::ContextRef& ctx, double alpha) { child->render(ctx, alpha); }

void Layer::addAnimation(const AnimationRef& animation, const std::string& key) {
  if (!animation) return;
  // Without a key, one is made from the animation's address, so adding the same object again
  // unkeyed replaces its earlier run.
  std::string k = key.empty() ? ns::format("anim-%p", static_cast<const void*>(animation.get())) : key;
  // A running animation under the same key is stopped as not finished before the new one starts.
  removeAnimationForKey(k);
  auto running = std::make_shared<Running>();
  // The layer runs its own copy, and a beginTime of 0 or less means now.
  running->animation = animation->copy();
  AnimationRef a = running->animation;
  double now = core::Clock::current().now();
  if (a->beginTime <= 0) a->beginTime = now;
  animations_.emplace_back(k, running);
  std::weak_ptr<Running> weakRunning = running;
  std::weak_ptr<Layer> weakSelf = std::static_pointer_cast<Layer>(shared_from_this());
  auto loop = ns::RunLoop::current();
  // The start notification is posted to the run loop rather than sent during this call.
  loop->perform([a] {
    if (a->onStart) a->onStart();
    if (a->delegate) a->delegate->animationDidStart(a);
  });
  double end = a->beginTime + a->activeDuration();
  // An infinite duration gets no timer and runs until removed.
  if (std::isfinite(end)) {
    // Weak captures keep the timer from holding the layer or record alive; the stopped check skips
    // a run that was already stopped. With removedOnCompletion false the entry stays listed after
    // finishing.
    running->timer = ns::Timer::timer(std::max(0.0, end - now), false, [weakRunning, weakSelf, k](const std::shared_ptr<ns::Timer>&) {
      auto r = weakRunning.lock();
      auto self = weakSelf.lock();
      if (!r || !self || r->stopped) return;
      r->stopped = true;
      if (r->animation->removedOnCompletion) {
        auto& list = self->animations_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](auto& e) { return e.second == r; }), list.end());
      }
      notifyStop(r->animation, true);
    });
    loop->addTimer(running->timer, ns::NSRunLoopCommonModes);
  }
}

void Layer::stopAnimation(const std::string& key, bool finished) {
  // Only the first entry with the key is stopped: its timer is cancelled and, unless already
  // stopped, the stop is posted to the run loop once.
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->first != key) continue;
    auto r = it->second;
    animations_.erase(it);
    if (r->timer) r->timer->invalidate();
    if (!r->stopped) {
      r->stopped = true;
      AnimationRef a = r->animation;
      ns::RunLoop::current()->perform([a, finished] { notifyStop(a, finished); });
    }
    return;
  }
}

void Layer::removeAnimationForKey(const std::string& key) { stopAnimation(key, false); }

void Layer::removeAllAnimations() {
  // Copies the keys first because stopAnimation erases entries while the loop would be walking
  // them.
  std::vector<std::string> keys = animationKeys();
  for (auto& k : keys) stopAnimation(k, false);
}

AnimationRef Layer::animationForKey(const std::string& key) const {
  for (auto& [k, r] : animations_)
    if (k == key) return r->animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& [k, r] : animations_) keys.push_back(k);
  return keys;
}

std::string Layer::description() const {
  return ns::format("<%@: %p; position = %@; bounds = %@>", className(), static_cast<const void*>(this),
                    cg::stringFromPoint(position_), cg::stringFromRect(bounds_));
}

namespace {
// Layer colours are plain values; to the runtime they read and write as colour objects.
ns::Value boxColor(const std::optional<cg::Color>& c) {
  // An empty colour reads as nil.
  return c ? ns::Value(std::static_pointer_cast<objc::Object>(std::make_shared<ui::Color>(*c))) : ns::Value();
}
objc::SetFailure unboxColor(const ns::Value& v, std::optional<cg::Color>& out) {
  // Nil or null clears the colour; a value that is not a colour returns WrongKind and the setter
  // is not called.
  if (v.isNil() || v.isNull()) {
    out.reset();
    return objc::SetFailure::None;
  }
  auto c = ui::detail::colorFromValue(v);
  if (!c) return objc::SetFailure::WrongKind;
  out = c->CGColor();
  return objc::SetFailure::None;
}
}  // namespace

OBJC_REGISTER_NAMED(Layer, "CALayer", "NSObject") {
  ui::detail::accessor(cls, "bounds", &Layer::bounds, &Layer::setBounds);
  ui::detail::accessor(cls, "position", &Layer::position, &Layer::setPosition);
  ui::detail::accessor(cls, "anchorPoint", &Layer::anchorPoint, &Layer::setAnchorPoint);
  ui::detail::accessor(cls, "frame", &Layer::frame, &Layer::setFrame);
  ui::detail::accessor(cls, "zPosition", &Layer::zPosition, &Layer::setZPosition);
  ui::detail::accessor(cls, "hidden", &Layer::isHidden, &Layer::setHidden);
  ui::detail::accessor(cls, "opacity", &Layer::opacity, &Layer::setOpacity);
  ui::detail::accessor(cls, "masksToBounds", &Layer::masksToBounds, &Layer::setMasksToBounds);
  ui::detail::accessor(cls, "cornerRadius", &Layer::cornerRadius, &Layer::setCornerRadius);
  ui::detail::accessor(cls, "borderWidth", &Layer::borderWidth, &Layer::setBorderWidth);
  ui::detail::accessor(cls, "shadowOpacity", &Layer::shadowOpacity, &Layer::setShadowOpacity);
  ui::detail::accessor(cls, "shadowRadius", &Layer::shadowRadius, &Layer::setShadowRadius);
  ui::detail::accessor(cls, "shadowOffset", &Layer::shadowOffset, &Layer::setShadowOffset);
  ui::detail::accessor(cls, "name", &Layer::name, &Layer::setName);
  // The colours are stored as optional plain values, so they are registered by hand with boxing on
  // read and unboxing on write.
  cls.property("borderColor", "@\"UIColor\"", [](const Layer& l) { return boxColor(l.borderColor()); },
               [](Layer& l, const ns::Value& v) {
                 std::optional<cg::Color> c;
                 auto f = unboxColor(v, c);
                 if (f == objc::SetFailure::None) l.setBorderColor(c);
                 return f;
               });
  cls.property("backgroundColor", "@\"UIColor\"", [](const Layer& l) { return boxColor(l.backgroundColor()); },
               [](Layer& l, const ns::Value& v) {
                 std::optional<cg::Color> c;
                 auto f = unboxColor(v, c);
                 if (f == objc::SetFailure::None) l.setBackgroundColor(c);
                 return f;
               });
  cls.property("shadowColor", "@\"UIColor\"", [](const Layer& l) { return boxColor(l.shadowColor()); },
               [](Layer& l, const ns::Value& v) {
                 std::optional<cg::Color> c;
                 auto f = unboxColor(v, c);
                 if (f == objc::SetFailure::None) l.setShadowColor(c);
                 return f;
               });
}

}  // namespace ca
