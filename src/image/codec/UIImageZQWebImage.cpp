/*
 * Builds and transforms images: small GIFs become frame-repeating animations, solid-colour and
 * block-drawn images are made from scratch, and existing images are fitted to a content mode,
 * resized, cropped, inset, rounded, rotated, flipped, tinted and blurred. The drawing functions
 * either draw through the begin / get-current-context / get-image / end image-context sequence or
 * draw into a bitmap context they create. Flips and blur move pixels through vImage ARGB8888
 * buffers, and `imageFromBuffer` wraps the result as an image without copying it. The blur runs in
 * a fixed order: copy to a buffer, box-convolve while alternating between two buffers, apply the
 * saturation matrix, then hand off to `mergeImage` for the mask and tint.
 */
#include "image/codec/UIImageZQWebImage.h"

#include <cfloat>
#include <cmath>
#include <numeric>

#include "image/codec/ZQImageCoder.h"
#include "platform/core/Log.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/VImage.h"

namespace {

// Threshold below which alpha, blur radius, distance of saturation from 1, and GIF delay are
// treated as zero.
constexpr double kEpsilon = FLT_EPSILON;

// Rounds values within 1e-9 of an integer, so rotated bounds such as 99.99999999997 become 100
// instead of being truncated to 99 when later cast to a pixel count.
double snap(double v) {
  double r = std::round(v);
  return std::fabs(v - r) < 1e-9 ? r : v;
}

// An image over a buffer's pixels without copying them.
cg::ImageRef imageFromBuffer(vimage::Buffer& buffer, cg::BitmapInfo info) {
  const std::size_t w = buffer.width, h = buffer.height, rowBytes = buffer.rowBytes;
  // Ownership of the pixel memory passes to the data provider, whose release callback `delete[]`s
  // it; the buffer no longer owns its pixels after this.
  std::uint8_t* raw = buffer.data.release();
  auto provider = cg::DataProvider::createWithData(
      raw, rowBytes * h, [](const std::uint8_t* p, std::size_t) { delete[] const_cast<std::uint8_t*>(p); });
  // 8 bits per component and 32 per pixel give the same ARGB8888 layout the vImage buffers use, so
  // the pixels are read as they are.
  return cg::Image::create(w, h, 8, 32, rowBytes, ZQDeviceRGBSpace(), info, provider);
}

// Puts the effect pixels over the original, clipped to the mask if there is one, then fills the
// tint over them with `tintMode`.
ui::ImageRef mergeImage(const ui::ImageRef& self, const cg::ImageRef& effect, const ui::ColorRef& tint,
                        cg::BlendMode tintMode, const ui::ImageRef& mask, bool opaque) {
  // A tint whose alpha is at or below epsilon counts as no tint.
  const bool hasTint = tint && tint->CGColor().alpha > kEpsilon;
  // With no mask and no tint there is nothing to composite, so the effect is wrapped with the
  // source's scale and orientation and not redrawn.
  if (!mask && !hasTint) return ui::Image::imageWithCGImage(effect, self->scale(), self->imageOrientation());
  const cg::Size size = self->size();
  const cg::Rect rect(0, 0, size.width, size.height);
  ui::graphicsBeginImageContextWithOptions(size, opaque, self->scale());
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  // The context is ended even on failure so that begin and end calls stay paired.
  if (!ctx) {
    ui::graphicsEndImageContext();
    return nullptr;
  }
  // The flip makes CGImage drawing, whose origin is at the bottom, come out upright in the
  // top-origin image context.
  ctx->scaleCTM(1, -1);
  ctx->translateCTM(0, -size.height);
  // The unmasked original is drawn first so it still shows outside the mask; only the effect and
  // the tint are clipped to the mask.
  if (mask) {
    ctx->drawImage(rect, self->CGImage());
    ctx->saveGState();
    ctx->clipToMask(rect, mask->CGImage());
  }
  ctx->drawImage(rect, effect);
  if (hasTint) {
    // The tint gets its own graphics state so its blend mode and fill colour do not carry over.
    ctx->saveGState();
    ctx->setBlendMode(tintMode);
    ctx->setFillColor(tint->CGColor());
    ctx->fillRect(rect);
    ctx->restoreGState();
  }
  // Pops the clip state that was pushed for the mask.
  if (mask) ctx->restoreGState();
  ui::ImageRef out = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return out;
}

}  // namespace

// Decodes every frame now. Only a total duration goes to the animation, which shows all frames for
// equal time, so each frame's delay is expressed by how many copies of it are pushed.
ui::ImageRef ZQ_imageWithSmallGIFData(const cg::DataRef& data, double scale) {
  auto source = data ? io::ImageSource::createWithData(data) : nullptr;
  if (!source) return nullptr;
  const std::size_t count = source->count();
  // Zero or one frame: decoded as an ordinary still image.
  if (count <= 1) return ui::Image::imageWithData(*data, scale);
  std::vector<long> units(count);
  long gcd = 0;
  double total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    double delay = 0;
    ns::Value props = source->copyPropertiesAtIndex(i);
    ns::Value gif = props[io::kCGImagePropertyGIFDictionary];
    if (gif.dictionary()) {
      // The unclamped delay is preferred; when it is missing or about zero, the clamped delay is
      // read instead.
      ns::Value unclamped = gif[io::kCGImagePropertyGIFUnclampedDelayTime];
      delay = unclamped.number() ? unclamped.number()->doubleValue() : 0;
      if (delay <= kEpsilon) {
        ns::Value clamped = gif[io::kCGImagePropertyGIFDelayTime];
        delay = clamped.number() ? clamped.number()->doubleValue() : 0;
      }
    }
    // Delays under 0.02 s, including missing ones, become 0.1 s.
    if (delay < 0.02) delay = 0.1;
    // Delay in 0.02 s units; for example 0.08 s gives 4 and 0.04 s gives 2.
    long unit = long(std::nearbyint(delay / 0.02));  // ties to even
    // Keeps every unit positive so the gcd and the repeat count stay nonzero.
    if (unit < 1) unit = 1;
    units[i] = unit;
    // The gcd of all units reduces the copies to the fewest that keep the ratios: units 4 and 2
    // (gcd 2) give 2 copies and 1 copy.
    gcd = i == 0 ? unit : std::gcd(gcd, unit);
    // The total is the sum of the real delays, not of the rounded units. Frames of 0.08 s and 0.04
    // s give 0.12 s over 3 copies, which is 0.04 s each.
    total += delay;
  }
  std::vector<ui::ImageRef> frames;
  for (std::size_t i = 0; i < count; ++i) {
    cg::ImageRef frame = source->createImageAtIndex(i);
    // One frame that fails to load or has zero size fails the whole image.
    if (!frame || frame->width() == 0 || frame->height() == 0) return nullptr;
    const bool alpha = cg::alphaInfoHasAlpha(frame->alphaInfo());
    // Redrawing into a device-RGB bitmap forces a full decode now instead of at display time.
    // Frames with alpha use premultiplied-first, and the others use skip-first.
    auto ctx = cg::Context::createBitmap(nullptr, frame->width(), frame->height(), 8, 0, ZQDeviceRGBSpace(),
                                         alpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost);
    if (!ctx) return nullptr;
    ctx->drawImage(cg::Rect(0, 0, double(frame->width()), double(frame->height())), frame);
    cg::ImageRef decoded = ctx->makeImage();
    if (!decoded) return nullptr;
    auto image = ui::Image::imageWithCGImage(decoded, scale, ui::ImageOrientation::Up);
    if (!image) return nullptr;
    // Shared frame objects repeated `units[i] / gcd` times; no pixels are duplicated.
    for (long k = 0; k < units[i] / gcd; ++k) frames.push_back(image);
  }
  return ui::Image::animatedImageWithImages(std::move(frames), total);
}

ui::ImageRef ZQ_imageWithColor(const ui::ColorRef& color) { return ZQ_imageWithColor(color, cg::Size{1, 1}); }

ui::ImageRef ZQ_imageWithColor(const ui::ColorRef& color, cg::Size size) {
  // A null colour or a non-positive size gives nullptr.
  if (!color || size.width <= 0 || size.height <= 0) return nullptr;
  ui::graphicsBeginImageContextWithOptions(size, false, 0);
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  ui::ImageRef out;
  if (ctx) {
    ctx->setFillColor(color->CGColor());
    ctx->fillRect(cg::Rect(0, 0, size.width, size.height));
    out = ui::graphicsGetImageFromCurrentImageContext();
  }
  // Runs whether or not a context was obtained, so that the earlier begin is always balanced.
  ui::graphicsEndImageContext();
  return out;
}

// The size is not checked here; the block runs only when a context exists, and its drawing becomes
// the image.
ui::ImageRef ZQ_imageWithSize(cg::Size size, const std::function<void(const cg::ContextRef&)>& drawBlock) {
  if (!drawBlock) return nullptr;
  ui::graphicsBeginImageContextWithOptions(size, false, 0);
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  ui::ImageRef out;
  if (ctx) {
    drawBlock(ctx);
    out = ui::graphicsGetImageFromCurrentImageContext();
  }
  ui::graphicsEndImageContext();
  return out;
}

bool ZQ_hasAlphaChannel(const ui::ImageRef& image) {
  // An image with no CGImage backing reports no alpha.
  if (!image || !image->CGImage()) return false;
  return cg::alphaInfoHasAlpha(image->CGImage()->alphaInfo());
}

// Returns a rectangle in the same coordinate space as `rect`. Top and Bottom treat smaller y as
// the top edge.
cg::Rect ZQCGRectFitWithContentMode(cg::Rect rect, cg::Size size, ui::ViewContentMode mode) {
  // Standardizing and taking absolute values make all widths and heights non-negative before any
  // ratio is taken.
  rect = rect.standardized();
  size.width = std::fabs(size.width);
  size.height = std::fabs(size.height);
  const cg::Point center{rect.midX(), rect.midY()};
  switch (mode) {
    case ui::ViewContentMode::ScaleAspectFit:
    case ui::ViewContentMode::ScaleAspectFill: {
      // A side under 0.01 would make the aspect ratio meaningless, so the result is a zero-size
      // rect at the centre.
      if (rect.size.width < 0.01 || rect.size.height < 0.01 || size.width < 0.01 || size.height < 0.01) {
        rect.origin = center;
        rect.size = cg::Size{};
        break;
      }
      // Fit picks the scale that makes the image's limiting side match, and fill picks the other
      // one. For a 200×100 image in a 100×100 rect, fit uses 0.5, giving 100×50 at y 25, and fill
      // uses 1, giving 200×100 at x −50.
      const double scale = (mode == ui::ViewContentMode::ScaleAspectFit)
                               ? (size.width / size.height >= rect.size.width / rect.size.height
                                      ? rect.size.width / size.width
                                      : rect.size.height / size.height)
                               : (size.width / size.height < rect.size.width / rect.size.height
                                      ? rect.size.width / size.width
                                      : rect.size.height / size.height);
      size.width *= scale;
      size.height *= scale;
      rect.size = size;
      rect.origin = {center.x - size.width / 2, center.y - size.height / 2};
      break;
    }
    case ui::ViewContentMode::Center:
      rect.size = size;
      rect.origin = {center.x - size.width / 2, center.y - size.height / 2};
      break;
    case ui::ViewContentMode::Top:
      rect.origin.x = center.x - size.width / 2;
      rect.size = size;
      break;
    case ui::ViewContentMode::Bottom:
      rect.origin.x = center.x - size.width / 2;
      rect.origin.y += rect.size.height - size.height;
      rect.size = size;
      break;
    case ui::ViewContentMode::Left:
      rect.origin.y = center.y - size.height / 2;
      rect.size = size;
      break;
    case ui::ViewContentMode::Right:
      rect.origin.y = center.y - size.height / 2;
      rect.origin.x += rect.size.width - size.width;
      rect.size = size;
      break;
    case ui::ViewContentMode::TopLeft: rect.size = size; break;
    case ui::ViewContentMode::TopRight:
      rect.origin.x += rect.size.width - size.width;
      rect.size = size;
      break;
    case ui::ViewContentMode::BottomLeft:
      rect.origin.y += rect.size.height - size.height;
      rect.size = size;
      break;
    case ui::ViewContentMode::BottomRight:
      rect.origin.x += rect.size.width - size.width;
      rect.origin.y += rect.size.height - size.height;
      rect.size = size;
      break;
    // Any other mode leaves `rect` as it is, so the image is stretched to fill it.
    default: break;  // scale to fill, redraw
  }
  return rect;
}

void ZQ_drawInRect(const ui::ImageRef& image, const cg::Rect& rect, ui::ViewContentMode mode, bool clips) {
  if (!image) return;
  const cg::Rect drawRect = ZQCGRectFitWithContentMode(rect, image->size(), mode);
  // An empty fit, such as the degenerate aspect case, draws nothing.
  if (drawRect.size.width == 0 || drawRect.size.height == 0) return;
  // Clipping to the original rect keeps aspect-fill or oversized centred images from drawing
  // outside it; with no current context nothing is drawn.
  if (clips) {
    cg::ContextRef ctx = ui::graphicsGetCurrentContext();
    if (ctx) {
      ctx->saveGState();
      ctx->addRect(rect);
      ctx->clip();
      image->drawInRect(drawRect);
      ctx->restoreGState();
    }
  } else {
    image->drawInRect(drawRect);
  }
}

// Stretches to `size` in points at the source scale.
ui::ImageRef ZQ_imageByResizeToSize(const ui::ImageRef& image, cg::Size size) {
  if (!image || size.width <= 0 || size.height <= 0) return nullptr;
  ui::graphicsBeginImageContextWithOptions(size, false, image->scale());
  image->drawInRect(cg::Rect(0, 0, size.width, size.height));
  ui::ImageRef out = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return out;
}

ui::ImageRef ZQ_imageByResizeToSize(const ui::ImageRef& image, cg::Size size, ui::ViewContentMode mode) {
  if (!image || size.width <= 0 || size.height <= 0) return nullptr;
  ui::graphicsBeginImageContextWithOptions(size, false, image->scale());
  // Areas the content mode leaves uncovered stay transparent, because the context is not opaque.
  ZQ_drawInRect(image, cg::Rect(0, 0, size.width, size.height), mode, false);
  ui::ImageRef out = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return out;
}

ui::ImageRef ZQ_imageByCropToRect(const ui::ImageRef& image, const cg::Rect& rect0) {
  if (!image || !image->CGImage()) return nullptr;
  const double s = image->scale();
  // Points become pixels of the backing CGImage: at scale 2, (10,10,50,50) becomes
  // (20,20,100,100). The rect is applied to the pixels as stored, and the result keeps the source
  // orientation.
  cg::Rect rect(rect0.origin.x * s, rect0.origin.y * s, rect0.size.width * s, rect0.size.height * s);
  if (rect.size.width <= 0 || rect.size.height <= 0) return nullptr;
  cg::ImageRef cropped = cg::Image::createWithImageInRect(image->CGImage(), rect);
  if (!cropped) return nullptr;
  return ui::Image::imageWithCGImage(cropped, s, image->imageOrientation());
}

ui::ImageRef ZQ_imageByInsetEdge(const ui::ImageRef& image, ui::EdgeInsets insets, const ui::ColorRef& color) {
  if (!image) return nullptr;
  cg::Size size = image->size();
  // Positive insets shrink the canvas and crop edges, while negative ones grow it.
  size.width -= insets.left + insets.right;
  size.height -= insets.top + insets.bottom;
  if (size.width <= 0 || size.height <= 0) return nullptr;
  // Places the image so its inset-left/top point lands at the canvas origin.
  const cg::Rect imageRect(-insets.left, -insets.top, image->size().width, image->size().height);
  ui::graphicsBeginImageContextWithOptions(size, false, image->scale());
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  // The even-odd fill of canvas plus image rect paints only the canvas area outside the image.
  // With a 100×100 image and all insets −10, the canvas is 120×120 and a 10-point frame around the
  // image gets the colour.
  if (ctx && color) {
    ctx->setFillColor(color->CGColor());
    cg::Path path;
    path.addRect(cg::Rect(0, 0, size.width, size.height));
    path.addRect(imageRect);
    ctx->addPath(path);
    ctx->eoFillPath();
  }
  image->drawInRect(imageRect);
  ui::ImageRef out = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return out;
}

ui::ImageRef ZQ_imageByRoundCornerRadius(const ui::ImageRef& image, double radius) {
  return ZQ_imageByRoundCornerRadius(image, radius, 0, nullptr);
}

ui::ImageRef ZQ_imageByRoundCornerRadius(const ui::ImageRef& image, double radius, double borderWidth,
                                         const ui::ColorRef& borderColor) {
  return ZQ_imageByRoundCornerRadius(image, radius, cg::kRectCornerAllCorners, borderWidth, borderColor,
                                     cg::LineJoin::Miter);
}

ui::ImageRef ZQ_imageByRoundCornerRadius(const ui::ImageRef& image, double radius, unsigned corners,
                                         double borderWidth, const ui::ColorRef& borderColor,
                                         cg::LineJoin borderLineJoin) {
  if (!image || !image->CGImage()) return nullptr;
  // The all-corners mask needs no swap, because it maps to itself.
  if (corners != cg::kRectCornerAllCorners) {
    // Drawn in a flipped context: top and bottom corners trade places.
    unsigned tmp = 0;
    if (corners & cg::kRectCornerTopLeft) tmp |= cg::kRectCornerBottomLeft;
    if (corners & cg::kRectCornerTopRight) tmp |= cg::kRectCornerBottomRight;
    if (corners & cg::kRectCornerBottomLeft) tmp |= cg::kRectCornerTopLeft;
    if (corners & cg::kRectCornerBottomRight) tmp |= cg::kRectCornerTopRight;
    corners = tmp;
  }
  const cg::Size size = image->size();
  const double scale = image->scale();
  ui::graphicsBeginImageContextWithOptions(size, false, scale);
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  if (!ctx) {
    ui::graphicsEndImageContext();
    return nullptr;
  }
  const cg::Rect rect(0, 0, size.width, size.height);
  ctx->scaleCTM(1, -1);
  ctx->translateCTM(0, -rect.size.height);
  const double minSize = std::min(size.width, size.height);
  // A border at least half the shorter side leaves no room for the image; nothing is drawn and the
  // result is a blank image of the source size.
  if (borderWidth < minSize / 2) {
    cg::Path path;
    // The clip is inset by the border width, so the image shows only inside the border.
    path.addRoundedRect(rect.insetBy(borderWidth, borderWidth), corners, cg::Size{radius, borderWidth});
    path.closeSubpath();
    ctx->saveGState();
    ctx->addPath(path);
    ctx->clip();
    ctx->drawImage(rect, image->CGImage());
    ctx->restoreGState();
    if (borderColor && borderWidth > 0) {
      // Puts the stroke on a pixel centre: with a 1-point border at scale 2, the inset is (2 +
      // 0.5) / 2 = 1.25 points.
      const double strokeInset = (std::floor(borderWidth * scale) + 0.5) / scale;
      const cg::Rect strokeRect = rect.insetBy(strokeInset, strokeInset);
      // For example, radius 10 at scale 2 gives a stroke radius of 9; radii at or below scale / 2
      // become 0.
      const double strokeRadius = radius > scale / 2 ? radius - scale / 2 : 0;
      cg::Path stroke;
      stroke.addRoundedRect(strokeRect, corners, cg::Size{strokeRadius, borderWidth});
      stroke.closeSubpath();
      ctx->setStrokeColor(borderColor->CGColor());
      ctx->setLineWidth(borderWidth);
      ctx->setLineJoin(borderLineJoin);
      ctx->addPath(stroke);
      ctx->strokePath();
    }
  }
  ui::ImageRef out = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return out;
}

// Works in pixels of the backing CGImage and keeps the source's scale and orientation.
ui::ImageRef ZQ_imageByRotate(const ui::ImageRef& image, double radians, bool fitSize) {
  if (!image || !image->CGImage()) return nullptr;
  const double w = double(image->CGImage()->width()), h = double(image->CGImage()->height());
  cg::Rect newRect(0, 0, w, h);
  // With `fitSize` the canvas becomes the bounding box of the rotated rect (100×50 turned a
  // quarter turn gives 50×100); without it the canvas keeps the original size and the corners are
  // cut off.
  if (fitSize) newRect = cg::AffineTransform::makeRotation(radians).apply(newRect);
  const double nw = snap(newRect.size.width), nh = snap(newRect.size.height);
  // The negated comparisons also reject NaN sizes.
  if (!(nw >= 1) || !(nh >= 1)) return nullptr;
  auto ctx = cg::Context::createBitmap(nullptr, std::size_t(nw), std::size_t(nh), 8, std::size_t(nw) * 4,
                                       ZQDeviceRGBSpace(), cg::kBitmapPremultipliedFirstHost);
  if (!ctx) return nullptr;
  ctx->setShouldAntialias(true);
  ctx->setInterpolationQuality(cg::InterpolationQuality::High);
  // Rotation happens about the canvas centre, and the image is drawn centred on the origin so it
  // stays centred after the turn.
  ctx->translateCTM(nw / 2, nh / 2);
  ctx->rotateCTM(radians);
  ctx->drawImage(cg::Rect(-w / 2, -h / 2, w, h), image->CGImage());
  cg::ImageRef rotated = ctx->makeImage();
  return rotated ? ui::Image::imageWithCGImage(rotated, image->scale(), image->imageOrientation()) : nullptr;
}

ui::ImageRef ZQ_imageByRotateLeft90(const ui::ImageRef& image) { return ZQ_imageByRotate(image, M_PI / 2, true); }
ui::ImageRef ZQ_imageByRotateRight90(const ui::ImageRef& image) { return ZQ_imageByRotate(image, -M_PI / 2, true); }

namespace {
// Redraws into a premultiplied ARGB8888 context so the pixel format matches what the reflect
// routines expect, then reflects the buffer in place.
ui::ImageRef flipped(const ui::ImageRef& image, bool horizontal, bool vertical) {
  if (!image || !image->CGImage()) return nullptr;
  const cg::ImageRef& cg = image->CGImage();
  auto ctx = cg::Context::createBitmap(nullptr, cg->width(), cg->height(), 8, cg->width() * 4, ZQDeviceRGBSpace(),
                                       cg::kBitmapPremultipliedFirstHost);
  if (!ctx) return nullptr;
  ctx->drawImage(cg::Rect(0, 0, double(cg->width()), double(cg->height())), cg);
  cg::ImageRef drawn = ctx->makeImage();
  vimage::Buffer buffer;
  if (!drawn || !ZQCopyCGImageToBuffer(drawn, &buffer, cg::kBitmapPremultipliedFirstHost)) return nullptr;
  if (vertical) vimage::verticalReflectARGB8888(buffer, buffer);
  if (horizontal) vimage::horizontalReflectARGB8888(buffer, buffer);
  cg::ImageRef out = imageFromBuffer(buffer, cg::kBitmapPremultipliedFirstHost);
  return out ? ui::Image::imageWithCGImage(out, image->scale(), image->imageOrientation()) : nullptr;
}
}  // namespace

// A horizontal plus a vertical reflection gives a half-turn rotation.
ui::ImageRef ZQ_imageByRotate180(const ui::ImageRef& image) { return flipped(image, true, true); }
ui::ImageRef ZQ_imageByFlipVertical(const ui::ImageRef& image) { return flipped(image, false, true); }
ui::ImageRef ZQ_imageByFlipHorizontal(const ui::ImageRef& image) { return flipped(image, true, false); }

ui::ImageRef ZQ_imageByTintColor(const ui::ImageRef& image, const ui::ColorRef& color) {
  if (!image || !color) return nullptr;
  const cg::Size size = image->size();
  ui::graphicsBeginImageContextWithOptions(size, false, image->scale());
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  ui::ImageRef out;
  if (ctx) {
    // The image is drawn over the colour fill with DestinationIn, which keeps the colour only
    // where the image has alpha: the result is the image's shape in solid colour.
    ctx->setFillColor(color->CGColor());
    ctx->fillRect(cg::Rect(0, 0, size.width, size.height));
    image->drawAtPoint(cg::Point{0, 0}, cg::BlendMode::DestinationIn, 1);
    out = ui::graphicsGetImageFromCurrentImageContext();
  }
  ui::graphicsEndImageContext();
  return out;
}

ui::ImageRef ZQ_imageByGrayscale(const ui::ImageRef& image) {
  // Saturation 0 with no blur and no tint, so only the colour matrix runs.
  return ZQ_imageByBlurRadius(image, 0, nullptr, cg::BlendMode::Normal, 0, nullptr);
}
ui::ImageRef ZQ_imageByBlurSoft(const ui::ImageRef& image) {
  return ZQ_imageByBlurRadius(image, 60, ui::Color::colorWithWhite(0.84, 0.36), cg::BlendMode::Normal, 1.8, nullptr);
}
ui::ImageRef ZQ_imageByBlurLight(const ui::ImageRef& image) {
  return ZQ_imageByBlurRadius(image, 60, ui::Color::colorWithWhite(1.0, 0.3), cg::BlendMode::Normal, 1.8, nullptr);
}
ui::ImageRef ZQ_imageByBlurExtraLight(const ui::ImageRef& image) {
  return ZQ_imageByBlurRadius(image, 40, ui::Color::colorWithWhite(0.97, 0.82), cg::BlendMode::Normal, 1.8, nullptr);
}
ui::ImageRef ZQ_imageByBlurDark(const ui::ImageRef& image) {
  return ZQ_imageByBlurRadius(image, 40, ui::Color::colorWithWhite(0.11, 0.73), cg::BlendMode::Normal, 1.8, nullptr);
}

ui::ImageRef ZQ_imageByBlurWithTint(const ui::ImageRef& image, const ui::ColorRef& tintColor) {
  const double effectColorAlpha = 0.6;
  ui::ColorRef effectColor = tintColor;
  if (tintColor) {
    double white = 0, alpha = 0, r = 0, g = 0, b = 0;
    // A two-component colour is read as white plus alpha, and anything else as RGB. In either case
    // the alpha becomes 0.6; if neither read works, the colour is used as given.
    if (tintColor->CGColor().numberOfComponents() == 2 && tintColor->getWhite(&white, &alpha)) {
      effectColor = ui::Color::colorWithWhite(white, effectColorAlpha);
    } else if (tintColor->getRed(&r, &g, &b, &alpha)) {
      effectColor = ui::Color::colorWithRed(r, g, b, effectColorAlpha);
    }
  }
  return ZQ_imageByBlurRadius(image, 20, effectColor, cg::BlendMode::Normal, -1.0, nullptr);
}

// The radius is in pixels. Radii under 2 are raised to 2 for the box size, but the pass count uses
// the radius as passed.
ZQBlurBox ZQBlurBoxForRadius(double inputRadius) {
  ZQBlurBox box;
  double r = inputRadius;
  if (r - 2.0 < kEpsilon) r = 2.0;
  // For r = 60: 60·3·√(2π)/4 ≈ 112.80, plus 0.5 and halved gives ≈ 56.65, floored to 56, then made
  // odd as 57. For r = 2 the result is 3.
  std::uint32_t radius = std::uint32_t(std::floor((r * 3.0 * std::sqrt(2 * M_PI) / 4 + 0.5) / 2));
  // Setting the low bit makes the box width odd, so the kernel has a centre pixel.
  radius |= 1;
  box.boxSize = radius;
  box.passes = inputRadius < 0.5 ? 1 : inputRadius < 1.5 ? 2 : 3;
  return box;
}

void ZQSaturationMatrix(double s, std::int16_t out[16]) {
  // Each column uses the Rec. 709 luma weights 0.0722, 0.7152 and 0.2126. At s = 1 the matrix is
  // the identity, and at s = 0 every colour gets the same luma mix.
  const double m[16] = {
      0.0722 + 0.9278 * s, 0.0722 - 0.0722 * s, 0.0722 - 0.0722 * s, 0,
      0.7152 - 0.7152 * s, 0.7152 + 0.2848 * s, 0.7152 - 0.7152 * s, 0,
      0.2126 - 0.2126 * s, 0.2126 - 0.2126 * s, 0.2126 + 0.7873 * s, 0,
      0,                   0,                   0,                   1,
  };
  // Scaled by 256 to match the multiply's divisor: at s = 0 the weights become 18, 183 and 54 (sum
  // 255), and the constant 1 becomes 256.
  for (int i = 0; i < 16; ++i) out[i] = std::int16_t(std::lround(m[i] * 256));
}

ui::ImageRef ZQ_imageByBlurRadius(const ui::ImageRef& image, double blurRadius, const ui::ColorRef& tintColor,
                                  cg::BlendMode tintMode, double saturation, const ui::ImageRef& maskImage) {
  if (!image) return nullptr;
  const cg::Size size = image->size();
  // Rejects images under one point on either side, which would give empty buffers.
  if (size.width < 1 || size.height < 1) {
    ns::Log("UIImage+ZQAdd error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: %@", size.width,
            size.height, image);
    return nullptr;
  }
  if (!image->CGImage()) {
    ns::Log("UIImage+ZQAdd error: inputImage must be backed by a CGImage: %@", image);
    return nullptr;
  }
  if (maskImage && !maskImage->CGImage()) {
    ns::Log("UIImage+ZQAdd error: effectMaskImage must be backed by a CGImage: %@", maskImage);
    return nullptr;
  }
  const bool hasBlur = blurRadius > kEpsilon;
  const bool hasSaturation = std::fabs(saturation - 1.0) > kEpsilon;
  const double scale = image->scale();
  // Without blur or saturation change the pixels are not copied; the original CGImage goes
  // straight to masking and tinting.
  if (!hasBlur && !hasSaturation) return mergeImage(image, image->CGImage(), tintColor, tintMode, maskImage, false);

  vimage::Buffer effect, scratch;
  if (!ZQCopyCGImageToBuffer(image->CGImage(), &effect, cg::kBitmapPremultipliedFirstHost)) {
    ns::Log("UIImage+ZQAdd error: vImageBuffer_InitWithCGImage returned error code %zi for inputImage: %@",
            long(vimage::kvImageInvalidParameter), image);
    return nullptr;
  }
  // The scratch buffer matches the effect buffer's size and uses 32 bits per pixel, so the two can
  // swap roles.
  if (long err = vimage::bufferInit(scratch, effect.height, effect.width, 32); err != vimage::kvImageNoError) {
    ns::Log("UIImage+ZQAdd error: vImageBuffer_Init returned error code %zi for inputImage: %@", err, image);
    return nullptr;
  }
  // Each stage reads `input` and writes `output`, then the pointers swap, so `input` always holds
  // the latest result.
  vimage::Buffer* input = &effect;
  vimage::Buffer* output = &scratch;
  if (hasBlur) {
    // The radius is in points, so it is scaled to pixels: radius 20 at scale 2 asks for a 40-pixel
    // box.
    const ZQBlurBox box = ZQBlurBoxForRadius(blurRadius * scale);
    for (int i = 0; i < box.passes; ++i) {
      vimage::boxConvolveARGB8888(*input, *output, box.boxSize, box.boxSize);
      std::swap(input, output);
    }
  }
  if (hasSaturation) {
    std::int16_t matrix[16];
    ZQSaturationMatrix(saturation, matrix);
    vimage::matrixMultiplyARGB8888(*input, *output, matrix, 256);
    std::swap(input, output);
  }
  // Wraps whichever buffer holds the final pixels, taking ownership of its memory.
  cg::ImageRef effectImage = imageFromBuffer(*input, cg::kBitmapPremultipliedFirstHost);
  if (!effectImage) return nullptr;
  return mergeImage(image, effectImage, tintColor, tintMode, maskImage, false);
}
