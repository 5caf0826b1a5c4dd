/*
 * Drives the back footer's arrow and spinner from the control state, and places them left of the
 * title. setState captures the old state before the state footer changes it, so the idle branch
 * can tell a finished refresh from a cancelled pull. Layout runs the state footer's placement
 * first, then centres the indicators beside the text that placement produced.
 */
#include "ui/refresh/ZQRefreshBackNormalFooter.h"

#include "ui/refresh/ZQRefreshNormalHeader.h"

// Asks for layout so the indicators are placed again with the new style.
void ZQRefreshBackNormalFooter::setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle style) {
  indicators_.setStyle(style);
  setNeedsLayout();
}

void ZQRefreshBackNormalFooter::placeSubviews() {
  ZQRefreshBackStateFooter::placeSubviews();
  cg::Size size = bounds().size;
  double centerX = size.width * 0.5;
  // With a visible label the indicators move left of the text, e.g. width 320, text width 100,
  // inset 25 gives centerX = 160 - 50 - 25 = 85; a hidden label leaves them at the centre, 160.
  if (!stateLabel()->isHidden()) centerX -= textWidth() * 0.5 + labelLeftInset_;
  indicators_.place(*this, {centerX, size.height * 0.5}, true);
  // The arrow's tint follows the label colour again on every layout.
  arrowView()->setTintColor(stateLabel()->textColor());
}

void ZQRefreshBackNormalFooter::setState(ZQRefreshControlState newState) {
  ZQRefreshControlState old = state();
  if (newState == old) return;
  ZQRefreshBackStateFooter::setState(newState);
  auto arrow = arrowView();
  auto loading = loadingView();
  if (newState == ZQRefreshStateIdle) {
    // After a refresh the arrow is already turned back while hidden; the spinner fades out, and
    // only when the fade ends is it stopped, restored to full alpha and replaced by the arrow.
    if (old == ZQRefreshStateRefreshing) {
      arrow->setTransform(ZQRefreshArrowTurn());
      ui::View::animateWithDuration(ZQRefreshSlowAnimationDuration, [loading] { loading->setAlpha(0.0); },
                                    [loading, arrow](bool) {
                                      loading->setAlpha(1.0);
                                      loading->stopAnimating();
                                      arrow->setHidden(false);
                                    });
    } else {
      // Back from Pulling without refreshing: the arrow turns back to its resting angle, animated.
      arrow->setHidden(false);
      loading->stopAnimating();
      ui::View::animateWithDuration(ZQRefreshFastAnimationDuration, [arrow] { arrow->setTransform(ZQRefreshArrowTurn()); });
    }
  } else if (newState == ZQRefreshStatePulling) {
    arrow->setHidden(false);
    loading->stopAnimating();
    // Pulled far enough: the arrow turns upright.
    ui::View::animateWithDuration(ZQRefreshFastAnimationDuration,
                                  [arrow] { arrow->setTransform(cg::AffineTransform::identity()); });
  } else if (newState == ZQRefreshStateRefreshing) {
    arrow->setHidden(true);
    loading->startAnimating();
  } else if (newState == ZQRefreshStateNoMoreData) {
    arrow->setHidden(true);
    loading->stopAnimating();
  }
}
