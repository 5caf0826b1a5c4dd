// Blur and vibrancy: a visual-effect view holds its content in a content view and paints a
// frosted backdrop for its effect (a translucent tint standing in for the blur, since nothing
// is composited live behind a headless screen). The effect objects say which style was asked.
#pragma once

#include "platform/ui/View.h"

namespace ui {

enum class BlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2, Regular = 4, Prominent = 5 };

class VisualEffect : public objc::Object {
 public:
  OBJC_CLASS(VisualEffect)
};
using VisualEffectRef = std::shared_ptr<VisualEffect>;

class BlurEffect : public VisualEffect {
 public:
  OBJC_CLASS(BlurEffect)
  BlurEffect() = default;
  static std::shared_ptr<BlurEffect> effectWithStyle(BlurEffectStyle style);
  BlurEffectStyle style() const { return style_; }

 private:
  BlurEffectStyle style_ = BlurEffectStyle::Light;
};

class VibrancyEffect : public VisualEffect {
 public:
  OBJC_CLASS(VibrancyEffect)
  VibrancyEffect() = default;
  static std::shared_ptr<VibrancyEffect> effectForBlurEffect(const std::shared_ptr<BlurEffect>& blur);
  std::shared_ptr<BlurEffect> blurEffect() const { return blur_; }

 private:
  std::shared_ptr<BlurEffect> blur_;
};

class VisualEffectView : public View {
 public:
  OBJC_CLASS(VisualEffectView)
  VisualEffectView() : VisualEffectView(nullptr) {}
  explicit VisualEffectView(VisualEffectRef effect);

  VisualEffectRef effect() const { return effect_; }
  void setEffect(const VisualEffectRef& e);
  std::shared_ptr<View> contentView() const { return contentView_; }

  void layoutSubviews() override;
  void didMoveToSuperview() override;
  void drawRect(const cg::Rect& rect) override;

 private:
  VisualEffectRef effect_;
  std::shared_ptr<View> contentView_;
};

}  // namespace ui
