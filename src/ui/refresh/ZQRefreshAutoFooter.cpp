/*
 * Keeps the footer directly under the content and adds its height to the bottom inset while it is
 * visible and attached. It subtracts the same height on detach or hide, so the inset stays
 * balanced only if the height is unchanged in between. Offset and pan observers call
 * beginRefreshing when the footer is idle. setState then runs the refreshing callback on the main
 * queue after ZQRefreshAutoFooterCallbackDelay.
 */
#include "ui/refresh/ZQRefreshAutoFooter.h"

#include "platform/dispatch/Queue.h"
#include "ui/refresh/ZQRefreshExtensions.h"

using Geometry = UIViewZQExtension;
using Scroll = UIScrollViewZQExtension;

void ZQRefreshAutoFooter::prepare() {
  ZQRefreshFooter::prepare();
  triggerPercent_ = 1.0;
  automaticallyRefresh_ = true;
}

void ZQRefreshAutoFooter::willMoveToSuperview(const ui::ViewRef& newSuperview) {
  ZQRefreshFooter::willMoveToSuperview(newSuperview);
  if (newSuperview) {
    // A superview that is not a scroll view gets no inset change and no positioning.
    auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(newSuperview);
    if (!scroll) return;
    // A hidden footer reserves no inset, which matches setHidden adding the height only when it is
    // shown.
    if (!isHidden()) Scroll::setZQ_insetB(*scroll, Scroll::ZQ_insetB(*scroll) + Geometry::ZQ_h(*this));
    Geometry::setZQ_y(*this, Scroll::ZQ_contentH(*scroll));
  } else if (auto scroll = scrollView()) {
    if (!isHidden()) Scroll::setZQ_insetB(*scroll, Scroll::ZQ_insetB(*scroll) - Geometry::ZQ_h(*this));
  }
}

void ZQRefreshAutoFooter::scrollViewContentSizeDidChange(const ns::Dictionary& change) {
  ZQRefreshFooter::scrollViewContentSizeDidChange(change);
  // Re-pins the footer to the new content height, so it follows rows as they are added.
  if (auto scroll = scrollView()) Geometry::setZQ_y(*this, Scroll::ZQ_contentH(*scroll));
}

void ZQRefreshAutoFooter::scrollViewContentOffsetDidChange(const ns::Dictionary& change) {
  ZQRefreshFooter::scrollViewContentOffsetDidChange(change);
  auto scroll = scrollView();
  // A y of 0 means the content height is 0, so an empty list never loads by scrolling.
  if (!scroll || state() != ZQRefreshStateIdle || !automaticallyRefresh_ || Geometry::ZQ_y(*this) == 0) return;
  double viewH = Geometry::ZQ_h(*scroll);
  double contentH = Scroll::ZQ_contentH(*scroll);
  if (Scroll::ZQ_insetT(*scroll) + contentH <= viewH) return;  // the content does not fill the view
  double h = Geometry::ZQ_h(*this);
  // Example: content 1000, view 600, footer 44, bottom inset 44 (its own height), percent 1 gives
  // 1000-600+44+44-44 = 444, where the footer is fully in view. Percent 0 gives 400, the moment
  // the content's end reaches the view's bottom.
  if (Scroll::ZQ_offsetY(*scroll) >= contentH - viewH + h * triggerPercent_ + Scroll::ZQ_insetB(*scroll) - h) {
    // Only while moving towards the end, not back up.
    cg::Point oldPoint = ZQRefreshChangePoint(change, "old");
    cg::Point newPoint = ZQRefreshChangePoint(change, "new");
    if (newPoint.y > oldPoint.y) beginRefreshing();
  }
}

void ZQRefreshAutoFooter::scrollViewPanStateDidChange(const ns::Dictionary& change) {
  ZQRefreshFooter::scrollViewPanStateDidChange(change);
  auto scroll = scrollView();
  if (!scroll || state() != ZQRefreshStateIdle) return;
  // Only the end of a drag counts; began, changed and cancelled pan states are ignored.
  if (ZQRefreshChangeState(change) != static_cast<long>(ui::GestureRecognizerState::Ended)) return;
  double insetT = Scroll::ZQ_insetT(*scroll);
  double contentH = Scroll::ZQ_contentH(*scroll);
  double viewH = Geometry::ZQ_h(*scroll);
  double offsetY = Scroll::ZQ_offsetY(*scroll);
  if (insetT + contentH <= viewH) {
    // A short list: a release at rest or pulled up loads more; one pulled down does not.
    if (offsetY >= -insetT) beginRefreshing();
  } else if (offsetY >= contentH + Scroll::ZQ_insetB(*scroll) - viewH) {
    beginRefreshing();
  }
}

void ZQRefreshAutoFooter::setState(ZQRefreshControlState newState) {
  ZQRefreshControlState old = state();
  if (newState == old) return;
  ZQRefreshFooter::setState(newState);
  if (newState == ZQRefreshStateRefreshing) {
    auto self = std::static_pointer_cast<ZQRefreshAutoFooter>(sharedFromThis<ZQRefreshComponent>());
    // The lambda holds a strong pointer, so the footer lives at least until the delayed callback
    // has run.
    dispatch::after(ZQRefreshAutoFooterCallbackDelay, dispatch::main(), [self] { self->executeRefreshingCallback(); });
  } else if ((newState == ZQRefreshStateIdle || newState == ZQRefreshStateNoMoreData) && old == ZQRefreshStateRefreshing) {
    // The completion block runs only when leaving refreshing, not when idle and no-more-data
    // switch between each other.
    if (endRefreshingCompletionBlock()) endRefreshingCompletionBlock()();
  }
}

void ZQRefreshAutoFooter::setHidden(bool hidden) {
  // Read before the base call so that a repeated setHidden with the same value leaves the inset
  // alone.
  bool wasHidden = isHidden();
  ZQRefreshFooter::setHidden(hidden);
  if (wasHidden == hidden) return;
  auto scroll = scrollView();
  if (hidden) {
    // Hiding first forces idle, then returns the reserved height to the inset.
    setState(ZQRefreshStateIdle);
    if (scroll) Scroll::setZQ_insetB(*scroll, Scroll::ZQ_insetB(*scroll) - Geometry::ZQ_h(*this));
  } else if (scroll) {
    Scroll::setZQ_insetB(*scroll, Scroll::ZQ_insetB(*scroll) + Geometry::ZQ_h(*this));
    // On being shown again the footer is re-pinned, since the content may have changed while it
    // was hidden.
    Geometry::setZQ_y(*this, Scroll::ZQ_contentH(*scroll));
  }
}
