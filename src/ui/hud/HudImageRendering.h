// Template images: an image marked "always template" is drawn as a silhouette in the tint colour
// of the view showing it (its own alpha decides where the tint goes), so one black-on-clear
// picture serves every HUD style. HudTintedImageView is an image view that honours the mark.
#pragma once

#include "platform/ui/ImageView.h"

enum class HudImageRenderingMode { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

HudImageRenderingMode hudImageRenderingMode(const ui::ImageRef& image);
// A new image object over the same bitmap with the rendering mode; nullptr for nullptr.
ui::ImageRef hudImageWithRenderingMode(const ui::ImageRef& image, HudImageRenderingMode mode);

class HudTintedImageView : public ui::ImageView {
 public:
  OBJC_CLASS(HudTintedImageView)
  HudTintedImageView() : HudTintedImageView(cg::Rect()) {}
  explicit HudTintedImageView(const cg::Rect& frame) : ui::ImageView(frame) {}

  void tintColorDidChange() override { setNeedsDisplay(); }
  void drawRect(const cg::Rect& rect) override;
};
