/*
 * A back state footer with an image sequence per state: idle images follow the pull, pulling and
 * refreshing images play, and the images are hidden after no-more-data. It grows to fit the first
 * image of any list given.
 */
#include "ui/refresh/ZQRefreshBackGifFooter.h"

#include "ui/refresh/ZQRefreshExtensions.h"

void ZQRefreshBackGifFooter::prepare() {
  ZQRefreshBackStateFooter::prepare();
  // Sets the gap between the images and the title.
  labelLeftInset_ = 20;
}

void ZQRefreshBackGifFooter::setImages(const std::vector<ui::ImageRef>& images, double duration,
                                       ZQRefreshControlState state) {
  auto height = gif_.setImages(images, duration, state);
  // The height only grows; shorter images never shrink the footer.
  if (height && *height > UIViewZQExtension::ZQ_h(*this)) UIViewZQExtension::setZQ_h(*this, *height);
}

void ZQRefreshBackGifFooter::setImages(const std::vector<ui::ImageRef>& images, ZQRefreshControlState state) {
  // Allows 0.1 s per image, e.g. 8 images play over 0.8 s.
  setImages(images, static_cast<double>(images.size()) * 0.1, state);
}

void ZQRefreshBackGifFooter::setPullingPercent(double percent) {
  ZQRefreshBackStateFooter::setPullingPercent(percent);
  // Only idle scrubs images by percent; while pulling or refreshing the playing sequence is left
  // alone.
  if (state() == ZQRefreshStateIdle) gif_.showPullingPercent(*this, percent);
}

void ZQRefreshBackGifFooter::setState(ZQRefreshControlState newState) {
  if (newState == state()) return;
  ZQRefreshBackStateFooter::setState(newState);
  if (newState == ZQRefreshStatePulling || newState == ZQRefreshStateRefreshing) {
    gifView()->setHidden(false);
    gif_.play(*this, newState);
  } else if (newState == ZQRefreshStateIdle) {
    // Idle keeps the view visible so the next pull can scrub frames.
    gifView()->setHidden(false);
  } else if (newState == ZQRefreshStateNoMoreData) {
    gifView()->setHidden(true);
  }
}

void ZQRefreshBackGifFooter::placeSubviews() {
  ZQRefreshBackStateFooter::placeSubviews();
  auto gif = gifView();
  if (!gif->constraints().empty()) return;
  gif->setFrame(bounds());
  if (stateLabel()->isHidden()) {
    gif->setContentMode(ui::ViewContentMode::Center);
  } else {
    gif->setContentMode(ui::ViewContentMode::Right);
    // Example: width 320, text 100, inset 20 gives 160-50-20 = 90, ending just left of the centred
    // title.
    UIViewZQExtension::setZQ_w(*gif, bounds().size.width * 0.5 - textWidth() * 0.5 - labelLeftInset_);
  }
}
