// ui::ImageView shows an image placed by its content mode (scaled to fill, fitted, filled,
// centred...), or plays a list of images as an animation on the platform clock.
#pragma once

#include <vector>

#include "platform/ui/View.h"

namespace ns {
class Timer;
}

namespace ui {

class ImageView;
using ImageViewRef = std::shared_ptr<ImageView>;

class ImageView : public View {
 public:
  OBJC_CLASS(ImageView)
  ImageView() : ImageView(cg::Rect()) {}
  explicit ImageView(const cg::Rect& frame);
  // Sized to the image.
  explicit ImageView(const ImageRef& image);
  ~ImageView() override;

  ImageRef image() const { return image_; }
  virtual void setImage(const ImageRef& image);
  ImageRef highlightedImage() const { return highlightedImage_; }
  virtual void setHighlightedImage(const ImageRef& image);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  const std::vector<ImageRef>& animationImages() const { return animationImages_; }
  virtual void setAnimationImages(std::vector<ImageRef> images) { animationImages_ = std::move(images); }
  // Played instead of animationImages while highlighted.
  const std::vector<ImageRef>& highlightedAnimationImages() const { return highlightedAnimationImages_; }
  virtual void setHighlightedAnimationImages(std::vector<ImageRef> images) {
    highlightedAnimationImages_ = std::move(images);
  }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  long animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(long n) { animationRepeatCount_ = n; }
  virtual void startAnimating();
  virtual void stopAnimating();
  virtual bool isAnimating() const { return animating_; }
  // The image shown now (an animation frame while animating).
  ImageRef displayedImage() const;

  cg::Size sizeThatFits(cg::Size size) const override;
  cg::Size intrinsicContentSize() const override;
  void drawRect(const cg::Rect& rect) override;

 private:
  void showFrame(std::size_t index);
  ImageRef image_;
  ImageRef highlightedImage_;
  bool highlighted_ = false;
  std::vector<ImageRef> animationImages_;
  std::vector<ImageRef> highlightedAnimationImages_;
  double animationDuration_ = 0;
  long animationRepeatCount_ = 0;
  bool animating_ = false;
  std::size_t frame_ = 0;
  long cycles_ = 0;
  std::shared_ptr<ns::Timer> timer_;
};

// Where an image of `content` size goes in `bounds` for a content mode.
cg::Rect contentModeRect(ViewContentMode mode, const cg::Rect& bounds, cg::Size content);

}  // namespace ui
