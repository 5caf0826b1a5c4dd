/*
 * Places the footer below the content, or below the visible area when the content is shorter. Each
 * offset change is compared with happenOffsetY to get a pull percent, which drives idle, pulling
 * and refreshing. Entering refreshing animates the bottom inset out to keep the footer in view,
 * remembering the added amount and the row count. Leaving it animates that amount back and, if
 * rows arrived, sets the offset again.
 */
#include "ui/refresh/ZQRefreshBackFooter.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshExtensions.h"

using Geometry = UIViewZQExtension;
using Scroll = UIScrollViewZQExtension;

void ZQRefreshBackFooter::willMoveToSuperview(const ui::ViewRef& newSuperview) {
  ZQRefreshFooter::willMoveToSuperview(newSuperview);
  // Positions the footer at once on attach, using an empty change dictionary.
  scrollViewContentSizeDidChange(ns::Dictionary());
}

double ZQRefreshBackFooter::heightForContentBreakView() const {
  auto scroll = scrollView();
  if (!scroll) return 0;
  ui::EdgeInsets original = scrollViewOriginalInset();
  double h = Geometry::ZQ_h(*scroll) - original.bottom - original.top;
  // Example: view 600, original insets top 64 and bottom 0, content 800 gives 536 visible and 264
  // beyond it.
  return Scroll::ZQ_contentH(*scroll) - h;
}

double ZQRefreshBackFooter::happenOffsetY() const {
  double deltaH = heightForContentBreakView();
  double t0 = scrollViewOriginalInset().top;
  // Example: 264 beyond and top 64 gives 200; content 300 gives -236, so it returns -64, the
  // offset at rest.
  return deltaH > 0 ? deltaH - t0 : -t0;
}

void ZQRefreshBackFooter::scrollViewContentSizeDidChange(const ns::Dictionary& change) {
  ZQRefreshFooter::scrollViewContentSizeDidChange(change);
  auto scroll = scrollView();
  if (!scroll) return;
  ui::EdgeInsets original = scrollViewOriginalInset();
  double contentHeight = Scroll::ZQ_contentH(*scroll) + ignoredScrollViewContentInsetBottom();
  double scrollHeight = Geometry::ZQ_h(*scroll) - original.top - original.bottom + ignoredScrollViewContentInsetBottom();
  // Example: content 300 in a 536-high visible area pins the footer at 536, just below the visible
  // area rather than right under the rows.
  Geometry::setZQ_y(*this, std::max(contentHeight, scrollHeight));
}

void ZQRefreshBackFooter::scrollViewContentOffsetDidChange(const ns::Dictionary& change) {
  ZQRefreshFooter::scrollViewContentOffsetDidChange(change);
  auto scroll = scrollView();
  // While refreshing the inset is the footer's own, so it is not taken as the original here.
  if (!scroll || state() == ZQRefreshStateRefreshing) return;
  setScrollViewOriginalInset(scroll->contentInset());
  double current = Scroll::ZQ_offsetY(*scroll);
  double happen = happenOffsetY();
  if (current <= happen) return;
  double h = Geometry::ZQ_h(*this);
  // Example: footer 44, happen 200, offset 222 gives a percent of 0.5.
  double percent = (current - happen) / h;
  // After no-more-data the pull is only reported; the state never changes.
  if (state() == ZQRefreshStateNoMoreData) {
    setPullingPercent(percent);
    return;
  }
  if (scroll->isDragging()) {
    setPullingPercent(percent);
    // Pulling needs the full footer height in view: 244 in the example above.
    double threshold = happen + h;
    if (state() == ZQRefreshStateIdle && current > threshold) setState(ZQRefreshStatePulling);
    else if (state() == ZQRefreshStatePulling && current <= threshold) setState(ZQRefreshStateIdle);
  } else if (state() == ZQRefreshStatePulling) {
    beginRefreshing();
  } else if (percent < 1) {
    setPullingPercent(percent);
  }
}

void ZQRefreshBackFooter::setState(ZQRefreshControlState newState) {
  ZQRefreshControlState old = state();
  if (newState == old) return;
  ZQRefreshFooter::setState(newState);
  auto self = std::static_pointer_cast<ZQRefreshBackFooter>(sharedFromThis<ZQRefreshComponent>());
  auto scroll = scrollView();
  if (newState == ZQRefreshStateIdle || newState == ZQRefreshStateNoMoreData) {
    // The inset is restored only when leaving refreshing, which is the only time it was enlarged.
    if (old == ZQRefreshStateRefreshing) {
      ui::View::animateWithDuration(
          ZQRefreshSlowAnimationDuration,
          [self] {
            // Takes back exactly the amount added on entering refreshing, leaving other changes to
            // the inset intact.
            if (auto s = self->scrollView()) Scroll::setZQ_insetB(*s, Scroll::ZQ_insetB(*s) - self->lastBottomDelta_);
            if (self->isAutomaticallyChangeAlpha()) self->setAlpha(0.0);
          },
          [self](bool) {
            self->setPullingPercent(0.0);
            if (self->endRefreshingCompletionBlock()) self->endRefreshingCompletionBlock()();
          });
    }
    double deltaH = heightForContentBreakView();
    // New rows arrived: the offset is set again at its current value so the list shows them.
    if (old == ZQRefreshStateRefreshing && deltaH > 0 && scroll &&
        UIScrollViewZQRefresh::ZQ_totalDataCount(*scroll) != lastRefreshCount_)
      Scroll::setZQ_offsetY(*scroll, Scroll::ZQ_offsetY(*scroll));
  } else if (newState == ZQRefreshStateRefreshing) {
    // The count is recorded so that the end of loading can tell whether rows arrived.
    if (scroll) lastRefreshCount_ = UIScrollViewZQRefresh::ZQ_totalDataCount(*scroll);
    ui::View::animateWithDuration(
        ZQRefreshFastAnimationDuration,
        [self] {
          auto s = self->scrollView();
          if (!s) return;
          double bottom = Geometry::ZQ_h(*self) + self->scrollViewOriginalInset().bottom;
          double deltaH = self->heightForContentBreakView();
          // Example: footer 44, original bottom 0, -236 beyond gives 280, enough to scroll the
          // footer pinned below the visible area into view.
          if (deltaH < 0) bottom -= deltaH;  // a short list still shows the footer below the view
          // Stored relative to the current inset so that the end of loading can undo exactly this
          // change.
          self->lastBottomDelta_ = bottom - Scroll::ZQ_insetB(*s);
          Scroll::setZQ_insetB(*s, bottom);
          // Scrolls so the whole footer is visible: -64 + 44 = -20 in the example.
          Scroll::setZQ_offsetY(*s, self->happenOffsetY() + Geometry::ZQ_h(*self));
        },
        [self](bool) { self->executeRefreshingCallback(); });
  }
}

void ZQRefreshBackFooter::endRefreshing() {
  auto self = std::static_pointer_cast<ZQRefreshBackFooter>(sharedFromThis<ZQRefreshComponent>());
  // Takes effect on the main queue, so it may be called from any thread; the captured pointer
  // keeps the footer alive until then.
  dispatch::async(dispatch::main(), [self] { self->setState(ZQRefreshStateIdle); });
}

void ZQRefreshBackFooter::endRefreshingWithNoMoreData() {
  auto self = std::static_pointer_cast<ZQRefreshBackFooter>(sharedFromThis<ZQRefreshComponent>());
  dispatch::async(dispatch::main(), [self] { self->setState(ZQRefreshStateNoMoreData); });
}
