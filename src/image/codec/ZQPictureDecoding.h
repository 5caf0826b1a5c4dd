// Every picture made from outside bytes (a download, the bytes the disk cache gives back) is made
// here, under the meter its caller names: planned for the view that shows it, made no larger than
// that view, and kept as what the view shows: an animated picture stays whole only for a target
// that plays it, anywhere else it is its still first frame without its data and frame table.
#pragma once

#include <cstdint>

#include "image/codec/ZQImageFitting.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"

// What a picture is made into when it fits its view as it is. A picture larger than its view is
// always made smaller as one still frame.
enum class ZQPictureShape {
  Still,     // its first frame only
  Animated,  // an animated image that keeps what it needs to play
  Partial,   // bytes so far: the first frame made to fit, read as if the data ended there
};

struct ZQPictureRequest {
  double scale = 1;
  cg::Size pixelSize{};  // the view's pixels (empty: the shown-pixel cap alone bounds it)
  ZQPictureShape shape = ZQPictureShape::Animated;
  bool decodeForDisplay = true;
};

struct ZQPicture {
  ui::ImageRef image;  // nullptr when nothing could be made, or the meter stopped the decode
  bool asIs = false;   // made at its own size (or unreadable), not made smaller for the view
  bool animated = false;  // the bytes hold more than one frame (known when made as they are)
};

// What decoding `data` for `request` involves: the bytes to grant its meter.
ZQImageFitPlan ZQPlanPicture(const cg::DataRef& data, const ZQPictureRequest& request);
// Decodes `data` as `plan` (from ZQPlanPicture) says, everything it allocates charged to `meter`;
// once the meter refuses a charge or says the picture is no longer wanted, there is no image.
ZQPicture ZQDecodePicture(const cg::DataRef& data, const ZQPictureRequest& request, const ZQImageFitPlan& plan,
                          io::DecodeMeter& meter);

// What the first bytes of a download say, read from its header alone as a plan is: whether its
// first frame has begun to arrive, and whether it arrives in passes that each cover the whole
// picture (a progressive JPEG, an interlaced PNG).
struct ZQPictureArrival {
  bool begun = false;
  bool inPasses = false;
};
ZQPictureArrival ZQPictureArrivalOf(const cg::DataRef& data);

// Whether the image is the still first frame of an animated picture, made for a target that does
// not play it: a target that plays pictures needs the whole picture instead.
bool ZQ_isStillOfAnimatedPicture(const ui::ImageRef& image);
// The image as a target that does not play pictures shows it: the still first frame of an
// animated image (sharing its bitmap, holding nothing else), any other image itself.
ui::ImageRef ZQPictureStill(const ui::ImageRef& image);
// What the image holds besides its bitmap: an animated image's data, frame table, canvases and
// preloaded frames; 0 for any other.
std::uint64_t ZQPictureHeldBytes(const ui::ImageRef& image);
