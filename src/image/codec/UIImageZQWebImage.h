// UIImage(ZQWebImage): image utilities of the image library: small GIFs as frame-repeating
// animations, solid-colour and block-drawn images, drawing with a content mode, resizing,
// cropping, edge insets, rounded corners with a border, rotation, flipping, tinting, and blur with
// tint, saturation and mask. Every operation returns a new image (nullptr on failure).
#pragma once

#include <functional>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/UIImage.h"

ui::ImageRef ZQ_imageWithSmallGIFData(const cg::DataRef& data, double scale);
ui::ImageRef ZQ_imageWithColor(const ui::ColorRef& color);
ui::ImageRef ZQ_imageWithColor(const ui::ColorRef& color, cg::Size size);
ui::ImageRef ZQ_imageWithSize(cg::Size size, const std::function<void(const cg::ContextRef&)>& drawBlock);

bool ZQ_hasAlphaChannel(const ui::ImageRef& image);
// The rectangle an image of `size` takes in `rect` under `mode`.
cg::Rect ZQCGRectFitWithContentMode(cg::Rect rect, cg::Size size, ui::ViewContentMode mode);
void ZQ_drawInRect(const ui::ImageRef& image, const cg::Rect& rect, ui::ViewContentMode mode, bool clips);

ui::ImageRef ZQ_imageByResizeToSize(const ui::ImageRef& image, cg::Size size);
ui::ImageRef ZQ_imageByResizeToSize(const ui::ImageRef& image, cg::Size size, ui::ViewContentMode mode);
ui::ImageRef ZQ_imageByCropToRect(const ui::ImageRef& image, const cg::Rect& rect);
ui::ImageRef ZQ_imageByInsetEdge(const ui::ImageRef& image, ui::EdgeInsets insets, const ui::ColorRef& color);
ui::ImageRef ZQ_imageByRoundCornerRadius(const ui::ImageRef& image, double radius);
ui::ImageRef ZQ_imageByRoundCornerRadius(const ui::ImageRef& image, double radius, double borderWidth,
                                         const ui::ColorRef& borderColor);
ui::ImageRef ZQ_imageByRoundCornerRadius(const ui::ImageRef& image, double radius, unsigned corners,
                                         double borderWidth, const ui::ColorRef& borderColor,
                                         cg::LineJoin borderLineJoin);
ui::ImageRef ZQ_imageByRotate(const ui::ImageRef& image, double radians, bool fitSize);
ui::ImageRef ZQ_imageByRotateLeft90(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByRotateRight90(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByRotate180(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByFlipVertical(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByFlipHorizontal(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByTintColor(const ui::ImageRef& image, const ui::ColorRef& color);
ui::ImageRef ZQ_imageByGrayscale(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByBlurSoft(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByBlurLight(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByBlurExtraLight(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByBlurDark(const ui::ImageRef& image);
ui::ImageRef ZQ_imageByBlurWithTint(const ui::ImageRef& image, const ui::ColorRef& tintColor);
ui::ImageRef ZQ_imageByBlurRadius(const ui::ImageRef& image, double blurRadius, const ui::ColorRef& tintColor,
                                  cg::BlendMode tintMode, double saturation, const ui::ImageRef& maskImage);

// The box size and pass count the blur uses for a radius in pixels.
struct ZQBlurBox {
  std::size_t boxSize = 0;
  int passes = 0;
};
ZQBlurBox ZQBlurBoxForRadius(double pixelRadius);
// The saturation matrix (entries x 256, rounded) for the ARGB8888 multiply with divisor 256.
void ZQSaturationMatrix(double saturation, std::int16_t out[16]);
