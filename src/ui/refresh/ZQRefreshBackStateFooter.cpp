/*
 * Gives the back footer one localized title per state and keeps the state label showing the title
 * of the current state. Titles set in prepare and later through setTitle are stored in titles_ and
 * shown again at once, and setState shows the new state's title after the base footer has changed
 * state. Layout fills the footer with the label unless constraints place it.
 */
#include "ui/refresh/ZQRefreshBackStateFooter.h"

#include "ui/refresh/NSBundleZQRefresh.h"
#include "ui/refresh/UILabelZQRefresh.h"

void ZQRefreshBackStateFooter::prepare() {
  ZQRefreshBackFooter::prepare();
  labelLeftInset_ = ZQRefreshLabelLeftInset;
  // Each setTitle call shows the current state's title, so the label is up to date whichever of
  // these runs last.
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshBackFooterIdleText), ZQRefreshStateIdle);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshBackFooterPullingText), ZQRefreshStatePulling);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshBackFooterRefreshingText), ZQRefreshStateRefreshing);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshBackFooterNoMoreDataText), ZQRefreshStateNoMoreData);
}

void ZQRefreshBackStateFooter::setTitle(const std::optional<std::string>& title, ZQRefreshControlState state) {
  // A null title is ignored and keeps the state's previous title.
  if (!title) return;
  titles_.setTitle(title, state);
  // Showing the current state again makes a new title for the active state appear at once.
  titles_.show(*this, this->state());
}

void ZQRefreshBackStateFooter::placeSubviews() {
  ZQRefreshBackFooter::placeSubviews();
  auto label = stateLabel();
  // A label placed by constraints keeps its own frame.
  if (label->constraints().empty()) label->setFrame(bounds());
}

double ZQRefreshBackStateFooter::textWidth() {
  auto label = stateLabel();
  // A hidden label counts as width 0, so the indicators of a subclass centre themselves.
  return label->isHidden() ? 0 : UILabelZQRefresh::ZQ_textWith(*label);
}

void ZQRefreshBackStateFooter::setState(ZQRefreshControlState newState) {
  // A repeated state neither reaches the base nor shows the title again.
  if (newState == state()) return;
  ZQRefreshBackFooter::setState(newState);
  titles_.show(*this, newState);
}
