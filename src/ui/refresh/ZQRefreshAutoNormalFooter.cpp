/*
 * An auto state footer with a spinner that turns only while refreshing, placed left of the centred
 * title, or at the centre when that title is hidden.
 */
#include "ui/refresh/ZQRefreshAutoNormalFooter.h"

#include "ui/refresh/UILabelZQRefresh.h"

void ZQRefreshAutoNormalFooter::setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle style) {
  indicators_.setStyle(style);
  // Relayout lets placeSubviews centre the spinner made in the new style.
  setNeedsLayout();
}

void ZQRefreshAutoNormalFooter::placeSubviews() {
  ZQRefreshAutoStateFooter::placeSubviews();
  if (!loadingView()->constraints().empty()) return;
  cg::Size size = bounds().size;
  double centerX = size.width * 0.5;
  // Example: width 320, text 100, inset 25 gives centreX 160-50-25 = 85.
  if (!isRefreshingTitleHidden()) centerX -= UILabelZQRefresh::ZQ_textWith(*stateLabel()) * 0.5 + labelLeftInset_;
  // The auto footer has no arrow, so only the spinner is placed.
  indicators_.place(*this, {centerX, size.height * 0.5}, false);
}

void ZQRefreshAutoNormalFooter::setState(ZQRefreshControlState newState) {
  if (newState == state()) return;
  ZQRefreshAutoStateFooter::setState(newState);
  if (newState == ZQRefreshStateNoMoreData || newState == ZQRefreshStateIdle) loadingView()->stopAnimating();
  else if (newState == ZQRefreshStateRefreshing) loadingView()->startAnimating();
}
