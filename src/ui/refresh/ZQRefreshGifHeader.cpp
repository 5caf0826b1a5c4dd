/*
 * A header that plays image sequences per state. setImages stores the images through gif_ and
 * grows the header to their height; while idle the pull percent picks the image to show. Pulling
 * and Refreshing play their sequence, Idle stops it, and layout puts the image view left of the
 * text or centres it when both labels are hidden.
 */
#include "ui/refresh/ZQRefreshGifHeader.h"

#include "ui/refresh/ZQRefreshExtensions.h"

void ZQRefreshGifHeader::prepare() {
  ZQRefreshStateHeader::prepare();
  // A narrower gap between images and text than the default inset.
  labelLeftInset_ = 20;
}

void ZQRefreshGifHeader::setImages(const std::vector<ui::ImageRef>& images, double duration, ZQRefreshControlState state) {
  auto height = gif_.setImages(images, duration, state);
  // The header only grows to fit taller images; it never shrinks.
  if (height && *height > UIViewZQExtension::ZQ_h(*this)) UIViewZQExtension::setZQ_h(*this, *height);
}

void ZQRefreshGifHeader::setImages(const std::vector<ui::ImageRef>& images, ZQRefreshControlState state) {
  // For example, 8 images play over 0.8 s.
  setImages(images, static_cast<double>(images.size()) * 0.1, state);
}

void ZQRefreshGifHeader::setPullingPercent(double percent) {
  ZQRefreshStateHeader::setPullingPercent(percent);
  // Only the idle images follow the pull; the other states play their sequence.
  if (state() == ZQRefreshStateIdle) gif_.showPullingPercent(*this, percent);
}

void ZQRefreshGifHeader::setState(ZQRefreshControlState newState) {
  if (newState == state()) return;
  ZQRefreshStateHeader::setState(newState);
  // The state header runs first, so its titles change before the images do.
  if (newState == ZQRefreshStatePulling || newState == ZQRefreshStateRefreshing) gif_.play(*this, newState);
  else if (newState == ZQRefreshStateIdle) gifView()->stopAnimating();
}

void ZQRefreshGifHeader::placeSubviews() {
  ZQRefreshStateHeader::placeSubviews();
  auto gif = gifView();
  // An image view placed by constraints is left alone.
  if (!gif->constraints().empty()) return;
  gif->setFrame(bounds());
  if (stateLabel()->isHidden() && lastUpdatedTimeLabel()->isHidden()) {
    gif->setContentMode(ui::ViewContentMode::Center);
  } else {
    gif->setContentMode(ui::ViewContentMode::Right);
    // The width ends at the text's left gap, e.g. width 320, text width 100, inset 20 gives 160 -
    // 50 - 20 = 90; right alignment puts the images against the text.
    UIViewZQExtension::setZQ_w(*gif, bounds().size.width * 0.5 - textWidth() * 0.5 - labelLeftInset_);
  }
}
