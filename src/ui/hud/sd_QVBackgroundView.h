// The indicator HUD's background: a solid colour, or a blur with the colour over it. The HUD
// uses one for its full-size backdrop and one for its bezel. It has no size of its own (0 x 0),
// so constraints around its content decide how big a bezel is.
#pragma once

#include <memory>

#include "platform/ui/View.h"
#include "ui/hud/HudVisualEffectView.h"

enum sd_QVBackgroundStyle : long { sd_QVBackgroundStyleSolidColor = 0, sd_QVBackgroundStyleBlur = 1 };

class sd_QVBackgroundView : public ui::View {
  struct Token {};

 public:
  OBJC_CLASS(sd_QVBackgroundView)
  // Blur style with white 0.8 at alpha 0.6 over it, clipped to its bounds.
  static std::shared_ptr<sd_QVBackgroundView> initWithFrame(const cg::Rect& frame);
  sd_QVBackgroundView(Token, const cg::Rect& frame);

  sd_QVBackgroundStyle style() const { return style_; }
  void setStyle(sd_QVBackgroundStyle style);
  const ui::ColorRef& color() const { return color_; }
  // Nothing happens for the same colour (the same object or an equal one).
  void setColor(const ui::ColorRef& color);
  // The blur view of the blur style; nullptr in the solid style.
  const std::shared_ptr<HudVisualEffectView>& effectView() const { return effectView_; }

  void updateForBackgroundStyle();
  void updateViewsForColor(const ui::ColorRef& color);

  cg::Size intrinsicContentSize() const override { return {0, 0}; }

 private:
  sd_QVBackgroundStyle style_ = sd_QVBackgroundStyleBlur;
  ui::ColorRef color_;
  std::shared_ptr<HudVisualEffectView> effectView_;
};
