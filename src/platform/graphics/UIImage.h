// ui::Image is the image object views and image libraries hand around: a bitmap with a scale
// (pixels per point) and an orientation, or an animation of images with a total duration. Also
// the image drawing-context stack (begin, current, snapshot, end) that image operations draw in,
// and the PNG and JPEG data of an image.
#pragma once

#include <functional>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace ui {

// How a view's content is placed in its bounds.
enum class ViewContentMode {
  ScaleToFill = 0, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right, TopLeft, TopRight,
  BottomLeft, BottomRight,
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
};

enum class ImageOrientation { Up = 0, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

// The main screen's scale (pixels per point), from the device profile.
double mainScreenScale();

class Image;
using ImageRef = std::shared_ptr<Image>;

class Image : public objc::Object {
 public:
  Image() = default;
  // nullptr for a null bitmap.
  static ImageRef imageWithCGImage(cg::ImageRef image, double scale = 1,
                                   ImageOrientation orientation = ImageOrientation::Up);
  // Frame 0 of the data, turned by its recorded orientation; nullptr when undecodable.
  static ImageRef imageWithData(const ns::Bytes& data, double scale = 1);
  static ImageRef imageWithContentsOfFile(const std::string& path);
  // An animation; nullptr for an empty list. The image shows as its first frame.
  static ImageRef animatedImageWithImages(std::vector<ImageRef> images, double duration);

  // Fills this object (for subclasses made empty first); false for a null bitmap.
  bool initWithCGImage(cg::ImageRef image, double scale, ImageOrientation orientation);

  const cg::ImageRef& CGImage() const { return cgImage_; }
  double scale() const { return scale_; }
  ImageOrientation imageOrientation() const { return orientation_; }
  // Size in points, as shown (width and height swap for the quarter-turn orientations).
  cg::Size size() const;
  const std::vector<ImageRef>& images() const { return images_; }
  double duration() const { return duration_; }

  // Draws into the current image context (see graphicsBeginImageContext) upright, in `rect` of
  // its top-left-origin point space.
  void drawInRect(const cg::Rect& rect) const;
  void drawInRect(const cg::Rect& rect, cg::BlendMode mode, double alpha) const;
  void drawAtPoint(cg::Point point) const;
  void drawAtPoint(cg::Point point, cg::BlendMode mode, double alpha) const;

  // An empty image of this object's own class (subclasses answer their own), to be filled by
  // initWithCGImage.
  virtual ImageRef makeEmptyOfSameClass() const { return std::make_shared<Image>(); }

  // Keyed coding: the bitmap as PNG data with scale and orientation ("UIImageData",
  // "UIImageScale", "UIImageOrientation"), and the reverse (nullptr for unusable input).
  virtual void encodeWithCoder(ns::Dictionary& coder) const;
  static ImageRef imageWithCoder(const ns::Dictionary& coder);

  // Values attached to this image by other libraries, by key.
  void setAssociatedValue(const std::string& key, const ns::Value& value);
  ns::Value associatedValue(const std::string& key) const;

  std::string className() const override { return "UIImage"; }
  std::string description() const override;

 private:
  cg::ImageRef cgImage_;
  double scale_ = 1;
  ImageOrientation orientation_ = ImageOrientation::Up;
  std::vector<ImageRef> images_;
  double duration_ = 0;
  mutable std::mutex associatedMutex_;
  std::map<std::string, ns::Value> associated_;
};

// The transform that draws a bitmap of `pixelSize`... in a y-up space of the shown size so it
// appears upright for `orientation` (drawn at (0, 0) with the stored width and height).
cg::AffineTransform orientationTransform(ImageOrientation orientation, cg::Size shownSize);

// Image contexts, per thread: begin pushes a context of `size` points at `scale` (0: the main
// screen's) with a top-left origin; the current context is the top one.
void graphicsBeginImageContextWithOptions(cg::Size size, bool opaque, double scale);
void graphicsBeginImageContext(cg::Size size);
cg::ContextRef graphicsGetCurrentContext();
ImageRef graphicsGetImageFromCurrentImageContext();
void graphicsEndImageContext();
// Makes an existing context current for drawing calls (pairs with graphicsPopContext).
void graphicsPushContext(const cg::ContextRef& context);
void graphicsPopContext();

// Encoded data of the bitmap (orientation is not applied); nullptr when it cannot be made.
cg::DataRef imagePNGRepresentation(const ImageRef& image);
cg::DataRef imageJPEGRepresentation(const ImageRef& image, double quality);

// Draws `draw` into a fresh image context of `size` points at `scale` (begun and ended around
// it) and writes the picture to `path` as PNG; false when the context, the encoding or the file
// fails. The tools that draw the bundles' pictures write them this way.
bool writeDrawnPNG(const std::string& path, cg::Size size, double scale,
                   const std::function<void(const cg::ContextRef&)>& draw);

}  // namespace ui
