/*
 * Places and draws an image inside a view's bounds according to the content mode. The view shows a
 * static, highlighted or frame-animated image. displayedImage picks the one image that sizing and
 * drawing both use. startAnimating drives a repeating run-loop timer that advances frame_, while
 * stopAnimating and the destructor invalidate that timer.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

cg::Rect contentModeRect(ViewContentMode mode, const cg::Rect& b, cg::Size c) {
  // Content with a zero or negative side would divide by zero below, so the bounds are used as
  // they are.
  if (c.width <= 0 || c.height <= 0) return b;
  switch (mode) {
    case ViewContentMode::ScaleToFill:
    case ViewContentMode::Redraw:
      return b;
    case ViewContentMode::ScaleAspectFit:
    case ViewContentMode::ScaleAspectFill: {
      double sx = b.size.width / c.width, sy = b.size.height / c.height;
      // For bounds of 100×50 and content of 200×200, sx is 0.5 and sy is 0.25. Fit uses 0.25,
      // giving 50×50 at x 25. Fill uses 0.5, giving 100×100 at y -25.
      double s = mode == ViewContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      cg::Size z{c.width * s, c.height * s};
      return cg::Rect(b.midX() - z.width / 2, b.midY() - z.height / 2, z.width, z.height);
    }
    case ViewContentMode::Center:
      return cg::Rect(b.midX() - c.width / 2, b.midY() - c.height / 2, c.width, c.height);
    case ViewContentMode::Top:
      return cg::Rect(b.midX() - c.width / 2, b.minY(), c.width, c.height);
    case ViewContentMode::Bottom:
      return cg::Rect(b.midX() - c.width / 2, b.maxY() - c.height, c.width, c.height);
    case ViewContentMode::Left:
      return cg::Rect(b.minX(), b.midY() - c.height / 2, c.width, c.height);
    case ViewContentMode::Right:
      return cg::Rect(b.maxX() - c.width, b.midY() - c.height / 2, c.width, c.height);
    case ViewContentMode::TopLeft:
      return cg::Rect(b.minX(), b.minY(), c.width, c.height);
    case ViewContentMode::TopRight:
      return cg::Rect(b.maxX() - c.width, b.minY(), c.width, c.height);
    case ViewContentMode::BottomLeft:
      return cg::Rect(b.minX(), b.maxY() - c.height, c.width, c.height);
    case ViewContentMode::BottomRight:
      return cg::Rect(b.maxX() - c.width, b.maxY() - c.height, c.width, c.height);
  }
  return b;
}

ImageView::ImageView(const cg::Rect& frame) : View(frame) {
  // Image views take no touches and are not opaque by default.
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(const ImageRef& image) : View(cg::Rect()) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  image_ = image;
  // The frame takes the image's size, at the origin.
  if (image) setFrame(cg::Rect(0, 0, image->size().width, image->size().height));
}

ImageView::~ImageView() {
  if (timer_) timer_->invalidate();
}

void ImageView::setImage(const ImageRef& image) {
  if (image_ == image) return;
  image_ = image;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(const ImageRef& image) {
  highlightedImage_ = image;
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

ImageRef ImageView::displayedImage() const {
  // The order is: the current animation frame (index clamped to the last frame), then the
  // highlighted image, then the first frame of an animated image, then the plain image.
  if (animating_ && !animationImages_.empty()) return animationImages_[std::min(frame_, animationImages_.size() - 1)];
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  if (image_ && !image_->images().empty() && image_->duration() > 0) return image_->images().front();
  return image_;
}

void ImageView::showFrame(std::size_t index) {
  frame_ = index;
  setNeedsDisplay();
}

void ImageView::startAnimating() {
  std::vector<ImageRef> frames = animationImages_;
  if (frames.empty()) return;
  // Calling start while already running leaves the current timer and frame alone.
  if (animating_) return;
  animating_ = true;
  cycles_ = 0;
  showFrame(0);
  // With no duration set, frames run at 30 per second. For example, 10 frames give 1/3 s per cycle
  // and a step of 1/30 s.
  double duration = animationDuration_ > 0 ? animationDuration_ : frames.size() / 30.0;
  double step = duration / static_cast<double>(frames.size());
  std::weak_ptr<ImageView> weak = sharedFromThis<ImageView>();
  // The timer holds the view weakly and invalidates itself once the view is gone or has stopped
  // animating.
  timer_ = ns::Timer::timer(step, true, [weak](const std::shared_ptr<ns::Timer>& t) {
    auto self = weak.lock();
    if (!self || !self->animating_ || self->animationImages_.empty()) {
      t->invalidate();
      return;
    }
    std::size_t next = self->frame_ + 1;
    if (next >= self->animationImages_.size()) {
      next = 0;
      ++self->cycles_;
      // A repeat count of 0 loops forever. A count of 2 stops on the second wrap back to frame 0.
      if (self->animationRepeatCount_ > 0 && self->cycles_ >= self->animationRepeatCount_) {
        self->stopAnimating();
        return;
      }
    }
    self->showFrame(next);
  });
  ns::RunLoop::current()->addTimer(timer_, ns::NSRunLoopCommonModes);
}

void ImageView::stopAnimating() {
  animating_ = false;
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  setNeedsDisplay();
}

// The proposed size is ignored, and the view fits the displayed image exactly.
cg::Size ImageView::sizeThatFits(cg::Size) const {
  ImageRef i = displayedImage();
  return i ? i->size() : cg::Size{0, 0};
}

cg::Size ImageView::intrinsicContentSize() const {
  ImageRef i = displayedImage();
  // With no image, no intrinsic metric is reported in either dimension.
  return i ? i->size() : cg::Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
}

void ImageView::drawRect(const cg::Rect&) {
  ImageRef i = displayedImage();
  if (!i) return;
  i->drawInRect(contentModeRect(contentMode(), bounds(), i->size()));
}

OBJC_REGISTER_NAMED(ImageView, "UIImageView", "UIView") {
  detail::accessor(cls, "image", &ImageView::image, &ImageView::setImage);
  detail::accessor(cls, "highlightedImage", &ImageView::highlightedImage, &ImageView::setHighlightedImage);
  detail::accessor(cls, "highlighted", &ImageView::isHighlighted, &ImageView::setHighlighted);
  detail::accessor(cls, "animationDuration", &ImageView::animationDuration, &ImageView::setAnimationDuration);
  detail::accessor(cls, "animationRepeatCount", &ImageView::animationRepeatCount, &ImageView::setAnimationRepeatCount);
}

}  // namespace ui
