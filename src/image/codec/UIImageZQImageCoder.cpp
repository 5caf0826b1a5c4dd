/*
 * Extends images with display decoding, encoding to data and saving to the photo album. Decoding
 * draws the image's bitmap once and marks the result with an associated flag, so later calls
 * return it unchanged. Encoding prefers an animated image's own data, then an upright redraw as
 * PNG or JPEG, and falls back to PNG of the image itself. Saving encodes on a background queue and
 * delivers the album's answer on the main thread.
 */
#include "image/codec/UIImageZQImageCoder.h"

#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageCoder.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/AssetsLibrary.h"

namespace {
// The flag's key: the getter's selector name.
constexpr const char* kDecodedKey = "ZQ_isDecodedForDisplay";
}  // namespace

ui::ImageRef ZQ_imageByDecoded(const ui::ImageRef& image) {
  if (!image) return nullptr;
  // Images already flagged, and images with no bitmap, come back as they are.
  if (ZQ_isDecodedForDisplay(image) || !image->CGImage()) return image;
  cg::ImageRef decoded = ZQCopyDecodedCGImage(image->CGImage(), true);
  if (!decoded) return image;
  // A new instance of the receiver's own class.
  ui::ImageRef result = image->makeEmptyOfSameClass();
  // If no instance of the same class can be built, the original image is flagged and returned.
  if (!result || !result->initWithCGImage(decoded, image->scale(), image->imageOrientation())) result = image;
  ZQ_setIsDecodedForDisplay(result, true);
  return result;
}

bool ZQ_isDecodedForDisplay(const ui::ImageRef& image) {
  if (!image) return false;
  // Images with two or more frames, and sprite sheets, count as decoded without any flag.
  if (image->images().size() >= 2) return true;
  if (std::dynamic_pointer_cast<ZQSpriteSheetImage>(image)) return true;
  ns::Value v = image->associatedValue(kDecodedKey);
  return v.number() && v.number()->boolValue();
}

void ZQ_setIsDecodedForDisplay(const ui::ImageRef& image, bool decoded) {
  if (image) image->setAssociatedValue(kDecodedKey, ns::Value(decoded));
}

cg::DataRef ZQ_imageDataRepresentation(const ui::ImageRef& image) {
  return ZQ_dataRepresentationForSystem(image, false);
}

cg::DataRef ZQ_dataRepresentationForSystem(const ui::ImageRef& image, bool forSystem) {
  if (!image) return nullptr;
  if (auto z = std::dynamic_pointer_cast<ZQImage>(image)) {
    cg::DataRef animated = z->animatedImageData();
    // For the system only GIF or PNG animated data passes; any other animated type falls through
    // to static encoding.
    if (animated && (!forSystem || z->animatedImageType() == ZQImageTypeGIF ||
                     z->animatedImageType() == ZQImageTypePNG))
      return animated;
  }
  cg::DataRef data;
  if (cg::ImageRef cg = image->CGImage()) {
    cg::ImageRef upright = cg;
    // A rotated image is redrawn upright so the encoded bytes need no orientation; if that fails
    // the bitmap is used as it is.
    if (image->imageOrientation() != ui::ImageOrientation::Up) {
      if (auto u = ZQCopyUprightCGImage(cg, image->imageOrientation(), cg->bitmapInfo())) upright = u;
    }
    auto wrapped = ui::Image::imageWithCGImage(upright, image->scale(), ui::ImageOrientation::Up);
    // An alpha channel picks PNG to keep transparency; otherwise JPEG at quality 0.9.
    data = cg::alphaInfoHasAlpha(cg->alphaInfo()) ? ui::imagePNGRepresentation(wrapped)
                                                  : ui::imageJPEGRepresentation(wrapped, 0.9);
  }
  // No bitmap, or an empty encoding, falls back to PNG of the image itself.
  if (!data || data->empty()) data = ui::imagePNGRepresentation(image);
  return data;
}

void ZQ_saveToAlbumWithCompletionBlock(const ui::ImageRef& image,
                                       std::function<void(const std::string&, const ns::ErrorRef&)> block) {
  dispatch::async(dispatch::global(dispatch::Priority::Default), [image, block] {
    cg::DataRef data = ZQ_dataRepresentationForSystem(image, true);
    al::AssetsLibrary library;
    library.writeImageDataToSavedPhotosAlbum(data, ns::Dictionary(),
                                             [block](const std::string& url, const ns::ErrorRef& error) {
                                               if (!block) return;
                                               // A null block is ignored; otherwise the completion
                                               // runs on the main thread, directly when already
                                               // there.
                                               if (ns::RunLoop::isMainThread()) {
                                                 block(url, error);
                                               } else {
                                                 dispatch::async(dispatch::main(), [block, url, error] { block(url, error); });
                                               }
                                             });
  });
}
