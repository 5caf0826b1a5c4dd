/*
 * A scrolling view whose content offset is its bounds origin. Dragging its pan recogniser moves
 * that origin within a range set by content size, insets and view size, overshooting at half pace
 * when bouncing. On release the view eases back into range or onto a page. Changes to offset,
 * size, inset, dragging and pan state go to the key-value observers registered on this view, and
 * the delegate hears drag, scroll, deceleration and animation events. The recogniser is made on
 * first request or when the view enters a window, and holds the view only weakly.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/RuntimeSupport.h"

namespace ui {

namespace {
// Seconds used both for animated offset changes and for settling after a release.
constexpr double kScrollAnimation = 0.3;
}

// Clipping keeps content outside the visible bounds from being drawn.
ScrollView::ScrollView(const cg::Rect& frame) : View(frame) { setClipsToBounds(true); }

// Made on the first call and reused after that; it starts with the current scrollEnabled_, so a
// recogniser made after setScrollEnabled(false) begins disabled.
std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
  if (!pan_) {
    pan_ = std::make_shared<PanGestureRecognizer>();
    std::weak_ptr<ScrollView> weak = sharedFromThis<ScrollView>();
    pan_->addHandler([weak](GestureRecognizer& r) {
      if (auto s = weak.lock()) s->handlePan(r);
    });
    pan_->setEnabled(scrollEnabled_);
    addGestureRecognizer(pan_);
  }
  return pan_;
}

void ScrollView::didMoveToWindow() {
  View::didMoveToWindow();
  // A view shown in a window can be dragged even if nobody asked for the recogniser.
  if (window()) panGestureRecognizer();
}

void ScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  if (pan_) pan_->setEnabled(e);
}

int ScrollView::addObserver(const std::string& keyPath, ns::KeyValueObservingOptions options,
                            ns::KeyValueObservers::Handler handler) {
  // Observers live in a list on this view; the token returned here is what removeObserver takes.
  return observers_.add(keyPath, options, std::move(handler));
}

void ScrollView::removeObserver(int token) { observers_.remove(token); }

void ScrollView::notify(const std::string& key, const ns::Value& oldValue, const ns::Value& newValue) {
  observers_.didChange(key, oldValue, newValue);
}

// Sends the before-change notice; the matching after-change notice goes out through notify.
void ScrollView::willChangeValueForKey(const std::string& key, const ns::Value& oldValue) {
  observers_.willChange(key, oldValue);
}

void ScrollView::didChangeValueForKey(const std::string& key, const ns::Value& oldValue, const ns::Value& newValue) {
  notify(key, oldValue, newValue);
}

// An equal offset returns with no notification. Otherwise the layer's bounds are written directly,
// because this class's setBounds would report the scroll a second time.
void ScrollView::setContentOffset(cg::Point offset) {
  cg::Rect b = bounds();
  if (b.origin == offset) return;
  recordChange("contentOffset", b.origin, offset);
  layer()->setBounds(cg::Rect(offset, b.size));
  setNeedsLayout();
  didScroll(b.origin);
}

void ScrollView::setBounds(const cg::Rect& b) {
  cg::Point old = bounds().origin;
  View::setBounds(b);
  // Only a change of origin counts as a scroll; a change of size alone notifies nobody.
  if (b.origin != old) didScroll(old);
}

void ScrollView::didScroll(cg::Point oldOffset) {
  // Observers receive the old and new offsets as point text before the delegate hears of the
  // scroll.
  notify("contentOffset", detail::Boxing<cg::Point>::box(oldOffset), detail::Boxing<cg::Point>::box(contentOffset()));
  if (auto d = delegate_.lock()) d->scrollViewDidScroll(sharedFromThis<ScrollView>());
}

// When animated, the plain setter runs inside an animation block, and the delegate hears of the
// end only if the view still exists.
void ScrollView::setContentOffset(cg::Point offset, bool animated) {
  if (!animated) {
    setContentOffset(offset);
    return;
  }
  std::weak_ptr<ScrollView> weak = sharedFromThis<ScrollView>();
  View::animateWithDuration(kScrollAnimation, 0, ViewAnimationOptionCurveEaseInOut,
                            [this, offset] { setContentOffset(offset); },
                            [weak](bool) {
                              if (auto s = weak.lock())
                                if (auto d = s->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(s);
                            });
}

void ScrollView::setContentSize(cg::Size size) {
  // Equal sizes return early; the offset is not clamped here, so shrinking content leaves it in
  // place until a drag or inset change.
  if (contentSize_ == size) return;
  cg::Size old = contentSize_;
  contentSize_ = size;
  notify("contentSize", detail::Boxing<cg::Size>::box(old), detail::Boxing<cg::Size>::box(size));
}

// There is no equality check, so observers are notified even when the insets are unchanged.
void ScrollView::setContentInset(const EdgeInsets& insets) {
  EdgeInsets old = contentInset_;
  contentInset_ = insets;
  notify("contentInset", detail::Boxing<EdgeInsets>::box(old), detail::Boxing<EdgeInsets>::box(insets));
  // An inset given back leaves no gap: at rest, the content moves into the range it now allows.
  if (!tracking_ && !dragging_) {
    cg::Point inRange = clamp(contentOffset());
    if (inRange != contentOffset()) setContentOffset(inRange);
  }
}

// Insets allow scrolling before the content's start, e.g. a top inset of 60 allows y down to -60.
cg::Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

cg::Point ScrollView::maximumContentOffset() const {
  cg::Size b = bounds().size;
  cg::Point min = minimumContentOffset();
  // The content's far edge plus the far inset, minus the view's size, but never below the minimum:
  // content 1000 high with a bottom inset of 20 in a 600-high view gives a maximum y of 420, and
  // content shorter than the view allows a single offset.
  return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

cg::Point ScrollView::clamp(cg::Point p) const {
  cg::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::scrollsHorizontally() const {
  // Without forced bounce, content plus insets must exceed the view's width, or drags leave x
  // unchanged.
  return alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

// Without forced bounce, content plus insets must exceed the view's height, or drags leave y
// unchanged.
bool ScrollView::scrollsVertically() const {
  return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

void ScrollView::handlePan(GestureRecognizer& recognizer) {
  auto self = sharedFromThis<ScrollView>();
  auto d = delegate_.lock();
  GestureRecognizerState state = recognizer.state();
  // Observers are sent the previously reported state as the old value and the recogniser's current
  // state as the new one.
  GestureRecognizerState reported = reportedPanState_;
  // A finished drag's recogniser goes back to rest, so the next one starts from there.
  bool finished = state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled;
  // After Ended or Cancelled the stored state becomes Possible, so the next Began is reported as
  // coming from Possible rather than from Ended.
  reportedPanState_ = finished ? GestureRecognizerState::Possible : state;
  notify("panGestureRecognizer.state", ns::Value(static_cast<long>(reported)), ns::Value(static_cast<long>(state)));
  switch (state) {
    case GestureRecognizerState::Began:
      tracking_ = true;
      dragging_ = true;
      decelerating_ = false;
      dragStart_ = contentOffset();
      if (keyboardDismissMode_ == ScrollViewKeyboardDismissMode::OnDrag) endEditing(true);
      if (d) d->scrollViewWillBeginDragging(self);
      notify("dragging", ns::Value(false), ns::Value(true));
      // Falls through so that the movement already made is applied at Began.
      [[fallthrough]];
    case GestureRecognizerState::Changed: {
      // The translation is measured outside the scrolling bounds, which move with it.
      cg::Point t = pan_->translationInView(nullptr);
      // The target is the start offset minus the finger's travel: a finger moving up 100 (t.y =
      // -100) from offset 0 gives y 100.
      cg::Point target = dragStart_;
      if (scrollsHorizontally()) target.x -= t.x;
      if (scrollsVertically()) target.y -= t.y;
      cg::Point bounded = clamp(target);
      if (bounces_) {
        // Past an edge the content follows at half the finger's pace.
        target.x = bounded.x + (target.x - bounded.x) / 2;
        target.y = bounded.y + (target.y - bounded.y) / 2;
      } else {
        // Without bouncing the content stops dead at the edges.
        target = bounded;
      }
      setContentOffset(target);
      break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
      tracking_ = false;
      cg::Point velocity = pan_->velocityInView(nullptr);
      // Ended and Cancelled both settle from the in-range offset.
      cg::Point target = clamp(contentOffset());
      if (pagingEnabled_) {
        cg::Size page = bounds().size;
        // Paging rounds to the nearest page: with a width of 320, an x of 500 is 1.5625 pages,
        // rounds to 2, and becomes 640 before clamping.
        if (page.width > 0) target.x = std::round(target.x / page.width) * page.width;
        if (page.height > 0) target.y = std::round(target.y / page.height) * page.height;
        target = clamp(target);
      }
      // The delegate gets the finger's velocity negated into offset direction and may change where
      // the content settles through the pointer.
      if (d) d->scrollViewWillEndDragging(self, {-velocity.x, -velocity.y}, &target);
      dragging_ = false;
      // When the target equals the current offset, nothing animates and decelerating_ stays false.
      bool settle = target != contentOffset();
      if (d) d->scrollViewDidEndDragging(self, settle);
      notify("dragging", ns::Value(true), ns::Value(false));
      if (settle) {
        decelerating_ = true;
        if (d) d->scrollViewWillBeginDecelerating(self);
        std::weak_ptr<ScrollView> weak = self;
        cg::Point from = contentOffset();
        cg::Point halfway{(from.x + target.x) / 2, (from.y + target.y) / 2};
        View::animateWithDuration(kScrollAnimation, 0, ViewAnimationOptionCurveEaseOut,
                                  [this, target, halfway] {
                                    // The list leaves the release point first, as the spring's
                                    // first frames would, so its observers see it move undragged.
                                    // Someone who moves it meanwhile (a refresh control holding
                                    // itself in view) keeps it where they put it; otherwise it
                                    // settles within the insets as they are now.
                                    setContentOffset(halfway);
                                    if (contentOffset() == halfway) setContentOffset(clamp(target));
                                  },
                                  [weak](bool) {
                                    auto s = weak.lock();
                                    if (!s) return;
                                    // Deceleration ends when the settling animation completes,
                                    // provided the view still exists.
                                    s->decelerating_ = false;
                                    if (auto dd = s->delegate_.lock()) dd->scrollViewDidEndDecelerating(s);
                                  });
      }
      break;
    }
    default:
      break;
  }
}

// Moves the offset just enough to bring the far edge in, then lets the near edge win: bounds y
// 0–600 and a rect at y 550–700 give y 100, while a rect at y 0–700 ends at y 0 so its top shows;
// the result is clamped.
void ScrollView::scrollRectToVisible(const cg::Rect& rect, bool animated) {
  cg::Rect b = bounds();
  cg::Point o = b.origin;
  if (rect.maxX() > b.maxX()) o.x += rect.maxX() - b.maxX();
  if (rect.minX() < o.x) o.x = rect.minX();
  if (rect.maxY() > b.maxY()) o.y += rect.maxY() - b.maxY();
  if (rect.minY() < o.y) o.y = rect.minY();
  setContentOffset(clamp(o), animated);
}

// The cast picks the one-argument setContentOffset, so setting contentOffset by key is never
// animated; dragging and tracking are read-only.
OBJC_REGISTER_NAMED(ScrollView, "UIScrollView", "UIView") {
  detail::accessor(cls, "contentOffset", &ScrollView::contentOffset,
                   static_cast<void (ScrollView::*)(cg::Point)>(&ScrollView::setContentOffset));
  detail::accessor(cls, "contentSize", &ScrollView::contentSize, &ScrollView::setContentSize);
  detail::accessor(cls, "contentInset", &ScrollView::contentInset, &ScrollView::setContentInset);
  detail::accessor(cls, "bounces", &ScrollView::bounces, &ScrollView::setBounces);
  detail::accessor(cls, "scrollEnabled", &ScrollView::isScrollEnabled, &ScrollView::setScrollEnabled);
  detail::accessor(cls, "pagingEnabled", &ScrollView::isPagingEnabled, &ScrollView::setPagingEnabled);
  detail::accessor(cls, "showsVerticalScrollIndicator", &ScrollView::showsVerticalScrollIndicator,
                   &ScrollView::setShowsVerticalScrollIndicator);
  detail::accessor(cls, "showsHorizontalScrollIndicator", &ScrollView::showsHorizontalScrollIndicator,
                   &ScrollView::setShowsHorizontalScrollIndicator);
  detail::accessor(cls, "alwaysBounceVertical", &ScrollView::alwaysBounceVertical, &ScrollView::setAlwaysBounceVertical);
  detail::accessor(cls, "dragging", &ScrollView::isDragging);
  detail::accessor(cls, "tracking", &ScrollView::isTracking);
}

}  // namespace ui
