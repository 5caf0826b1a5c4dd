// ui::ActivityIndicatorView is the spinning wheel: started, it turns (a rotation animation on
// its layer that repeats for ever); stopped, it hides itself unless told not to.
#pragma once

#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  OBJC_CLASS(ActivityIndicatorView)
  ActivityIndicatorView() : ActivityIndicatorView(ActivityIndicatorViewStyle::White) {}
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style);
  explicit ActivityIndicatorView(const cg::Rect& frame);

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s);
  ColorRef color() const { return color_; }
  void setColor(const ColorRef& c) { color_ = c; setNeedsDisplay(); }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  cg::Size sizeThatFits(cg::Size) const override;
  cg::Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void didMoveToWindow() override;
  void drawRect(const cg::Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  ColorRef color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace ui
