/*
 * Shared image-codec helpers: a container type read from a buffer's leading bytes and mapped to
 * its type identifier, plus bitmap operations that build on one another. ZQCopyUprightCGImage
 * builds a transform for an orientation and hands it to ZQCopyWarpedCGImage, which draws into a
 * premultiplied host-order context and then converts that bitmap into the requested layout through
 * ZQCopyCGImageToBuffer. Every bitmap context made here uses the one device RGB space from
 * ZQDeviceRGBSpace. ZQImageEncodeCGImage writes a single image through an image destination.
 */
#include "image/codec/ZQImageCoder.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/graphics/Context.h"
#include "platform/graphics/ImageIO.h"

cg::ColorSpaceRef ZQDeviceRGBSpace() {
  // Never destroyed: decoding threads draw with it until the process's last moment.
  static const cg::ColorSpaceRef& space = *new cg::ColorSpaceRef(cg::ColorSpace::createDeviceRGB());
  // The function-local static is initialised once even when the first callers race, so every
  // caller gets the same space.
  return space;
}

ZQImageType ZQImageTypeFromData(const cg::DataRef& data) {
  if (!data) return ZQImageTypeUnknown;
  return ZQImageTypeFromBytes(data->data(), data->size());
}

ZQImageType ZQImageTypeFromBytes(const std::uint8_t* d, std::size_t n) {
  // Requiring 16 bytes keeps every fixed-offset comparison below inside the buffer; the furthest
  // one reads bytes 8 to 11.
  if (!d || n < 16) return ZQImageTypeUnknown;
  auto is = [&](std::size_t at, const char* text, std::size_t len) { return std::memcmp(d + at, text, len) == 0; };
  bool fallThrough = false;  // a signature that failed its second test skips the two-byte tests
  if (is(0, "\0\0\1\0", 4) || is(0, "\0\0\2\0", 4)) return ZQImageTypeICO;
  if (is(0, "II\x2A\0", 4) || is(0, "MM\0\x2A", 4)) return ZQImageTypeTIFF;
  if (is(0, "GIF8", 4)) return ZQImageTypeGIF;
  // A buffer whose four-byte prefix leads to WebP or PNG but fails the second test skips the
  // two-byte BMP and JPEG2000 tests, yet still reaches the three-byte JPEG test and the JPEG2000
  // test at offset 4.
  if (is(0, "RIFF", 4)) {
    if (is(8, "WEBP", 4)) return ZQImageTypeWebP;
    fallThrough = true;
  } else if (is(0, "\x89PNG", 4)) {
    if (is(4, "\r\n\x1A\n", 4)) return ZQImageTypePNG;
    fallThrough = true;
  } else if (is(0, "icns", 4)) {
    return ZQImageTypeICNS;
  }
  if (!fallThrough) {
    static const char* kBMP[] = {"BA", "BM", "IC", "PI", "CI", "CP"};
    for (const char* sig : kBMP)
      if (is(0, sig, 2)) return ZQImageTypeBMP;
    if (d[0] == 0xFF && d[1] == 0x4F) return ZQImageTypeJPEG2000;
  }
  if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ZQImageTypeJPEG;
  if (is(4, "jP  \r", 5)) return ZQImageTypeJPEG2000;
  return ZQImageTypeUnknown;
}

// Only eight types map to an identifier; WebP, Unknown and Other give nullptr, which
// ZQImageEncodeCGImage turns into a failed encode.
const char* ZQImageTypeUTI(ZQImageType type) {
  switch (type) {
    case ZQImageTypeJPEG: return io::kUTTypeJPEG;
    case ZQImageTypeJPEG2000: return io::kUTTypeJPEG2000;
    case ZQImageTypeTIFF: return io::kUTTypeTIFF;
    case ZQImageTypeBMP: return io::kUTTypeBMP;
    case ZQImageTypeICO: return io::kUTTypeICO;
    case ZQImageTypeICNS: return io::kUTTypeAppleICNS;
    case ZQImageTypeGIF: return io::kUTTypeGIF;
    case ZQImageTypePNG: return io::kUTTypePNG;
    default: return nullptr;
  }
}

// Reports false unconditionally; ZQImageEncodeCGImage refuses WebP on its own regardless of this
// answer.
bool ZQImageCanUseWebP() { return false; }

cg::ImageRef ZQCopyDecodedCGImage(const cg::ImageRef& image, bool decodeForDisplay) {
  if (!image || image->width() == 0 || image->height() == 0) return nullptr;
  if (decodeForDisplay) {
    // The alpha flag picks the target layout, premultiplied-first with alpha or skip-first
    // without, both host order; an image already in it with rows of exactly width × 4 bytes comes
    // back as is, so a 100-pixel image needs 400-byte rows, not 416.
    const bool hasAlpha = cg::alphaInfoHasAlpha(image->alphaInfo());
    // Our bitmaps hold their pixels already: one in the display layout is its own decoded copy
    // (it is immutable, so sharing it is safe).
    if (image->bitmapInfo() == (hasAlpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost) &&
        image->bytesPerRow() == image->width() * 4)
      return image;
    // Row stride 0 is left for the context to choose; the draw covers the whole bitmap at 1:1.
    auto ctx = cg::Context::createBitmap(nullptr, image->width(), image->height(), 8, 0, ZQDeviceRGBSpace(),
                                         hasAlpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost);
    if (!ctx) return nullptr;
    ctx->drawImage(cg::Rect(0, 0, double(image->width()), double(image->height())), image);
    return ctx->makeImage();
  }
  // Without decodeForDisplay the copy keeps the source's geometry, stride and bitmap info; a
  // source reporting a zero stride gives nullptr.
  if (image->bytesPerRow() == 0) return nullptr;
  auto provider = cg::DataProvider::createWithBytes(image->dataProvider()->copyData());
  return cg::Image::create(image->width(), image->height(), image->bitsPerComponent(), image->bitsPerPixel(),
                           image->bytesPerRow(), image->colorSpace(), image->bitmapInfo(), provider, false);
}

bool ZQCopyCGImageToBuffer(const cg::ImageRef& image, vimage::Buffer* dest, cg::BitmapInfo bitmapInfo) {
  if (!image || !dest) return false;
  const std::size_t w = image->width(), h = image->height();
  if (w == 0 || h == 0) return false;
  const std::uint32_t alpha = cg::alphaInfoOf(bitmapInfo);
  const std::uint32_t order = cg::byteOrderOf(bitmapInfo);
  // Only alpha-info values 1 to 6 and the default, 32-bit big or 32-bit little byte orders are
  // accepted, since every destination pixel is 32 bits.
  if (alpha < 1 || alpha > 6) return false;
  if (order != cg::kCGBitmapByteOrderDefault && order != cg::kCGBitmapByteOrder32Big &&
      order != cg::kCGBitmapByteOrder32Little)
    return false;
  // One conversion from the image's own layout does what converting or redrawing would.
  vimage::Buffer buf;
  // Pixels go into a local buffer that is moved into dest only after the conversion succeeds, so
  // any failed call leaves dest as it was.
  if (vimage::bufferInit(buf, h, w, 32) != vimage::kvImageNoError) return false;
  if (!cg::convertPixels(image->bytes(), image->bytesPerRow(), image->bitmapInfo(), buf.data.get(), buf.rowBytes,
                         bitmapInfo, w, h)) {
    return false;
  }
  *dest = std::move(buf);
  return true;
}

cg::ImageRef ZQCopyWarpedCGImage(const cg::ImageRef& image, const cg::AffineTransform& transform,
                                 cg::BitmapInfo bitmapInfo, double destWidth, double destHeight) {
  // Non-finite sizes are rejected before rounding; after it a size below 0.5 becomes 0 and is
  // rejected too, while 0.5 rounds up to 1.
  if (!image || !std::isfinite(destWidth) || !std::isfinite(destHeight)) return nullptr;
  destWidth = std::round(destWidth);
  destHeight = std::round(destHeight);
  if (destWidth <= 0 || destHeight <= 0) return nullptr;
  if (!cg::pixelLayoutFor(bitmapInfo, nullptr)) return nullptr;
  const std::size_t w = std::size_t(destWidth), h = std::size_t(destHeight);
  // Rows are padded up to a multiple of 32 bytes: a 10-pixel row needs 40 bytes and becomes 64.
  const std::size_t rowBytes = (w * 4 + 31) & ~std::size_t(31);
  // Drawing always happens in premultiplied-first host order; the conversion into bitmapInfo comes
  // afterwards.
  auto ctx = cg::Context::createBitmap(nullptr, w, h, 8, rowBytes, ZQDeviceRGBSpace(),
                                       cg::kBitmapPremultipliedFirstHost);
  if (!ctx) return nullptr;
  // The transform is concatenated before the draw so the whole source rectangle passes through it.
  ctx->concatCTM(transform);
  ctx->drawImage(cg::Rect(0, 0, double(image->width()), double(image->height())), image);
  cg::ImageRef warped = ctx->makeImage();
  if (!warped) return nullptr;
  vimage::Buffer out;
  if (!ZQCopyCGImageToBuffer(warped, &out, bitmapInfo)) return nullptr;
  const std::size_t outRowBytes = out.rowBytes;
  // The buffer's memory is released to the data provider, whose deleter frees it with delete[], so
  // the returned image owns those pixels.
  std::uint8_t* raw = out.data.release();
  auto provider = cg::DataProvider::createWithData(raw, outRowBytes * h,
                                                   [](const std::uint8_t* p, std::size_t) { delete[] const_cast<std::uint8_t*>(p); });
  return cg::Image::create(w, h, 8, 32, outRowBytes, ZQDeviceRGBSpace(), bitmapInfo, provider);
}

cg::ImageRef ZQCopyUprightCGImage(const cg::ImageRef& image, ui::ImageOrientation orientation,
                                  cg::BitmapInfo bitmapInfo) {
  if (!image) return nullptr;
  const int o = int(orientation);
  // Orientation values outside 1 to 7 come back as the same image, with no copy.
  if (o < 1 || o > 7) return image;
  const double W = double(image->width()), H = double(image->height());
  cg::AffineTransform t;
  // swap marks the four rotated cases, where width and height trade places: a 4 × 3 image comes
  // out 3 × 4.
  bool swap = false;
  switch (orientation) {
    case ui::ImageOrientation::Down: t = t.rotated(M_PI).translated(-W, -H); break;
    case ui::ImageOrientation::Left: t = t.rotated(M_PI / 2).translated(0, -H), swap = true; break;
    case ui::ImageOrientation::Right: t = t.rotated(-M_PI / 2).translated(-W, 0), swap = true; break;
    case ui::ImageOrientation::UpMirrored: t = t.translated(W, 0).scaled(-1, 1); break;
    case ui::ImageOrientation::DownMirrored: t = t.translated(0, H).scaled(1, -1); break;
    case ui::ImageOrientation::LeftMirrored:
      t = t.rotated(-M_PI / 2).scaled(1, -1).translated(-W, -H), swap = true;
      break;
    case ui::ImageOrientation::RightMirrored: t = t.rotated(M_PI / 2).scaled(1, -1), swap = true; break;
    default: break;
  }
  // Sines and cosines of multiples of π/2 leave residues such as about 6e-17; values within 1e-9
  // of an integer snap to it, and r == 0 turns a negative zero into 0, so isIdentity can match
  // exactly.
  for (double* v : {&t.a, &t.b, &t.c, &t.d, &t.tx, &t.ty}) {
    double r = std::round(*v);
    if (std::fabs(*v - r) < 1e-9) *v = r == 0 ? 0 : r;
  }
  if (t.isIdentity()) return image;
  return ZQCopyWarpedCGImage(image, t, bitmapInfo, swap ? H : W, swap ? W : H);
}

cg::DataRef ZQImageEncodeCGImage(const cg::ImageRef& image, ZQImageType type, double quality) {
  if (!image) return nullptr;
  // Written as !(quality >= 0) so a NaN quality also becomes 0; values above 1 clamp to 1.
  if (!(quality >= 0)) quality = 0;
  if (quality > 1) quality = 1;
  if (type == ZQImageTypeWebP) return nullptr;
  const char* uti = ZQImageTypeUTI(type);
  if (!uti) return nullptr;
  // The destination is sized for exactly one image, matching the single addImage before finalize.
  auto dest = io::ImageDestination::createWithData(uti, 1);
  if (!dest) return nullptr;
  ns::Dictionary props;
  props.setObject(ns::Value(quality), io::kCGImageDestinationLossyCompressionQuality);
  dest->addImage(image, props);
  // A failed finalize and an empty output both count as failure.
  if (!dest->finalize() || dest->data().empty()) return nullptr;
  return cg::makeData(dest->data());
}
