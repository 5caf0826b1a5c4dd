/*
 * Records an image's rendering mode as an associated value on the image object. HudTintedImageView
 * draws an always-template image by filling its tint colour through the image's alpha mask.
 */
#include "ui/hud/HudImageRendering.h"

#include "platform/ui/RuntimeSupport.h"

namespace {
constexpr const char* kRenderingModeKey = "UIImageRenderingMode";
}

HudImageRenderingMode hudImageRenderingMode(const ui::ImageRef& image) {
  if (!image) return HudImageRenderingMode::Automatic;
  ns::Value mode = image->associatedValue(kRenderingModeKey);
  auto n = mode.number();
  // A missing or non-number value reads as Automatic; a stored integer is cast to the enum as it
  // is.
  return n ? static_cast<HudImageRenderingMode>(n->intValue()) : HudImageRenderingMode::Automatic;
}

ui::ImageRef hudImageWithRenderingMode(const ui::ImageRef& image, HudImageRenderingMode mode) {
  if (!image) return nullptr;
  // The copy is a new object over the same CGImage, scale and orientation, so marking it leaves
  // the original image's mode as it was.
  ui::ImageRef copy = ui::Image::imageWithCGImage(image->CGImage(), image->scale(), image->imageOrientation());
  if (!copy) return nullptr;
  copy->setAssociatedValue(kRenderingModeKey, ns::Value(static_cast<int>(mode)));
  return copy;
}

void HudTintedImageView::drawRect(const cg::Rect& rect) {
  ui::ImageRef image = displayedImage();
  // Any mode other than AlwaysTemplate, or no image at all, draws as a plain image view would.
  if (!image || hudImageRenderingMode(image) != HudImageRenderingMode::AlwaysTemplate) {
    ui::ImageView::drawRect(rect);
    return;
  }
  auto ctx = ui::graphicsGetCurrentContext();
  if (!ctx || !image->CGImage()) return;
  cg::Rect r = ui::contentModeRect(contentMode(), bounds(), image->size());
  ctx->saveGState();
  // The mask is placed like an image: upright in a y-up space laid over r.
  ctx->translateCTM(r.origin.x, r.origin.y + r.size.height);
  ctx->scaleCTM(1, -1);
  cg::Rect unit(0, 0, r.size.width, r.size.height);
  // The fill reaches only where the image has alpha. Save and restore keep the flip and the clip
  // out of later drawing.
  ctx->clipToMask(unit, image->CGImage());
  ctx->setFillColor(tintColor()->CGColor());
  ctx->fillRect(unit);
  ctx->restoreGState();
}

OBJC_REGISTER_NAMED(HudTintedImageView, "HudTintedImageView", "UIImageView") {}
