/*
 * Turns downloaded or cached bytes into a picture along one of three paths chosen in
 * ZQDecodePicture. The paths are a still made smaller for the view, a still first frame that lets
 * its decoder go, or a whole animated image. Still frames of animated pictures are tagged with an
 * associated value, which ZQ_isStillOfAnimatedPicture reads back.
 */
#include "image/codec/ZQPictureDecoding.h"

#include "image/codec/UIImageZQImageCoder.h"
#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageDecoder.h"
#include "platform/graphics/ImageIO.h"

namespace {

// The flag's key: the getter's name.
constexpr const char* kStillOfAnimatedKey = "ZQ_isStillOfAnimatedPicture";

void markStillOfAnimated(const ui::ImageRef& image) {
  if (image) image->setAssociatedValue(kStillOfAnimatedKey, ns::Value(true));
}

// The first frame as it is, without keeping the decoder (its data and frame table) past the call.
ZQPicture decodeStill(const cg::DataRef& data, const ZQPictureRequest& request, io::DecodeMeter& meter) {
  ZQPicture picture;
  picture.asIs = true;
  // The decoder is local, so its data and frame table are released when the function returns; only
  // the frame's image is kept.
  ZQImageDecoderRef decoder = ZQImageDecoder::decoderWithData(data, request.scale, &meter);
  if (!decoder) return picture;
  picture.animated = decoder->frameCount() > 1;
  if (ZQImageFrameRef frame = decoder->frameAtIndex(0, request.decodeForDisplay, &meter)) picture.image = frame->image;
  if (picture.animated) markStillOfAnimated(picture.image);
  return picture;
}

ZQPicture decodeAnimated(const cg::DataRef& data, const ZQPictureRequest& request, io::DecodeMeter& meter) {
  ZQPicture picture;
  picture.asIs = true;
  // ZQImage keeps what it needs to play all the frames.
  ZQImageRef image = ZQImage::imageWithData(data, request.scale, &meter);
  picture.animated = image && image->animatedImageFrameCount() > 1;
  picture.image = image;
  // The display-ready copy replaces the image only when the request asks for it.
  if (picture.image && request.decodeForDisplay) picture.image = ZQ_imageByDecoded(picture.image);
  return picture;
}

}  // namespace

ZQImageFitPlan ZQPlanPicture(const cg::DataRef& data, const ZQPictureRequest& request) {
  return ZQPlanImageFit(data, request.pixelSize);
}

ZQPicture ZQDecodePicture(const cg::DataRef& data, const ZQPictureRequest& request, const ZQImageFitPlan& plan,
                          io::DecodeMeter& meter) {
  ZQPicture picture;
  if (!data || data->empty()) return picture;
  // Unreadable data is tried as it is: its plan grants nothing, so it costs nothing to find out.
  if (request.shape == ZQPictureShape::Partial || (plan.width > 0 && !plan.fitsAsIs)) {
    // This path makes one fitted still frame, so asIs and animated stay false.
    picture.image = ZQDecodeImageFitting(data, request.scale, request.pixelSize, &meter);
  } else if (request.shape == ZQPictureShape::Still) {
    picture = decodeStill(data, request, meter);
  } else {
    picture = decodeAnimated(data, request, meter);
  }
  // The meter is checked after decoding too, so a decode that is no longer wanted yields no image
  // even if it finished.
  if (!meter.goOn()) picture.image = nullptr;
  return picture;
}

ZQPictureArrival ZQPictureArrivalOf(const cg::DataRef& data) {
  ZQPictureArrival arrival;
  auto source = data ? io::ImageSource::createWithData(data) : nullptr;
  if (!source || source->count() == 0) return arrival;
  arrival.begun = true;
  const ns::Value props = source->copyPropertiesAtIndex(0);
  const ns::Value progressive = props[io::kCGImagePropertyJFIFDictionary][io::kCGImagePropertyJFIFIsProgressive];
  const ns::Value interlace = props[io::kCGImagePropertyPNGDictionary][io::kCGImagePropertyPNGInterlaceType];
  // Either a progressive JFIF flag or a non-zero PNG interlace type counts as arriving in passes.
  arrival.inPasses = (progressive.number() && progressive.number()->boolValue()) ||
                     (interlace.number() && interlace.number()->intValue() != 0);
  return arrival;
}

bool ZQ_isStillOfAnimatedPicture(const ui::ImageRef& image) {
  if (!image) return false;
  const ns::Value flag = image->associatedValue(kStillOfAnimatedKey);
  return flag.number() && flag.number()->boolValue();
}

ui::ImageRef ZQPictureStill(const ui::ImageRef& image) {
  auto animated = std::dynamic_pointer_cast<ZQImage>(image);
  // Anything that is not a multi-frame ZQImage with a bitmap comes back unchanged.
  if (!animated || animated->animatedImageFrameCount() <= 1 || !animated->CGImage()) return image;
  ui::ImageRef still =
      ui::Image::imageWithCGImage(animated->CGImage(), animated->scale(), animated->imageOrientation());
  if (!still) return image;
  // The still inherits the decoded-for-display flag and shares the first frame's bitmap rather
  // than decoding again.
  ZQ_setIsDecodedForDisplay(still, ZQ_isDecodedForDisplay(image));
  markStillOfAnimated(still);
  return still;
}

std::uint64_t ZQPictureHeldBytes(const ui::ImageRef& image) {
  auto animated = std::dynamic_pointer_cast<ZQImage>(image);
  return animated ? animated->animatedImageHeldBytes() : 0;
}
