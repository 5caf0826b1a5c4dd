/*
 * Builds the view tree on top of layers: each View owns a layer whose frame, bounds, position,
 * transform, opacity and background it drives, and keeps its sublayer order in step with its
 * subview list. Adding and removing subviews calls the superview and window hooks in a fixed
 * order, and takes the keyboard away from a view that leaves its window or is hidden. Geometry
 * changes are recorded through recordChange, resize subviews by their autoresizing masks and mark
 * layout; layoutIfNeeded then runs constraints, layoutSubviews and the controller hooks down the
 * tree. Coordinates convert by composing layer transforms up to the root, and hit testing tries
 * subviews front to back.
 */
#include "platform/ui/View.h"
#include "platform/ui/MainThread.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

ColorRef defaultTintColor() { return Color::colorWithRed(0, 122.0 / 255.0, 1, 1); }

View::View() : View(cg::Rect()) {}

View::View(const cg::Rect& frame) : View(frame, std::make_shared<ca::Layer>()) {}

View::View(const cg::Rect& frame, ca::LayerRef layer) : layer_(std::move(layer)) {
  layer_->setDelegate(this);
  layer_->setFrame(frame);
  layer_->setOpaque(true);  // views are opaque unless they say otherwise (labels, controls, images)
}

View::~View() {
  // Unhooks the layer and the gesture recognizers, which hold a plain pointer to this view.
  layer_->setDelegate(nullptr);
  for (auto& g : gestureRecognizers_) g->setViewInternal(nullptr);
}

// ---- geometry ----

void View::setFrame(const cg::Rect& frame) {
  cg::Rect old = this->frame();
  cg::Size oldSize = bounds().size;
  if (old != frame) recordChange("frame", old, frame);
  layer_->setFrame(frame);
  // Only a change of size resizes subviews and marks layout; moving a view leaves both alone.
  if (bounds().size != oldSize) {
    applyAutoresizing(oldSize);
    setNeedsLayout();
  }
}

void View::setBounds(const cg::Rect& bounds) {
  cg::Rect old = this->bounds();
  // Setting equal bounds does nothing, not even record a change.
  if (old == bounds) return;
  recordChange("bounds", old, bounds);
  layer_->setBounds(bounds);
  if (old.size != bounds.size) {
    applyAutoresizing(old.size);
    setNeedsLayout();
  }
}

void View::setCenter(const cg::Point& center) {
  cg::Point old = this->center();
  if (old != center) recordChange("center", old, center);
  layer_->setPosition(center);
}

void View::setTransform(const cg::AffineTransform& t) {
  cg::AffineTransform old = transform();
  if (old != t) recordChange("transform", old, t);
  layer_->setAffineTransform(t);
}

void View::applyAutoresizing(cg::Size oldSize) {
  if (!autoresizesSubviews_) return;
  cg::Size newSize = bounds().size;
  double dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
  if (dw == 0 && dh == 0) return;
  // Iterates a copy of the list, so the loop is not disturbed if a subview's setFrame changes it.
  for (auto& sub : std::vector<ViewRef>(subviews_)) {
    unsigned m = sub->autoresizingMask_;
    if (m == ViewAutoresizingNone) continue;
    cg::Rect f = sub->frame();
    // Splits one axis's change among start margin, size and end margin, changing only the flexible
    // ones; the end margin is not written back and takes whatever remains.
    auto distribute = [](double delta, double start, double size, double end, bool flexStart, bool flexSize,
                         bool flexEnd, double& outStart, double& outSize) {
      outStart = start;
      outSize = size;
      // For example, width grows by 30 with a flexible left margin and width, x 20 and width 40:
      // total is 60, x gets 30·20/60 = 10 to become 30 and the width gets 20 to become 60.
      double total = (flexStart ? start : 0) + (flexSize ? size : 0) + (flexEnd ? end : 0);
      int count = int(flexStart) + int(flexSize) + int(flexEnd);
      if (count == 0) return;
      // Flexible parts share the change in proportion to their sizes (equally when all are 0).
      auto share = [&](bool flex, double part) {
        if (!flex) return 0.0;
        // When all flexible parts are 0 they share the change equally, e.g. 30 over two parts
        // gives 15 each.
        return total > 0 ? delta * part / total : delta / count;
      };
      outStart = start + share(flexStart, start);
      outSize = size + share(flexSize, size);
    };
    double x, w, y, h;
    // The end margin is taken from the old size, before the superview grew or shrank.
    distribute(dw, f.origin.x, f.size.width, oldSize.width - f.maxX(), m & ViewAutoresizingFlexibleLeftMargin,
               m & ViewAutoresizingFlexibleWidth, m & ViewAutoresizingFlexibleRightMargin, x, w);
    distribute(dh, f.origin.y, f.size.height, oldSize.height - f.maxY(), m & ViewAutoresizingFlexibleTopMargin,
               m & ViewAutoresizingFlexibleHeight, m & ViewAutoresizingFlexibleBottomMargin, y, h);
    // Shrinking can drive a size below 0; it is held at 0.
    sub->setFrame(cg::Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
  }
}

// ---- looks ----

void View::setAlpha(double alpha) {
  double old = this->alpha();
  if (old != alpha) recordChange("alpha", old, alpha);
  layer_->setOpacity(alpha);
}

void View::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  layer_->setHidden(hidden);
  if (hidden) {
    // A hidden view cannot keep the keyboard.
    if (auto w = window()) {
      auto fr = std::dynamic_pointer_cast<View>(w->firstResponder());
      // The first responder is made to resign when it is this view or inside it.
      if (fr && (fr.get() == this || fr->isDescendantOfView(this))) fr->resignFirstResponder();
    }
  }
}

void View::setBackgroundColor(const ColorRef& color) {
  // A change is recorded only when the colour really differs: two pointers to equal colours do not
  // count.
  if (backgroundColor_ != color && !(backgroundColor_ && color && backgroundColor_->isEqual(*color)))
    recordChange("backgroundColor", backgroundColor_, color);
  backgroundColor_ = color;
  // A null colour clears the layer's background.
  if (color) layer_->setBackgroundColor(color->CGColor());
  else layer_->setBackgroundColor(std::nullopt);
}

void View::setContentMode(ViewContentMode mode) {
  contentMode_ = mode;
  setNeedsDisplay();
}

ColorRef View::tintColor() const {
  if (tintColor_) return tintColor_;
  if (auto s = superview()) return s->tintColor();
  // Made once and never released; views with no tint anywhere up their chain all share it.
  static ColorRef& blue = *new ColorRef(defaultTintColor());
  return blue;
}

void View::setTintColor(const ColorRef& color) {
  tintColor_ = color;
  // Tells this view and, recursively, each subview without a tint of its own; a subview with its
  // own tint and its whole subtree are not told.
  std::function<void(View&)> notify = [&](View& v) {
    v.tintColorDidChange();
    for (auto& s : v.subviews_)
      if (!s->tintColor_) notify(*s);
  };
  notify(*this);
}

// ---- the tree ----

WindowRef View::window() const {
  const View* v = this;
  while (true) {
    // Walks up the superviews until it finds a Window; a Window is its own window.
    if (auto w = dynamic_cast<const Window*>(v)) return std::const_pointer_cast<Window>(w->sharedFromThis<Window>());
    auto s = v->superview_.lock();
    if (!s) return nullptr;
    v = s.get();
  }
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  // A view counts as its own descendant.
  for (const View* v = this; v;) {
    if (v == view) return true;
    auto s = v->superview_.lock();
    v = s.get();
  }
  return false;
}

void View::notifyWindowChange(const WindowRef& oldWindow, const WindowRef& newWindow, bool will) {
  if (will) willMoveToWindow(newWindow);
  else didMoveToWindow();
  // Each view gets the hook before its subviews, both for will and did; the controller is told
  // after the whole subtree has moved.
  for (auto& s : std::vector<ViewRef>(subviews_)) s->notifyWindowChange(oldWindow, newWindow, will);
  if (!will)
    if (auto c = controller_.lock()) c->viewDidMoveToWindowInternal(newWindow != nullptr);
}

// Puts the view's layer just below the next subview's layer when that layer already sits here,
// else on top, so layer order follows subviews_.
void View::syncSublayer(const ViewRef& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  auto next = it + 1;
  view->layer_->removeFromSuperlayer();
  if (next != subviews_.end() && (*next)->layer_->superlayer().get() == layer_.get())
    layer_->insertSublayerBelow(view->layer_, (*next)->layer_);
  else
    layer_->addSublayer(view->layer_);
}

void View::insertAt(const ViewRef& view, std::size_t index) {
  UI_ASSERT_MAIN();
  // Null and the view itself are ignored.
  if (!view || view.get() == this) return;
  if (isDescendantOfView(view.get())) {
    ns::Log("View %@ cannot be added to its own descendant; ignored", view->description());
    return;
  }
  ViewRef self = sharedFromThis<View>();
  // A strong reference kept while the view is unlinked from its old parent, whose list `view` may
  // be a reference into.
  ViewRef keep = view;
  // Reordering among siblings changes no superview or window, so no hooks run.
  if (view->superview_.lock().get() == this) {
    // Reordering among siblings.
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    // Clamped after the erase, because the list is one shorter now.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    syncSublayer(view);
    return;
  }
  WindowRef oldWindow = view->window();
  WindowRef newWindow = window();
  // Order: will-superview, will-window, unlink from the old parent, link here, place the layer,
  // did-superview, did-window, didAddSubview, then the layout marks.
  view->willMoveToSuperview(self);
  if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow, true);
  if (auto old = view->superview()) {
    old->willRemoveSubview(view);
    auto& list = old->subviews_;
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
    old->setNeedsLayout();
  }
  view->superview_ = self;
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  syncSublayer(view);
  view->didMoveToSuperview();
  if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow, false);
  didAddSubview(view);
  setNeedsLayout();
  if (newWindow) view->setNeedsLayout();
}

// A view that is already a child is erased first, which shortens the list by one, so size − 1 puts
// it last.
void View::addSubview(const ViewRef& view) { insertAt(view, subviews_.size() - (view && view->superview_.lock().get() == this ? 1 : 0)); }

void View::insertSubviewAtIndex(const ViewRef& view, std::size_t index) { insertAt(view, index); }

void View::insertSubviewBelow(const ViewRef& view, const ViewRef& sibling) {
  if (!view) return;
  if (view == sibling) return;
  bool mine = view->superview_.lock().get() == this;
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) {
    // A sibling that is not a subview here sends the view to the top.
    insertAt(view, mine ? subviews_.size() - 1 : subviews_.size());
    return;
  }
  std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
  if (mine) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // If the view sits before the sibling, erasing it moves the sibling down one: in [A, V, B, S],
    // V below S gives index 3 − 1 = 2 and then [A, B, V, S].
    if (static_cast<std::size_t>(cur - subviews_.begin()) < index) --index;
  }
  insertAt(view, index);
}

void View::insertSubviewAbove(const ViewRef& view, const ViewRef& sibling) {
  if (!view) return;
  if (view == sibling) return;
  bool mine = view->superview_.lock().get() == this;
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) {
    insertAt(view, mine ? subviews_.size() - 1 : subviews_.size());
    return;
  }
  // Above means one past the sibling, with the same shift when the view currently sits before it.
  std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
  if (mine) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    if (static_cast<std::size_t>(cur - subviews_.begin()) < index) --index;
  }
  insertAt(view, index);
}

void View::exchangeSubviewAtIndex(std::size_t a, std::size_t b) {
  if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
  std::swap(subviews_[a], subviews_[b]);
  // Both layers are placed again; membership is unchanged, so no hooks run.
  syncSublayer(subviews_[a]);
  syncSublayer(subviews_[b]);
}

void View::bringSubviewToFront(const ViewRef& view) {
  if (!view || view->superview_.lock().get() != this) return;
  // size − 1, because the view is erased before it is inserted again.
  insertAt(view, subviews_.size() - 1);
}

void View::sendSubviewToBack(const ViewRef& view) {
  if (!view || view->superview_.lock().get() != this) return;
  insertAt(view, 0);
}

void View::removeFromSuperview() {
  UI_ASSERT_MAIN();
  ViewRef parent = superview();
  if (!parent) return;
  ViewRef self = sharedFromThis<View>();
  WindowRef oldWindow = window();
  // The first responder leaves with its view.
  if (oldWindow) {
    auto fr = std::dynamic_pointer_cast<View>(oldWindow->firstResponder());
    if (fr && (fr.get() == this || fr->isDescendantOfView(this))) fr->resignFirstResponder();
  }
  // Order: willRemoveSubview, will-superview, will-window, unlink and drop the layer,
  // did-superview, did-window, then the old parent's layout mark.
  parent->willRemoveSubview(self);
  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWindowChange(oldWindow, nullptr, true);
  auto& list = parent->subviews_;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  layer_->removeFromSuperlayer();
  superview_.reset();
  didMoveToSuperview();
  if (oldWindow) notifyWindowChange(oldWindow, nullptr, false);
  parent->setNeedsLayout();
}

// Depth first, the view itself before its subviews, so the first match in subview order wins.
ViewRef View::viewWithTag(long tag) {
  if (tag_ == tag) return sharedFromThis<View>();
  for (auto& s : subviews_)
    if (auto found = s->viewWithTag(tag)) return found;
  return nullptr;
}

// ---- coordinates ----

namespace {
// Local coordinates of v to the space its root sits in (the screen, for a window).
cg::AffineTransform toRootSpace(const View* v) {
  cg::AffineTransform t;
  while (v) {
    // Each step appends the next ancestor's transform, so local coordinates go first through the
    // view's own layer and last through the root's.
    t = t.concat(v->layer()->transformToSuperlayer());
    auto s = v->superview();
    v = s.get();
  }
  return t;
}

const View* rootOf(const View* v) {
  while (auto s = v->superview()) v = s.get();
  return v;
}
}  // namespace

cg::Point View::convertPointToView(cg::Point point, const ViewRef& view) const {
  const View* target = view.get();
  WindowRef w;
  if (!target) {
    w = window();
    // A null view stands for the window, or for the tree's root when the view is in no window.
    target = w ? w.get() : rootOf(this);
  }
  // The point goes up into root space from this view and back down through the target's inverted
  // chain.
  return toRootSpace(target).inverted().apply(toRootSpace(this).apply(point));
}

cg::Point View::convertPointFromView(cg::Point point, const ViewRef& view) const {
  const View* source = view.get();
  WindowRef w;
  if (!source) {
    w = window();
    source = w ? w.get() : rootOf(this);
  }
  return toRootSpace(this).inverted().apply(toRootSpace(source).apply(point));
}

cg::Rect View::convertRectToView(const cg::Rect& rect, const ViewRef& view) const {
  const View* target = view.get();
  WindowRef w;
  if (!target) {
    w = window();
    target = w ? w.get() : rootOf(this);
  }
  return toRootSpace(this).concat(toRootSpace(target).inverted()).apply(rect);
}

cg::Rect View::convertRectFromView(const cg::Rect& rect, const ViewRef& view) const {
  const View* source = view.get();
  WindowRef w;
  if (!source) {
    w = window();
    source = w ? w.get() : rootOf(this);
  }
  return toRootSpace(source).concat(toRootSpace(this).inverted()).apply(rect);
}

bool View::pointInside(cg::Point point, const EventRef&) const { return bounds().containsPoint(point); }

ViewRef View::hitTest(cg::Point point, const EventRef& event) {
  // Hidden views, views that ignore interaction and views with alpha below 0.01 take no touch, and
  // neither do their subviews.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  // Subviews are tried from the last, the frontmost, each with the point converted into its own
  // space through its layer.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    ViewRef sub = *it;
    cg::Point p = sub->layer_->pointFromSuperlayer(point);
    if (auto hit = sub->hitTest(p, event)) return hit;
  }
  // No subview took the point, so this view is the hit.
  return sharedFromThis<View>();
}

// ---- layout ----

cg::Size View::sizeThatFits(cg::Size) const { return bounds().size; }

void View::sizeToFit() {
  // Only the size changes; the origin is kept.
  cg::Size s = sizeThatFits(bounds().size);
  cg::Rect f = frame();
  setFrame(cg::Rect(f.origin, s));
}

void View::invalidateIntrinsicContentSize() {
  // The intrinsic size matters to layout only through constraints, solved by the ancestors.
  if (translatesAutoresizing_) return;
  for (auto s = superview(); s; s = s->superview()) s->setNeedsLayout();
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  layer_->setNeedsLayout();
  // Besides the flags, a layout pass is scheduled to run them.
  detail::scheduleLayoutPass();
}

void View::layoutIfNeeded() {
  updateConstraintsIfNeeded();
  // The flag is cleared before layoutSubviews, so a setNeedsLayout called during it stays set for
  // a later pass.
  if (needsLayout_) {
    needsLayout_ = false;
    auto controller = controller_.lock();
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
  }
  // Subviews are laid out after their parent, from a copy of the list.
  for (auto& s : std::vector<ViewRef>(subviews_)) s->layoutIfNeeded();
}

void View::layoutSubviews() { detail::solveConstraints(*this); }

void View::addConstraint(const LayoutConstraintRef& c) {
  if (!c) return;
  // A constraint already here is not added twice, but its owner is set and layout is marked all
  // the same.
  if (std::find(constraints_.begin(), constraints_.end(), c) == constraints_.end()) constraints_.push_back(c);
  c->setOwnerInternal(sharedFromThis<View>());
  setNeedsLayout();
  if (auto s = superview()) s->setNeedsLayout();
}

void View::addConstraints(const std::vector<LayoutConstraintRef>& cs) {
  for (auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const LayoutConstraintRef& c) {
  auto it = std::find(constraints_.begin(), constraints_.end(), c);
  if (it == constraints_.end()) return;
  constraints_.erase(it);
  c->setOwnerInternal(nullptr);
  setNeedsLayout();
  if (auto s = superview()) s->setNeedsLayout();
}

void View::removeConstraints(const std::vector<LayoutConstraintRef>& cs) {
  for (auto& c : cs) removeConstraint(c);
}

void View::updateConstraintsIfNeeded() {
  if (!needsUpdateConstraints_) return;
  needsUpdateConstraints_ = false;
  updateConstraints();
}

// ---- drawing ----

void View::setNeedsDisplay() {
  layer_->setNeedsDisplay();
  // A view on screen draws in the next pass (the tree is walked on the main thread only).
  if (ns::RunLoop::isMainThread() && window()) detail::scheduleLayoutPass();
}

void View::drawLayerInContext(ca::Layer&, const cg::ContextRef& ctx) {
  // ctx becomes the current context for drawRect and is popped afterwards.
  graphicsPushContext(ctx);
  drawRect(bounds());
  graphicsPopContext();
}

ImageRef View::snapshotImage(double scale) {
  cg::Size size = bounds().size;
  // An empty size gives no image.
  if (size.width <= 0 || size.height <= 0) return nullptr;
  layoutIfNeeded();
  graphicsBeginImageContextWithOptions(size, false, scale);
  cg::ContextRef ctx = graphicsGetCurrentContext();
  if (ctx) {
    // Render in this view's own bounds space: undo its placement in the superview.
    ctx->concatCTM(layer_->transformToSuperlayer().inverted());
    layer_->renderInContext(ctx);
  }
  ImageRef image = graphicsGetImageFromCurrentImageContext();
  graphicsEndImageContext();
  return image;
}

bool View::drawViewHierarchyInRect(const cg::Rect& rect, bool) {
  cg::ContextRef ctx = graphicsGetCurrentContext();
  if (!ctx) return false;
  layoutIfNeeded();
  cg::Rect b = bounds();
  ctx->saveGState();
  ctx->translateCTM(rect.origin.x, rect.origin.y);
  // Scales bounds to fill rect: bounds of 100×50 drawn into 200×100 scale by 2 on each axis; empty
  // bounds skip the scaling.
  if (b.size.width > 0 && b.size.height > 0) ctx->scaleCTM(rect.size.width / b.size.width, rect.size.height / b.size.height);
  ctx->concatCTM(layer_->transformToSuperlayer().inverted());
  layer_->renderInContext(ctx);
  ctx->restoreGState();
  return true;
}

// ---- editing ----

bool View::isFirstResponder() const {
  auto w = window();
  return w && w->firstResponder().get() == this;
}

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto w = window();
  if (!w) return false;
  // Already first responder counts as success.
  if (isFirstResponder()) return true;
  {
    detail::KeyboardUpdateDeferral deferral;
    if (auto current = w->firstResponder()) {
      if (!current->canResignFirstResponder() || !current->resignFirstResponder()) return false;
      // If another responder took over while the current one resigned, this view does not take the
      // focus.
      if (w->firstResponder() && w->firstResponder() != current) return false;
    }
    w->setFirstResponderInternal(sharedFromThis<Responder>());
  }
  // Called after the scope with the deferral object has ended.
  detail::firstResponderChanged();
  return true;
}

bool View::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (auto w = window()) w->setFirstResponderInternal(nullptr);
  detail::firstResponderChanged();
  return true;
}

bool View::endEditing(bool force) {
  auto w = window();
  if (!w) return true;
  auto fr = std::dynamic_pointer_cast<View>(w->firstResponder());
  // Nothing to end when the first responder is outside this view's subtree.
  if (!fr || !(fr.get() == this || fr->isDescendantOfView(this))) return true;
  if (force) {
    fr->resignFirstResponder();
    if (w->firstResponder() == fr) {
      // Forced: take it away even from a responder that refuses.
      w->setFirstResponderInternal(nullptr);
      detail::firstResponderChanged();
    }
    return true;
  }
  // Unforced, it succeeds only if the responder agreed and is really gone.
  return fr->resignFirstResponder() && w->firstResponder() != fr;
}

ResponderRef View::nextResponder() const {
  // The view's controller comes before its superview in the responder chain.
  if (auto c = controller_.lock()) return c;
  return superview();
}

// ---- gestures ----

void View::addGestureRecognizer(const GestureRecognizerRef& recognizer) {
  if (!recognizer) return;
  // A recognizer moves off its earlier view before it joins this one.
  if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
  if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) == gestureRecognizers_.end())
    gestureRecognizers_.push_back(recognizer);
  // The recognizer keeps a plain pointer to this view; the destructor and removeGestureRecognizer
  // clear it.
  recognizer->setViewInternal(this);
}

void View::removeGestureRecognizer(const GestureRecognizerRef& recognizer) {
  auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
  if (it == gestureRecognizers_.end()) return;
  gestureRecognizers_.erase(it);
  recognizer->setViewInternal(nullptr);
}

void View::addMotionEffect(const objc::ObjectRef& effect) {
  // Null and duplicate effects are not added.
  if (effect && std::find(motionEffects_.begin(), motionEffects_.end(), effect) == motionEffects_.end())
    motionEffects_.push_back(effect);
}

void View::removeMotionEffect(const objc::ObjectRef& effect) {
  motionEffects_.erase(std::remove(motionEffects_.begin(), motionEffects_.end(), effect), motionEffects_.end());
}

std::string View::description() const {
  std::string s = ns::format("<%@: %p; frame = %@", className(), static_cast<const void*>(this), cg::stringFromRect(frame()));
  if (isHidden()) s += "; hidden = YES";
  // Hidden state, a nonzero tag and an alpha other than 1 appear only when they apply.
  if (tag_ != 0) s += ns::format("; tag = %ld", tag_);
  if (alpha() != 1) s += ns::format("; alpha = %g", alpha());
  return s + ">";
}

// Registers the class with the runtime as UIView under UIResponder and exposes these properties by
// key; layer and superview have getters only.
OBJC_REGISTER_NAMED(View, "UIView", "UIResponder") {
  detail::accessor(cls, "frame", &View::frame, &View::setFrame);
  detail::accessor(cls, "bounds", &View::bounds, &View::setBounds);
  detail::accessor(cls, "center", &View::center, &View::setCenter);
  detail::accessor(cls, "alpha", &View::alpha, &View::setAlpha);
  detail::accessor(cls, "hidden", &View::isHidden, &View::setHidden);
  detail::accessor(cls, "tag", &View::tag, &View::setTag);
  detail::accessor(cls, "backgroundColor", &View::backgroundColor, &View::setBackgroundColor);
  detail::accessor(cls, "tintColor", &View::tintColor, &View::setTintColor);
  detail::accessor(cls, "clipsToBounds", &View::clipsToBounds, &View::setClipsToBounds);
  detail::accessor(cls, "opaque", &View::isOpaque, &View::setOpaque);
  detail::accessor(cls, "userInteractionEnabled", &View::isUserInteractionEnabled, &View::setUserInteractionEnabled);
  detail::accessor(cls, "multipleTouchEnabled", &View::isMultipleTouchEnabled, &View::setMultipleTouchEnabled);
  detail::accessor(cls, "exclusiveTouch", &View::isExclusiveTouch, &View::setExclusiveTouch);
  detail::accessor(cls, "contentMode", &View::contentMode, &View::setContentMode);
  detail::accessor(cls, "autoresizingMask", &View::autoresizingMask, &View::setAutoresizingMask);
  detail::accessor(cls, "autoresizesSubviews", &View::autoresizesSubviews, &View::setAutoresizesSubviews);
  detail::accessor(cls, "translatesAutoresizingMaskIntoConstraints", &View::translatesAutoresizingMaskIntoConstraints,
                   &View::setTranslatesAutoresizingMaskIntoConstraints);
  detail::accessor(cls, "accessibilityIdentifier", &View::accessibilityIdentifier, &View::setAccessibilityIdentifier);
  detail::accessor(cls, "accessibilityLabel", &View::accessibilityLabel, &View::setAccessibilityLabel);
  detail::accessor(cls, "layer", &View::layer);
  detail::accessor(cls, "superview", &View::superview);
}

}  // namespace ui
