// A view that shows a visual effect behind its content: a blur of a given style, or the vibrancy
// that goes with a blur. Subviews belong in its content view. The headless screen has no
// backdrop to blur, so a blur paints the translucent tint its style is known by (near-black for
// dark, near-white for the light styles), clipped to the view's rounded corners; vibrancy paints
// nothing of its own.
#pragma once

#include <memory>

#include "platform/ui/View.h"

enum class HudBlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2 };

class HudVisualEffect : public objc::Object {
 public:
  std::string className() const override { return "UIVisualEffect"; }
};
using HudVisualEffectRef = std::shared_ptr<HudVisualEffect>;

class HudBlurEffect : public HudVisualEffect {
 public:
  explicit HudBlurEffect(HudBlurEffectStyle style) : style_(style) {}
  static std::shared_ptr<HudBlurEffect> effectWithStyle(HudBlurEffectStyle style) {
    return std::make_shared<HudBlurEffect>(style);
  }
  HudBlurEffectStyle style() const { return style_; }
  // The tint the blur shows over an empty backdrop.
  cg::Color tint() const;
  std::string className() const override { return "UIBlurEffect"; }

 private:
  HudBlurEffectStyle style_;
};

class HudVibrancyEffect : public HudVisualEffect {
 public:
  explicit HudVibrancyEffect(std::shared_ptr<HudBlurEffect> blur) : blur_(std::move(blur)) {}
  static std::shared_ptr<HudVibrancyEffect> effectForBlurEffect(std::shared_ptr<HudBlurEffect> blur) {
    return std::make_shared<HudVibrancyEffect>(std::move(blur));
  }
  const std::shared_ptr<HudBlurEffect>& blurEffect() const { return blur_; }
  std::string className() const override { return "UIVibrancyEffect"; }

 private:
  std::shared_ptr<HudBlurEffect> blur_;
};

class HudVisualEffectView : public ui::View {
 public:
  OBJC_CLASS(HudVisualEffectView)
  HudVisualEffectView() : HudVisualEffectView(cg::Rect()) {}
  explicit HudVisualEffectView(const cg::Rect& frame);

  const HudVisualEffectRef& effect() const { return effect_; }
  void setEffect(HudVisualEffectRef effect);
  // The view that holds this view's content, filling its bounds (made on first access).
  const ui::ViewRef& contentView();

  void drawRect(const cg::Rect& rect) override;

 private:
  HudVisualEffectRef effect_;
  ui::ViewRef contentView_;
};
