/*
 * Draws into a bitmap through the cairo engine. createBitmap wraps the caller's memory when its
 * layout is native; otherwise it draws into a private native copy, which data() and makeImage
 * convert back to the caller's layout. Impl keeps its own stack of graphics states (colours,
 * alpha, blend mode, mask, filter) in step with cairo's save and restore. Every fill, stroke and
 * image draw goes through Impl::draw, which applies the blend mode and mask. User space is flipped
 * so that y grows upward from the bottom-left corner.
 */
#include "platform/graphics/Context.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace cg {

namespace {

// Transform and width setters ignore NaN and infinities, so such values never reach the engine's
// matrix or line width.
bool finite(double v) { return std::isfinite(v); }

cairo_operator_t operatorFor(BlendMode m) {
  switch (m) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_OVER;  // no counterpart in the engine
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
  }
  // Reached only for a value outside the enumeration.
  return CAIRO_OPERATOR_OVER;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::shared_ptr<cairo_surface_t>;
// Masks are shared, not copied, when saveGState copies a state. The surface is destroyed when the
// last state holding it goes.
SurfacePtr adopt(cairo_surface_t* s) { return SurfacePtr(s, SurfaceDeleter()); }

// A drawing-engine surface over an image's pixels: shared when the image is in a native layout,
// else over a converted copy kept in `scratch`.
cairo_surface_t* surfaceForImage(const Image& image, std::vector<std::uint8_t>& scratch) {
  // The returned surface borrows either the image's bytes or `scratch`, so the caller must keep
  // both alive until it destroys the surface.
  const BitmapInfo info = image.bitmapInfo();
  int w = int(image.width()), h = int(image.height());
  // Native layouts with a 4-byte-aligned stride are wrapped without a copy. The const_cast is
  // needed only because the engine takes a mutable pointer; here the surface serves only as a
  // pattern source.
  if (isNativeLayout(info) && image.bytesPerRow() % 4 == 0) {
    auto fmt = info == kBitmapPremultipliedFirstHost ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    return cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image.bytes()), fmt, w, h,
                                               int(image.bytesPerRow()));
  }
  // Other layouts are converted into a packed copy: a 3 x 2 image takes 24 bytes with a stride of
  // 12.
  const BitmapInfo target = image.hasAlpha() ? kBitmapPremultipliedFirstHost : kBitmapSkipFirstHost;
  scratch.resize(image.width() * image.height() * 4);
  convertPixels(image.bytes(), image.bytesPerRow(), info, scratch.data(), image.width() * 4, target,
                image.width(), image.height());
  return cairo_image_surface_create_for_data(
      scratch.data(), image.hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h, w * 4);
}

}  // namespace

struct Context::Impl {
  // Fill and stroke colours, alpha, blend mode, mask and filter live here rather than in the
  // engine's own state, so they are applied at each drawing call.
  struct State {
    Color fill = Color::gray(0, 1);
    Color stroke = Color::gray(0, 1);
    double alpha = 1;
    BlendMode blend = BlendMode::Normal;
    SurfacePtr mask;  // A8, device pixels
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
  };
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PixelBufferRef own;  // the bitmap when the caller gave none, or the shadow of a foreign layout
  // The caller's memory for a foreign layout; data() converts the drawing back into it.
  std::uint8_t* external = nullptr;
  std::vector<std::uint8_t> shadow;  // data() of a foreign layout without caller memory
  bool native = true;
  // Starts with one state; restoreGState never pops it, so st() always has a state to return.
  std::vector<State> states{State()};
  State& st() { return states.back(); }

  // Runs a drawing step with the blend mode, and through the mask when one is set.
  template <class F>
  void draw(F&& step) {
    State& s = st();
    if (!s.mask) {
      cairo_set_operator(cr, operatorFor(s.blend));
      step();
      return;
    }
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    step();
    cairo_pattern_t* group = cairo_pop_group(cr);
    // The save and restore keep the caller's CTM and operator for later calls.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_matrix_t id;
    cairo_matrix_init_identity(&id);
    cairo_pattern_set_matrix(group, &id);
    cairo_set_source(cr, group);
    cairo_set_operator(cr, operatorFor(s.blend));
    cairo_mask_surface(cr, s.mask.get(), 0, 0);
    cairo_restore(cr);
    cairo_pattern_destroy(group);
  }

  // The state's alpha scales the colour's own: colour alpha 0.5 with setAlpha(0.5) gives 0.25.
  void setSource(const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * st().alpha); }
};

// Rejects zero or oversized dimensions, other than 8 bits a component, unknown layouts and
// straight alpha. A bytesPerRow of 0 means packed rows, so width 10 gives 40.
ContextRef Context::createBitmap(std::uint8_t* data, std::size_t width, std::size_t height,
                                 std::size_t bitsPerComponent, std::size_t bytesPerRow, ColorSpaceRef,
                                 BitmapInfo info) {
  if (width == 0 || height == 0 || width > 32767 || height > 32767 || bitsPerComponent != 8) return nullptr;
  PixelLayout layout;
  if (!pixelLayoutFor(info, &layout)) return nullptr;
  if (layout.hasAlpha && !layout.premultiplied) return nullptr;  // straight alpha cannot be drawn into
  if (bytesPerRow == 0) bytesPerRow = width * 4;
  if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0) return nullptr;

  ContextRef ctx(new Context());
  ctx->width_ = width;
  ctx->height_ = height;
  ctx->bytesPerRow_ = bytesPerRow;
  ctx->info_ = info;
  ctx->impl_ = std::make_unique<Impl>();
  Impl& im = *ctx->impl_;
  im.native = isNativeLayout(info);
  const auto fmt = layout.hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  const BitmapInfo nativeInfo = layout.hasAlpha ? kBitmapPremultipliedFirstHost : kBitmapSkipFirstHost;
  std::uint8_t* pixels = nullptr;
  std::size_t stride = bytesPerRow;
  // Native layouts are drawn in place, into the caller's memory or a buffer the context owns.
  if (im.native) {
    if (!data) {
      im.own = PixelBuffer::allocate(bytesPerRow * height);
      if (!im.own) return nullptr;
      data = im.own->data();
    }
    pixels = data;
  } else {
    stride = width * 4;
    im.own = PixelBuffer::allocate(stride * height);
    if (!im.own) return nullptr;
    pixels = im.own->data();
    if (data) {
      convertPixels(data, bytesPerRow, info, pixels, stride, nativeInfo, width, height);
      im.external = data;
    }
  }
  im.surface = cairo_image_surface_create_for_data(pixels, fmt, int(width), int(height), int(stride));
  // On failure the context is released with no surface or cairo context for the destructor to
  // free.
  if (cairo_surface_status(im.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(im.surface);
    im.surface = nullptr;
    return nullptr;
  }
  im.cr = cairo_create(im.surface);
  // User space: origin at the bottom-left, y up.
  cairo_matrix_t m;
  // Maps user y to height − y: with height 100, user y = 0 is device row 100, the bottom edge.
  cairo_matrix_init(&m, 1, 0, 0, -1, 0, double(height));
  cairo_set_matrix(im.cr, &m);
  return ctx;
}

Context::~Context() {
  if (impl_) {
    // The cairo context refers to the surface, so it is destroyed first.
    if (impl_->cr) cairo_destroy(impl_->cr);
    if (impl_->surface) cairo_surface_destroy(impl_->surface);
  }
}

// Flushes pending drawing first. For a foreign layout the whole bitmap is converted on every call,
// so drawing done afterwards shows only after another call.
std::uint8_t* Context::data() {
  cairo_surface_flush(impl_->surface);
  std::uint8_t* pixels = cairo_image_surface_get_data(impl_->surface);
  if (impl_->native) return pixels;
  PixelLayout layout;
  pixelLayoutFor(info_, &layout);
  const BitmapInfo nativeInfo = layout.hasAlpha ? kBitmapPremultipliedFirstHost : kBitmapSkipFirstHost;
  std::uint8_t* target = impl_->external;
  if (!target) {
    impl_->shadow.resize(bytesPerRow_ * height_);
    target = impl_->shadow.data();
  }
  convertPixels(pixels, width_ * 4, nativeInfo, target, bytesPerRow_, info_, width_, height_);
  return target;
}

void Context::saveGState() {
  cairo_save(impl_->cr);
  // Pushing a copy of the top state keeps the two stacks at the same depth.
  impl_->states.push_back(impl_->states.back());
}

void Context::restoreGState() {
  // An unmatched restore is ignored entirely, so the engine's stack is not popped either and the
  // two stay matched.
  if (impl_->states.size() <= 1) return;
  cairo_restore(impl_->cr);
  impl_->states.pop_back();
}

void Context::translateCTM(double tx, double ty) {
  if (finite(tx) && finite(ty)) cairo_translate(impl_->cr, tx, ty);
}
void Context::scaleCTM(double sx, double sy) {
  // A zero scale would make the matrix singular, so it is skipped like non-finite values.
  if (finite(sx) && finite(sy) && sx != 0 && sy != 0) cairo_scale(impl_->cr, sx, sy);
}
void Context::rotateCTM(double angle) {
  if (finite(angle)) cairo_rotate(impl_->cr, angle);
}
void Context::concatCTM(const AffineTransform& t) {
  if (!finite(t.a) || !finite(t.b) || !finite(t.c) || !finite(t.d) || !finite(t.tx) || !finite(t.ty)) return;
  // A zero determinant (singular matrix) is ignored.
  if (t.a * t.d - t.b * t.c == 0) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(impl_->cr, &m);
}

AffineTransform Context::getCTM() const {
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  // The engine maps to top-down pixels; flip back to bottom-up.
  AffineTransform t{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  // The engine's matrix carries the bottom-up flip. Combining it with the same flip removes it,
  // since the flip undoes itself: a fresh context answers the identity.
  return t.concat(AffineTransform{1, 0, 0, -1, 0, double(height_)});
}

// Colours are only stored; setSource applies them when a fill or stroke runs.
void Context::setFillColor(const cg::Color& c) { impl_->st().fill = c; }
void Context::setStrokeColor(const cg::Color& c) { impl_->st().stroke = c; }
void Context::setLineWidth(double w) {
  if (finite(w) && w >= 0) cairo_set_line_width(impl_->cr, w);
}
void Context::setLineJoin(LineJoin j) {
  cairo_set_line_join(impl_->cr, j == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                 : j == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
}
void Context::setLineCap(LineCap c) {
  cairo_set_line_cap(impl_->cr, c == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                : c == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
}
// Clamped to [0, 1], and non-finite values become 1: 1.5 gives 1.
void Context::setAlpha(double a) { impl_->st().alpha = std::isfinite(a) ? std::fmin(1, std::fmax(0, a)) : 1; }
void Context::setBlendMode(BlendMode m) { impl_->st().blend = m; }
void Context::setShouldAntialias(bool on) {
  cairo_set_antialias(impl_->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
void Context::setInterpolationQuality(InterpolationQuality q) {
  // Stored for drawImage; any quality other than None or Low uses the engine's GOOD filter.
  impl_->st().filter = q == InterpolationQuality::None  ? CAIRO_FILTER_NEAREST
                       : q == InterpolationQuality::Low ? CAIRO_FILTER_BILINEAR
                                                        : CAIRO_FILTER_GOOD;
}

void Context::beginPath() { cairo_new_path(impl_->cr); }

void Context::addPath(const Path& p) {
  cairo_t* cr = impl_->cr;
  for (const auto& e : p.elements()) {
    switch (e.op) {
      case Path::Op::Move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
      case Path::Op::Line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
      case Path::Op::Curve:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        break;
      case Path::Op::Close: cairo_close_path(cr); break;
    }
  }
}

void Context::addRect(const Rect& r0) {
  // A null rect adds nothing; standardizing turns negative sizes into positive ones.
  if (r0.isNull()) return;
  Rect r = r0.standardized();
  cairo_rectangle(impl_->cr, r.minX(), r.minY(), r.width(), r.height());
}

void Context::closePath() { cairo_close_path(impl_->cr); }

namespace {
void fillWith(Context::Impl& im, cairo_fill_rule_t rule) {
  cairo_t* cr = im.cr;
  cairo_set_fill_rule(cr, rule);
  im.setSource(im.st().fill);
  // Keep every blend mode bounded by the shape, as the other drawing calls are.
  cairo_save(cr);
  // Clipping to the shape keeps the engine's unbounded operators (such as CLEAR, IN or SOURCE)
  // from touching pixels outside it.
  cairo_clip_preserve(cr);
  im.draw([&] { cairo_fill_preserve(cr); });
  cairo_restore(cr);
  // The engine's restore leaves the path alone, so the filled path is discarded explicitly.
  cairo_new_path(cr);
}
}  // namespace

void Context::fillPath() { fillWith(*impl_, CAIRO_FILL_RULE_WINDING); }
void Context::eoFillPath() { fillWith(*impl_, CAIRO_FILL_RULE_EVEN_ODD); }

void Context::strokePath() {
  cairo_t* cr = impl_->cr;
  impl_->setSource(impl_->st().stroke);
  impl_->draw([&] { cairo_stroke_preserve(cr); });
  cairo_new_path(cr);
}

void Context::clip() {
  cairo_set_fill_rule(impl_->cr, CAIRO_FILL_RULE_WINDING);
  // The fill rule is set on every clip because fills leave their own rule behind; the clip
  // consumes the path.
  cairo_clip(impl_->cr);
}
void Context::eoClip() {
  cairo_set_fill_rule(impl_->cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(impl_->cr);
}

void Context::fillRect(const Rect& r) {
  // Any path built before is discarded.
  beginPath();
  addRect(r);
  fillPath();
}

void Context::strokeRect(const Rect& r) {
  beginPath();
  addRect(r);
  strokePath();
}

// Clears to transparent inside the rect, ignoring the blend mode, alpha and mask; the save and
// restore keep the operator.
void Context::clearRect(const Rect& r0) {
  if (r0.isNull()) return;
  cairo_t* cr = impl_->cr;
  Rect r = r0.standardized();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Context::clipToRect(const Rect& r0) {
  cairo_t* cr = impl_->cr;
  cairo_new_path(cr);
  // A null rect clips everything away through an empty rectangle.
  if (r0.isNull()) {
    cairo_rectangle(cr, 0, 0, 0, 0);
  } else {
    Rect r = r0.standardized();
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
  }
  cairo_clip(cr);
}

// Builds a device-size A8 mask from the image under the current CTM, intersected with any mask
// already set, and makes it the state's mask.
void Context::clipToMask(const Rect& rect0, const ImageRef& mask) {
  if (!mask) return;
  Impl& im = *impl_;
  Rect rect = rect0.standardized();
  // The mask values as alpha of a white image.
  const std::size_t mw = mask->width(), mh = mask->height();
  std::vector<std::uint8_t> alphaPixels(mw * mh * 4);
  ns::Bytes px = mask->copyPixels(kBitmapPremultipliedFirstHost);
  for (std::size_t i = 0; i < mw * mh; ++i) {
    std::uint8_t* p = &px[i * 4];
    // Without alpha, the pixel's luminance becomes the mask value: p[2], p[1] and p[0] are
    // weighted 0.2126, 0.7152 and 0.0722, with 5000 added to round. For example, 255 in each byte
    // gives 255.
    std::uint8_t a = mask->hasAlpha()
                         ? p[3]
                         : std::uint8_t((p[2] * 2126u + p[1] * 7152u + p[0] * 722u + 5000u) / 10000u);
    // All four bytes equal to `a` make premultiplied white of alpha `a`.
    std::memset(&alphaPixels[i * 4], a, 4);
  }
  cairo_surface_t* src = cairo_image_surface_create_for_data(alphaPixels.data(), CAIRO_FORMAT_ARGB32, int(mw),
                                                             int(mh), int(mw * 4));
  cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_A8, int(width_), int(height_));
  cairo_t* mc = cairo_create(next);
  // Starting from the old mask intersects the masks; with none, the start is fully opaque.
  if (im.st().mask) {
    cairo_set_source_surface(mc, im.st().mask.get(), 0, 0);
  } else {
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
  }
  cairo_set_operator(mc, CAIRO_OPERATOR_SOURCE);
  cairo_paint(mc);
  cairo_matrix_t m;
  cairo_get_matrix(im.cr, &m);
  // The context's CTM places the rect in user space.
  cairo_set_matrix(mc, &m);
  if (rect.width() > 0 && rect.height() > 0 && !rect.isNull()) {
    // Puts image row 0 at the rect's top in y-up space. A 10 x 20 rect with a 5 x 5 mask scales by
    // (2, −4).
    cairo_translate(mc, rect.minX(), rect.minY() + rect.height());
    cairo_scale(mc, rect.width() / double(mw), -rect.height() / double(mh));
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(mc, pat);
    // Outside the mask's rectangle nothing shows: IN against the unbounded source clears it.
    cairo_set_operator(mc, CAIRO_OPERATOR_IN);
    cairo_new_path(mc);
    // The source's placement was fixed when it was set, so painting under the identity covers the
    // whole device.
    cairo_identity_matrix(mc);
    cairo_paint(mc);
    cairo_pattern_destroy(pat);
    // Clear outside the rectangle.
    cairo_set_matrix(mc, &m);
    cairo_new_path(mc);
    cairo_rectangle(mc, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_identity_matrix(mc);
    // The rect (added under the user CTM) and the device bounds under even-odd cover exactly the
    // area outside the rect.
    cairo_rectangle(mc, 0, 0, double(width_), double(height_));
    cairo_set_fill_rule(mc, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_operator(mc, CAIRO_OPERATOR_CLEAR);
    cairo_fill(mc);
  } else {
    cairo_set_operator(mc, CAIRO_OPERATOR_CLEAR);
    cairo_paint(mc);
  }
  cairo_destroy(mc);
  cairo_surface_destroy(src);
  // Only the top state takes the new mask; saved states keep theirs, so restoreGState brings the
  // old mask back.
  im.st().mask = adopt(next);
}

void Context::drawImage(const Rect& rect0, const ImageRef& image) {
  if (!image || rect0.isNull()) return;
  Rect rect = rect0.standardized();
  // Zero-size or non-finite rects draw nothing.
  if (rect.width() == 0 || rect.height() == 0 || !finite(rect.width()) || !finite(rect.height())) return;
  Impl& im = *impl_;
  cairo_t* cr = im.cr;
  std::vector<std::uint8_t> scratch;
  cairo_surface_t* src = surfaceForImage(*image, scratch);
  const double iw = double(image->width()), ih = double(image->height());
  cairo_save(cr);
  cairo_new_path(cr);
  // Maps the image's top-left pixel to the rect's top-left in y-up space, as in clipToMask.
  cairo_translate(cr, rect.minX(), rect.minY() + rect.height());
  cairo_scale(cr, rect.width() / iw, -rect.height() / ih);
  cairo_rectangle(cr, 0, 0, iw, ih);
  cairo_clip(cr);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
  // PAD keeps filtered edges from fading into transparency; the clip bounds the drawing to the
  // image.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  // Images that ask for no interpolation always use nearest-neighbour sampling.
  cairo_pattern_set_filter(pat, image->shouldInterpolate() ? im.st().filter : CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pat);
  const double alpha = im.st().alpha;
  im.draw([&] {
    if (alpha >= 1) cairo_paint(cr);
    else cairo_paint_with_alpha(cr, alpha);
  });
  cairo_pattern_destroy(pat);
  cairo_restore(cr);
  // The pattern is already destroyed. `scratch` still holds any converted pixels until the
  // function returns.
  cairo_surface_destroy(src);
}

// Returns a snapshot in the context's own layout with packed rows, so later drawing does not
// change it.
ImageRef Context::makeImage() {
  cairo_surface_flush(impl_->surface);
  const std::uint8_t* pixels = cairo_image_surface_get_data(impl_->surface);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(impl_->surface));
  PixelLayout layout;
  pixelLayoutFor(info_, &layout);
  const BitmapInfo nativeInfo = layout.hasAlpha ? kBitmapPremultipliedFirstHost : kBitmapSkipFirstHost;
  auto out = PixelBuffer::allocate(width_ * height_ * 4);
  if (!out) return nullptr;
  if (info_ == nativeInfo) {
    // Copies row by row to drop any stride padding.
    for (std::size_t y = 0; y < height_; ++y)
      std::memcpy(out->data() + y * width_ * 4, pixels + y * stride, width_ * 4);
  } else {
    convertPixels(pixels, stride, nativeInfo, out->data(), width_ * 4, info_, width_, height_);
  }
  return cg::makeImage(width_, height_, info_, out);
}

}  // namespace cg
