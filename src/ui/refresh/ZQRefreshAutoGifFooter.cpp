/*
 * An auto state footer whose image view appears and plays only while refreshing and is stopped and
 * hidden in the idle and no-more-data states. It grows to fit the first image of any list given.
 */
#include "ui/refresh/ZQRefreshAutoGifFooter.h"

#include "ui/refresh/UILabelZQRefresh.h"
#include "ui/refresh/ZQRefreshExtensions.h"

void ZQRefreshAutoGifFooter::prepare() {
  ZQRefreshAutoStateFooter::prepare();
  // Sets the gap between the images and the title.
  labelLeftInset_ = 20;
}

void ZQRefreshAutoGifFooter::setImages(const std::vector<ui::ImageRef>& images, double duration,
                                       ZQRefreshControlState state) {
  auto height = gif_.setImages(images, duration, state);
  // The height only grows; shorter images never shrink the footer.
  if (height && *height > UIViewZQExtension::ZQ_h(*this)) UIViewZQExtension::setZQ_h(*this, *height);
}

void ZQRefreshAutoGifFooter::setImages(const std::vector<ui::ImageRef>& images, ZQRefreshControlState state) {
  // Allows 0.1 s per image, e.g. 12 images play over 1.2 s.
  setImages(images, static_cast<double>(images.size()) * 0.1, state);
}

void ZQRefreshAutoGifFooter::setState(ZQRefreshControlState newState) {
  if (newState == state()) return;
  ZQRefreshAutoStateFooter::setState(newState);
  if (newState == ZQRefreshStateRefreshing) {
    gifView()->setHidden(false);
    // With no refreshing images stored, play does nothing and the view keeps whatever image it
    // had.
    gif_.play(*this, newState);
  } else if (newState == ZQRefreshStateNoMoreData || newState == ZQRefreshStateIdle) {
    gifView()->stopAnimating();
    gifView()->setHidden(true);
  }
}

void ZQRefreshAutoGifFooter::placeSubviews() {
  ZQRefreshAutoStateFooter::placeSubviews();
  auto gif = gifView();
  if (!gif->constraints().empty()) return;
  gif->setFrame(bounds());
  if (isRefreshingTitleHidden()) {
    gif->setContentMode(ui::ViewContentMode::Center);
  } else {
    gif->setContentMode(ui::ViewContentMode::Right);
    // Example: width 320, text 100, inset 20 gives 160-20-50 = 90; right alignment puts the image
    // against the gap left of the centred text.
    UIViewZQExtension::setZQ_w(*gif, bounds().size.width * 0.5 - labelLeftInset_ -
                                         UILabelZQRefresh::ZQ_textWith(*stateLabel()) * 0.5);
  }
}
