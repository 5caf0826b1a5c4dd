/*
 * The pull-down header sits above the content and follows the scroll offset. While dragging it
 * turns the pull into a percent and moves between Idle and Pulling; letting go while Pulling
 * begins refreshing. Entering Refreshing animates the top inset to the original plus the header
 * height, and the callback runs when that animation ends. Going from Refreshing back to Idle saves
 * the time, gives back the inset by insetTDelta_ and fades. During refreshing each offset change
 * resizes the top inset and records the difference in insetTDelta_.
 */
#include "ui/refresh/ZQRefreshHeader.h"

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/refresh/ZQRefreshExtensions.h"

using Geometry = UIViewZQExtension;
using Scroll = UIScrollViewZQExtension;

void ZQRefreshHeader::prepare() {
  ZQRefreshComponent::prepare();
  lastUpdatedTimeKey_ = ZQRefreshHeaderLastUpdatedTimeKey;
  Geometry::setZQ_h(*this, ZQRefreshHeaderHeight);
}

void ZQRefreshHeader::placeSubviews() {
  ZQRefreshComponent::placeSubviews();
  // For example, height 54 with nothing ignored puts the header at y -54, just above the content.
  Geometry::setZQ_y(*this, -Geometry::ZQ_h(*this) - ignoredInsetTop_);
}

std::optional<double> ZQRefreshHeader::lastUpdatedTime() const {
  // With an empty key no time is read, and none is saved when a refresh ends.
  if (lastUpdatedTimeKey_.empty()) return std::nullopt;
  // Anything but a date under the key reads as never refreshed.
  return ns::UserDefaults::standardUserDefaults()->objectForKey(lastUpdatedTimeKey_).dateValue();
}

void ZQRefreshHeader::offsetChangedWhileRefreshing() {
  // Off screen the inset is not adjusted.
  if (!window()) return;
  auto scroll = scrollView();
  if (!scroll) return;
  double t0 = scrollViewOriginalInset().top;
  double h = Geometry::ZQ_h(*this);
  // The inset follows the pull within [t0, t0 + h], e.g. t0 64, h 54: offset -100 gives 100 and
  // delta -36, offset -150 is capped at 118 with delta -54, and offset 0 gives 64 with delta 0.
  double insetT = std::max(-Scroll::ZQ_offsetY(*scroll), t0);
  if (insetT > h + t0) insetT = h + t0;
  Scroll::setZQ_insetT(*scroll, insetT);
  insetTDelta_ = t0 - insetT;
}

void ZQRefreshHeader::scrollViewContentOffsetDidChange(const ns::Dictionary& change) {
  ZQRefreshComponent::scrollViewContentOffsetDidChange(change);
  auto scroll = scrollView();
  if (!scroll) return;
  if (state() == ZQRefreshStateRefreshing) {
    offsetChangedWhileRefreshing();
    return;
  }
  // Outside refreshing the inset is read again on each change, so outside changes become the new
  // baseline.
  setScrollViewOriginalInset(scroll->contentInset());
  double offsetY = Scroll::ZQ_offsetY(*scroll);
  double happenOffsetY = -scrollViewOriginalInset().top;
  // An offset above -t0 means the header is scrolled out of view.
  if (offsetY > happenOffsetY) return;  // out of view
  double h = Geometry::ZQ_h(*this);
  double threshold = happenOffsetY - h;
  // For example, t0 64, h 54, offset -91 gives threshold -118 and percent 27 / 54 = 0.5.
  double percent = (happenOffsetY - offsetY) / h;
  if (scroll->isDragging()) {
    setPullingPercent(percent);
    if (state() == ZQRefreshStateIdle && offsetY < threshold) setState(ZQRefreshStatePulling);
    else if (state() == ZQRefreshStatePulling && offsetY >= threshold) setState(ZQRefreshStateIdle);
  } else if (state() == ZQRefreshStatePulling) {
    beginRefreshing();
  } else if (percent < 1) {
    setPullingPercent(percent);
  }
}

void ZQRefreshHeader::setState(ZQRefreshControlState newState) {
  ZQRefreshControlState old = state();
  if (newState == old) return;
  ZQRefreshComponent::setState(newState);
  // The captured pointer keeps the header alive through the async work and the animations.
  auto self = std::static_pointer_cast<ZQRefreshHeader>(sharedFromThis<ZQRefreshComponent>());
  if (newState == ZQRefreshStateRefreshing) {
    // The refreshing callback runs only after the inset animation has completed.
    dispatch::async(dispatch::main(), [self] {
      ui::View::animateWithDuration(
          ZQRefreshFastAnimationDuration,
          [self] {
            auto scroll = self->scrollView();
            if (!scroll) return;
            double top = self->scrollViewOriginalInset().top + Geometry::ZQ_h(*self);
            Scroll::setZQ_insetT(*scroll, top);
            scroll->setContentOffset({0, -top}, false);
          },
          [self](bool) { self->executeRefreshingCallback(); });
    });
  } else if (newState == ZQRefreshStateIdle && old == ZQRefreshStateRefreshing) {
    if (!lastUpdatedTimeKey_.empty()) {
      auto defaults = ns::UserDefaults::standardUserDefaults();
      // The time is saved before the inset animation starts.
      defaults->setObject(ns::Value::date(core::Clock::current().wallTime()), lastUpdatedTimeKey_);
      defaults->synchronize();
    }
    ui::View::animateWithDuration(
        ZQRefreshSlowAnimationDuration,
        [self] {
          // Adding back the last recorded delta (t0 minus the inset set while refreshing) returns
          // the top inset to t0.
          if (auto scroll = self->scrollView()) Scroll::setZQ_insetT(*scroll, Scroll::ZQ_insetT(*scroll) + self->insetTDelta_);
          if (self->isAutomaticallyChangeAlpha()) self->setAlpha(0.0);
        },
        [self](bool) {
          // The percent resets only after the fade ends, and the end completion runs after it.
          self->setPullingPercent(0.0);
          if (self->endRefreshingCompletionBlock()) self->endRefreshingCompletionBlock()();
        });
  }
}

void ZQRefreshHeader::endRefreshing() {
  auto self = std::static_pointer_cast<ZQRefreshHeader>(sharedFromThis<ZQRefreshComponent>());
  // Unlike the base endRefreshing, the change to Idle waits for a later main-queue turn.
  dispatch::async(dispatch::main(), [self] { self->setState(ZQRefreshStateIdle); });
}
