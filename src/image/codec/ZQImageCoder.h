// The shared helpers of the image codecs: the container types detected from the first bytes of
// data, their type identifiers, the device RGB colour space, decoded (bitmap-backed) copies,
// conversion into 32-bit pixel buffers, warped and upright copies, and encoding one bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/VImage.h"

enum ZQImageType : unsigned {
  ZQImageTypeUnknown = 0,
  ZQImageTypeJPEG = 1,
  ZQImageTypeJPEG2000 = 2,
  ZQImageTypeTIFF = 3,
  ZQImageTypeBMP = 4,
  ZQImageTypeICO = 5,
  ZQImageTypeICNS = 6,
  ZQImageTypeGIF = 7,
  ZQImageTypePNG = 8,
  ZQImageTypeWebP = 9,
  ZQImageTypeOther = 10,
};

// Made once and shared.
cg::ColorSpaceRef ZQDeviceRGBSpace();

ZQImageType ZQImageTypeFromData(const cg::DataRef& data);
ZQImageType ZQImageTypeFromBytes(const std::uint8_t* data, std::size_t length);
// The type identifier, or nullptr for types without one.
const char* ZQImageTypeUTI(ZQImageType type);
bool ZQImageCanUseWebP();

// A bitmap copy: redrawn in 8194 (with alpha) or 8198 (opaque) when `decodeForDisplay`, else a
// byte copy with the same layout. nullptr for a null or empty image.
cg::ImageRef ZQCopyDecodedCGImage(const cg::ImageRef& image, bool decodeForDisplay);

// Converts the image into a new buffer of 32-bit pixels in `bitmapInfo`'s layout.
bool ZQCopyCGImageToBuffer(const cg::ImageRef& image, vimage::Buffer* dest, cg::BitmapInfo bitmapInfo);

// The image mapped by `transform` (user space with a bottom-left origin) into a width x height
// bitmap of `bitmapInfo`, uncovered pixels transparent. Rows are aligned to 32 bytes.
cg::ImageRef ZQCopyWarpedCGImage(const cg::ImageRef& image, const cg::AffineTransform& transform,
                                 cg::BitmapInfo bitmapInfo, double destWidth, double destHeight);

// The pixels turned upright for `orientation`; the same image when nothing is to be done.
cg::ImageRef ZQCopyUprightCGImage(const cg::ImageRef& image, ui::ImageOrientation orientation,
                                  cg::BitmapInfo bitmapInfo);

// One image encoded as `type`; quality is clamped to 0..1. nullptr on failure.
cg::DataRef ZQImageEncodeCGImage(const cg::ImageRef& image, ZQImageType type, double quality);
