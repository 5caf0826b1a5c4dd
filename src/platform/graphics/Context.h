// cg::Context is a bitmap drawing context: fills, strokes, clips (rectangles, paths, image masks),
// image drawing, transforms and blend modes over a bitmap in one of the 32-bit layouts. User space
// starts with the origin at the bottom-left and y pointing up, as images are drawn upright in it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

namespace cg {

enum class BlendMode {
  Normal = 0, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity, Clear, Copy, SourceIn, SourceOut,
  SourceAtop, DestinationOver, DestinationIn, DestinationOut, DestinationAtop, XOR, PlusDarker,
  PlusLighter,
};

enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class InterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

class Context;
using ContextRef = std::shared_ptr<Context>;

class Context {
 public:
  // A bitmap context of width x height pixels in layout `info` (premultiplied or skip alpha;
  // 8 bits per component). `data` (may be null: the context owns its bitmap, cleared) must hold
  // bytesPerRow * height bytes; bytesPerRow 0 picks width * 4. nullptr for unsupported layouts
  // or sizes.
  static ContextRef createBitmap(std::uint8_t* data, std::size_t width, std::size_t height,
                                 std::size_t bitsPerComponent, std::size_t bytesPerRow, ColorSpaceRef space,
                                 BitmapInfo info);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  BitmapInfo bitmapInfo() const { return info_; }
  // The bitmap's bytes in the context's layout (valid until the next drawing call).
  std::uint8_t* data();

  void saveGState();
  void restoreGState();

  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double angle);
  void concatCTM(const AffineTransform& t);
  AffineTransform getCTM() const;  // user space to bitmap pixels, y up from the bottom row

  void setFillColor(const cg::Color& c);
  void setStrokeColor(const cg::Color& c);
  void setLineWidth(double w);
  void setLineJoin(LineJoin j);
  void setLineCap(LineCap c);
  void setAlpha(double a);
  void setBlendMode(BlendMode m);
  void setShouldAntialias(bool on);
  void setInterpolationQuality(InterpolationQuality q);

  void beginPath();
  void addPath(const Path& p);
  void addRect(const Rect& r);
  void closePath();
  void fillPath();
  void eoFillPath();
  void strokePath();
  void clip();
  void eoClip();

  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  void clearRect(const Rect& r);  // makes the rectangle transparent (black for opaque layouts)
  void clipToRect(const Rect& r);
  // Limits drawing to where `mask` is opaque (its alpha; luminance for an opaque image), placed in
  // `rect`.
  void clipToMask(const Rect& rect, const ImageRef& mask);

  // Draws the image upright into `rect` of user space, stretched to fill it.
  void drawImage(const Rect& rect, const ImageRef& image);

  // A snapshot of the bitmap as an image in the context's layout.
  ImageRef makeImage();

  struct Impl;

 private:
  Context() = default;
  std::size_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
  BitmapInfo info_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cg
