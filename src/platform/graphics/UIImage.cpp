/*
 * Wraps a decoded bitmap with a scale in pixels per point and an orientation, and makes one from
 * encoded data, a file, a keyed coder or a list of animation frames. It can turn the bitmap back
 * into PNG or JPEG data. Drawing goes through a per-thread stack of contexts:
 * graphicsBeginImageContextWithOptions pushes a bitmap context it owns, and graphicsPushContext
 * pushes a borrowed one. drawInRect and the snapshot call use the top entry. End pops only owned
 * entries and pop only borrowed ones, so each begin needs its end and each push its pop, even when
 * begin could make no bitmap.
 */
#include "platform/graphics/UIImage.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/core/Format.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/MeteredImage.h"
#include "platform/system/DeviceProfile.h"

namespace ui {

namespace {

// Maps the EXIF orientation tag values 2 to 8 to the enum; 1 and every other value give Up.
ImageOrientation orientationFromEXIF(int v) {
  switch (v) {
    case 2: return ImageOrientation::UpMirrored;
    case 3: return ImageOrientation::Down;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 6: return ImageOrientation::Right;
    case 7: return ImageOrientation::RightMirrored;
    case 8: return ImageOrientation::Left;
    default: return ImageOrientation::Up;
  }
}

bool quarterTurned(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
         o == ImageOrientation::RightMirrored;
}

// "name@2x.png" -> 2.
double scaleFromFileName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  auto at = name.find_last_of('@');
  if (at == std::string::npos || name.size() < at + 3 || name.back() != 'x') return 1;
  std::string digits = name.substr(at + 1, name.size() - at - 2);
  // Only digits and dots pass, and atof reads the leading number, so "1.5" gives 1.5. A zero
  // result falls back to 1.
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) return 1;
  double v = std::atof(digits.c_str());
  return v > 0 ? v : 1;
}

// One stack entry. begun is true only for contexts made by graphicsBeginImageContextWithOptions.
// context stays null when begin's pixel size was out of range.
struct ContextEntry {
  cg::ContextRef context;
  double scale = 1;
  bool begun = false;
};
thread_local std::vector<ContextEntry> tContexts;

}  // namespace

double mainScreenScale() {
  double s = sys::DeviceProfile::current()->screenScale;
  return s > 0 && std::isfinite(s) ? s : 1;
}

ImageRef Image::imageWithCGImage(cg::ImageRef image, double scale, ImageOrientation orientation) {
  auto img = std::make_shared<Image>();
  if (!img->initWithCGImage(std::move(image), scale, orientation)) return nullptr;
  return img;
}

bool Image::initWithCGImage(cg::ImageRef image, double scale, ImageOrientation orientation) {
  if (!image) return false;
  cgImage_ = std::move(image);
  scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
  orientation_ = orientation;
  return true;
}

ImageRef Image::imageWithData(const ns::Bytes& data, double scale) { return meteredImageWithData(data, scale, nullptr); }

ImageRef meteredImageWithData(const ns::Bytes& data, double scale, io::DecodeMeter* meter) {
  if (data.empty()) return nullptr;
  auto src = io::ImageSource::createWithData(cg::makeData(data), ns::Dictionary(), meter);
  if (!src || src->count() == 0) return nullptr;
  cg::ImageRef cg = src->createImageAtIndex(0, ns::Dictionary(), meter);
  if (!cg) return nullptr;
  ns::Value props = src->copyPropertiesAtIndex(0);
  ns::Value o = props[io::kCGImagePropertyOrientation];
  // A missing or non-numeric orientation property reads as 1, which is Up.
  return Image::imageWithCGImage(cg, scale, orientationFromEXIF(o.number() ? o.number()->intValue() : 1));
}

ImageRef Image::imageWithContentsOfFile(const std::string& path) {
  cg::DataRef bytes = cg::dataWithContentsOfRegularFile(path);
  return bytes ? imageWithData(*bytes, scaleFromFileName(path)) : nullptr;
}

ImageRef Image::animatedImageWithImages(std::vector<ImageRef> images, double duration) {
  if (images.empty() || !images.front()) return nullptr;
  auto img = std::make_shared<Image>();
  const ImageRef& first = images.front();
  // The animation's own bitmap, scale and orientation are the first frame's, so size() and drawing
  // show frame 0. The other entries are only kept in images_.
  img->cgImage_ = first->cgImage_;
  img->scale_ = first->scale_;
  img->orientation_ = first->orientation_;
  img->images_ = std::move(images);
  img->duration_ = duration > 0 ? duration : 0;
  return img;
}

cg::Size Image::size() const {
  if (!cgImage_) return {};
  // Points are pixels divided by scale: a 200 x 100 pixel bitmap at scale 2 oriented Right shows
  // as 50 x 100.
  double w = double(cgImage_->width()) / scale_, h = double(cgImage_->height()) / scale_;
  return quarterTurned(orientation_) ? cg::Size{h, w} : cg::Size{w, h};
}

// Rotates first, then mirrors, taking the bitmap drawn at the origin with its stored size onto the
// shown W x H box. For Down, translating by (W, H) and rotating by pi sends (x, y) to (W - x, H -
// y), putting each corner on the opposite one.
cg::AffineTransform orientationTransform(ImageOrientation o, cg::Size shown) {
  const double W = shown.width, H = shown.height;
  cg::AffineTransform t;
  switch (o) {
    case ImageOrientation::Down:
    case ImageOrientation::DownMirrored: t = t.translated(W, H).rotated(M_PI); break;
    case ImageOrientation::Left:
    case ImageOrientation::LeftMirrored: t = t.translated(W, 0).rotated(M_PI / 2); break;
    case ImageOrientation::Right:
    case ImageOrientation::RightMirrored: t = t.translated(0, H).rotated(-M_PI / 2); break;
    default: break;
  }
  switch (o) {
    case ImageOrientation::UpMirrored:
    case ImageOrientation::DownMirrored: t = t.translated(W, 0).scaled(-1, 1); break;
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored: t = t.translated(H, 0).scaled(-1, 1); break;
    default: break;
  }
  // Quarter turns leave tiny sines and cosines; snap them so pixel grids stay exact.
  for (double* v : {&t.a, &t.b, &t.c, &t.d}) {
    if (std::fabs(*v) < 1e-12) *v = 0;
    if (std::fabs(std::fabs(*v) - 1) < 1e-12) *v = *v > 0 ? 1 : -1;
  }
  return t;
}

void Image::drawInRect(const cg::Rect& rect) const { drawInRect(rect, cg::BlendMode::Normal, 1); }

void Image::drawInRect(const cg::Rect& rect0, cg::BlendMode mode, double alpha) const {
  cg::ContextRef ctx = graphicsGetCurrentContext();
  if (!ctx || !cgImage_ || rect0.isNull()) return;
  cg::Rect rect = rect0.standardized();
  cg::Size shown = size();
  if (rect.width() == 0 || rect.height() == 0 || shown.width == 0 || shown.height == 0) return;
  // Saved and restored around the draw so the blend mode, alpha and matrix changes do not reach
  // the caller's later drawing.
  ctx->saveGState();
  ctx->setBlendMode(mode);
  ctx->setAlpha(alpha);
  // The context's space is y-down. Moving to the rect's bottom edge and scaling y by a negative
  // factor gives the y-up space of the shown size that the orientation transform works in.
  // Example: a 100 x 50 rect for a 50 x 25 shown image scales by 2 and -2.
  ctx->translateCTM(rect.minX(), rect.minY() + rect.height());
  ctx->scaleCTM(rect.width() / shown.width, -rect.height() / shown.height);
  ctx->concatCTM(orientationTransform(orientation_, shown));
  ctx->drawImage(cg::Rect(0, 0, double(cgImage_->width()) / scale_, double(cgImage_->height()) / scale_),
                 cgImage_);
  ctx->restoreGState();
}

void Image::drawAtPoint(cg::Point p) const { drawAtPoint(p, cg::BlendMode::Normal, 1); }
void Image::drawAtPoint(cg::Point p, cg::BlendMode mode, double alpha) const {
  cg::Size s = size();
  drawInRect(cg::Rect(p.x, p.y, s.width, s.height), mode, alpha);
}

void Image::encodeWithCoder(ns::Dictionary& coder) const {
  if (!cgImage_) return;
  // Wraps the bitmap in an Up image only because imagePNGRepresentation takes an ImageRef; the
  // real orientation is stored under its own key.
  auto self = std::make_shared<Image>();
  self->initWithCGImage(cgImage_, scale_, ImageOrientation::Up);
  // When PNG encoding fails, scale and orientation are still written but no data, so
  // imageWithCoder returns nullptr for this dictionary.
  if (cg::DataRef png = imagePNGRepresentation(self)) coder.setObject(ns::Value::data(*png), "UIImageData");
  coder.setObject(ns::Value(scale_), "UIImageScale");
  coder.setObject(ns::Value(int(orientation_)), "UIImageOrientation");
}

ImageRef Image::imageWithCoder(const ns::Dictionary& coder) {
  const ns::Bytes* bytes = coder["UIImageData"].bytes();
  if (!bytes || bytes->empty()) return nullptr;
  auto src = io::ImageSource::createWithData(cg::makeData(*bytes));
  cg::ImageRef cg = src ? src->createImageAtIndex(0) : nullptr;
  if (!cg) return nullptr;
  ns::Value s = coder["UIImageScale"], o = coder["UIImageOrientation"];
  int orient = o.number() ? o.number()->intValue() : 0;
  // Values outside the enum's 0 to 7 fall back to 0, Up. A missing scale gives 1, and a bad one
  // becomes 1 in initWithCGImage.
  if (orient < 0 || orient > 7) orient = 0;
  return imageWithCGImage(cg, s.number() ? s.number()->doubleValue() : 1, ImageOrientation(orient));
}

void Image::setAssociatedValue(const std::string& key, const ns::Value& value) {
  std::lock_guard<std::mutex> lock(associatedMutex_);
  // A nil value removes the key, so associatedValue then answers nil as for a key never set.
  if (value.isNil()) associated_.erase(key);
  else associated_[key] = value;
}

ns::Value Image::associatedValue(const std::string& key) const {
  std::lock_guard<std::mutex> lock(associatedMutex_);
  auto it = associated_.find(key);
  return it == associated_.end() ? ns::Value() : it->second;
}

std::string Image::description() const {
  cg::Size s = size();
  return ns::format("<%s: %p>, {%g, %g}", className(), static_cast<const void*>(this), s.width, s.height);
}

void graphicsBeginImageContextWithOptions(cg::Size size, bool opaque, double scale) {
  if (scale <= 0 || !std::isfinite(scale)) scale = mainScreenScale();
  // Rounds up, less a 1e-9 tolerance so floating-point error just above a whole number adds no
  // pixel. 100.5 points at scale 2 give 201 pixels; 33.34 at 3 give 101.
  const double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  ContextEntry e;
  e.scale = scale;
  e.begun = true;
  // Sizes under 1 or over 32767 pixels get no bitmap. The entry is still pushed, so the matching
  // end pops it, and the current context is null until then.
  if (pw >= 1 && ph >= 1 && pw <= 32767 && ph <= 32767) {
    e.context = cg::Context::createBitmap(nullptr, std::size_t(pw), std::size_t(ph), 8, 0,
                                          cg::ColorSpace::createDeviceRGB(),
                                          opaque ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost);
    if (e.context) {
      // Top-left origin in points.
      e.context->translateCTM(0, ph);
      e.context->scaleCTM(scale, -scale);
    }
  }
  tContexts.push_back(std::move(e));
}

void graphicsBeginImageContext(cg::Size size) { graphicsBeginImageContextWithOptions(size, false, 1); }

cg::ContextRef graphicsGetCurrentContext() { return tContexts.empty() ? nullptr : tContexts.back().context; }

ImageRef graphicsGetImageFromCurrentImageContext() {
  if (tContexts.empty() || !tContexts.back().begun || !tContexts.back().context) return nullptr;
  auto& e = tContexts.back();
  return Image::imageWithCGImage(e.context->makeImage(), e.scale, ImageOrientation::Up);
}

void graphicsEndImageContext() {
  // Pops only an entry made by begin, so an unmatched end leaves a pushed context in place.
  if (!tContexts.empty() && tContexts.back().begun) tContexts.pop_back();
}

void graphicsPushContext(const cg::ContextRef& context) { tContexts.push_back({context, 1, false}); }
void graphicsPopContext() {
  if (!tContexts.empty() && !tContexts.back().begun) tContexts.pop_back();
}

namespace {
// The quality goes in as the lossy compression property for either type, and PNG passes 1. Only
// the raw bitmap is written, without its orientation.
cg::DataRef encodeWith(const ImageRef& image, const char* type, double quality) {
  if (!image || !image->CGImage()) return nullptr;
  auto dest = io::ImageDestination::createWithData(type, 1);
  if (!dest) return nullptr;
  ns::Dictionary props;
  props.setObject(ns::Value(quality), io::kCGImageDestinationLossyCompressionQuality);
  dest->addImage(image->CGImage(), props);
  if (!dest->finalize()) return nullptr;
  return cg::makeData(dest->data());
}
}  // namespace

cg::DataRef imagePNGRepresentation(const ImageRef& image) { return encodeWith(image, io::kUTTypePNG, 1); }
cg::DataRef imageJPEGRepresentation(const ImageRef& image, double quality) {
  return encodeWith(image, io::kUTTypeJPEG, quality);
}

bool writeDrawnPNG(const std::string& path, cg::Size size, double scale,
                   const std::function<void(const cg::ContextRef&)>& draw) {
  graphicsBeginImageContextWithOptions(size, false, scale);
  cg::ContextRef ctx = graphicsGetCurrentContext();
  // Begin always pushes an entry, even with no bitmap, so it is ended here too to keep the stack
  // balanced.
  if (!ctx) {
    graphicsEndImageContext();
    return false;
  }
  draw(ctx);
  ImageRef image = graphicsGetImageFromCurrentImageContext();
  graphicsEndImageContext();
  cg::DataRef png = imagePNGRepresentation(image);
  if (!png) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return static_cast<bool>(out);
}

}  // namespace ui
