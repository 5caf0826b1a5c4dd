/*
 * Keeps the arrow and spinner in step with the header's state and places them just left of the
 * centred texts. placeSubviews runs the state header's layout first, so textWidth sees the current
 * labels. setState lets the state header take the change before it touches the arrow and spinner,
 * and it drops repeats of the current state.
 */
#include "ui/refresh/ZQRefreshNormalHeader.h"

#include <numbers>

cg::AffineTransform ZQRefreshArrowTurn() { return cg::AffineTransform::makeRotation(0.000001 - std::numbers::pi); }

void ZQRefreshNormalHeader::setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle style) {
  indicators_.setStyle(style);
  setNeedsLayout();
}

void ZQRefreshNormalHeader::placeSubviews() {
  ZQRefreshStateHeader::placeSubviews();
  cg::Size size = bounds().size;
  double centerX = size.width * 0.5;
  // Example: width 320, text 100 wide, inset 25 gives centre 160 - (50 + 25) = 85, to the left of
  // the text's left edge. With the label hidden, the indicators stay at the middle.
  if (!stateLabel()->isHidden()) centerX -= textWidth() * 0.5 + labelLeftInset_;
  indicators_.place(*this, {centerX, size.height * 0.5}, true);
  arrowView()->setTintColor(stateLabel()->textColor());
}

void ZQRefreshNormalHeader::setState(ZQRefreshControlState newState) {
  // The old state is read before the base call replaces it. The Idle branch needs it to tell an
  // ended refresh from a pull that was given up.
  ZQRefreshControlState old = state();
  if (newState == old) return;
  ZQRefreshStateHeader::setState(newState);
  auto arrow = arrowView();
  auto loading = loadingView();
  if (newState == ZQRefreshStateIdle) {
    if (old == ZQRefreshStateRefreshing) {
      // The arrow is still hidden here, so it turns back at once and points down again when it is
      // shown after the fade.
      arrow->setTransform(cg::AffineTransform::identity());
      // The completion keeps the header so it can read the state once the fade ends.
      auto self = std::static_pointer_cast<ZQRefreshNormalHeader>(sharedFromThis<ZQRefreshComponent>());
      ui::View::animateWithDuration(
          ZQRefreshSlowAnimationDuration, [loading] { loading->setAlpha(0.0); },
          [self, loading, arrow](bool) {
            // Asked to refresh again meanwhile: the spinner keeps turning.
            if (self->state() != ZQRefreshStateIdle) return;
            // Alpha returns to 1 so the spinner is fully opaque the next time it is shown.
            loading->setAlpha(1.0);
            loading->stopAnimating();
            arrow->setHidden(false);
          });
    } else {
      loading->stopAnimating();
      arrow->setHidden(false);
      ui::View::animateWithDuration(ZQRefreshFastAnimationDuration,
                                    [arrow] { arrow->setTransform(cg::AffineTransform::identity()); });
    }
  } else if (newState == ZQRefreshStatePulling) {
    loading->stopAnimating();
    arrow->setHidden(false);
    ui::View::animateWithDuration(ZQRefreshFastAnimationDuration, [arrow] { arrow->setTransform(ZQRefreshArrowTurn()); });
  } else if (newState == ZQRefreshStateRefreshing) {
    loading->setAlpha(1.0);
    loading->startAnimating();
    arrow->setHidden(true);
  }
}
