// The platform's spinning activity indicator, as the HUDs use it: twelve spokes of fading
// opacity in a style's size (37 points for the large white style, 20 for the others) and colour,
// spinning while animating and, by default, hidden while stopped. The spin is a layer animation
// record on the platform clock; the spokes are drawn into real pixels.
#pragma once

#include <memory>

#include "platform/ui/View.h"

enum class HudActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class HudActivityIndicatorView : public ui::View {
 public:
  OBJC_CLASS(HudActivityIndicatorView)
  HudActivityIndicatorView() : HudActivityIndicatorView(HudActivityIndicatorViewStyle::White) {}
  explicit HudActivityIndicatorView(HudActivityIndicatorViewStyle style);

  HudActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(HudActivityIndicatorViewStyle style);
  // The spokes' colour; setting nullptr goes back to the style's own.
  ui::ColorRef color() const;
  void setColor(const ui::ColorRef& color);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  cg::Size sizeThatFits(cg::Size size) const override;
  cg::Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void drawRect(const cg::Rect& rect) override;

 private:
  double side() const;
  HudActivityIndicatorViewStyle style_;
  ui::ColorRef color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};
