/*
 * Encodes queued images into the platform's formats or into an animated PNG. The addImage methods
 * queue an image, encoded data or a file path, each with a duration clamped at 0, keeping images_
 * and durations_ the same length. encode sends the queue to the platform image destination when
 * imageIOAvailable accepts the type and count; a PNG of several images is instead built here, by
 * encoding every frame as its own RGBA PNG and splicing their image data into frame 0's chunk
 * stream with acTL, fcTL and fdAT chunks. encodeToFile writes through the destination directly or
 * through a temporary file renamed into place, and the static helpers fill the queue from one
 * image or from every frame of a decoder.
 */
#include "image/codec/ZQImageEncoder.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "image/codec/ZQPNGInfo.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/ImageIO.h"

// Defined with the decoder, so both share its once-per-process WebP message.
void ZQImageDecoderLogWebPUnavailable(const char* function, int line);

namespace {

// Big-endian, as PNG stores every multi-byte field.
void putBE32(ns::Bytes& o, std::uint32_t v) {
  o.push_back(std::uint8_t(v >> 24));
  o.push_back(std::uint8_t(v >> 16));
  o.push_back(std::uint8_t(v >> 8));
  o.push_back(std::uint8_t(v));
}
void putBE16(ns::Bytes& o, std::uint16_t v) {
  o.push_back(std::uint8_t(v >> 8));
  o.push_back(std::uint8_t(v));
}

// Appends a chunk of `type` with `body` and its CRC.
void writeChunk(ns::Bytes& out, const char* type, const ns::Bytes& body) {
  // Layout is length, type, body and CRC; the CRC covers the type bytes just appended at typeAt
  // and the body, never the length.
  putBE32(out, std::uint32_t(body.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  putBE32(out, ZQPNGChunkCRC(&out[typeAt], body.data(), body.size()));
}

// A 26-byte frame control body: sequence, size, x and y offsets of 0 so every frame sits at the
// top left, the delay fraction, then dispose and blend bytes.
ns::Bytes fcTL(std::uint32_t sequence, std::uint32_t w, std::uint32_t h, double duration) {
  ns::Bytes b;
  putBE32(b, sequence);
  putBE32(b, w);
  putBE32(b, h);
  putBE32(b, 0);
  putBE32(b, 0);
  ZQDelay d = ZQDelayFraction(duration);
  putBE16(b, d.numerator);
  putBE16(b, d.denominator);
  b.push_back(1);  // dispose: background
  b.push_back(0);  // blend: source
  return b;
}

// A plain path is usable when it makes a URL: no controls, spaces or characters URLs forbid.
bool pathMakesURL(const std::string& path) {
  // Rejects bytes up to 0x20, 0x7F and above, and the listed punctuation, so "a b.png" and any
  // non-ASCII path are refused.
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

// Approximates a delay in seconds by continued-fraction convergents whose terms stay below 256,
// stopping after seven terms, when the remainder falls under 1/510, or when the next convergent
// would not fit. 0.1 gives 1/10 and 2.5 gives 5/2.
ZQDelay ZQDelayFraction(double d) {
  // NaN becomes 0 and so takes the 1/255 floor below.
  if (!(d == d)) d = 0;
  if (d >= 255) return {255, 1};
  if (d <= 1.0 / 255) return {1, 255};
  double x = d;
  double a = std::floor(x);
  std::uint64_t hPrev = 1, kPrev = 0;
  std::uint64_t h = std::uint64_t(a), k = 1;
  for (int terms = 0; terms < 7; ++terms) {
    double frac = x - a;
    if (frac < 1.0 / 510) break;
    x = 1 / frac;
    a = std::floor(x);
    std::uint64_t nh = std::uint64_t(a) * h + hPrev, nk = std::uint64_t(a) * k + kPrev;
    if (nh >= 256 || nk >= 256) break;
    hPrev = h, kPrev = k;
    h = nh, k = nk;
  }
  // Falls back to 1/100 when no usable convergent was found.
  if (h == 0 || k == 0) return {1, 100};
  return {std::uint16_t(h), std::uint16_t(k)};
}

// Construction without a type always raises; encoders come from initWithType.
ZQImageEncoder::ZQImageEncoder() {
  objc::Exception::raise("ZQImageEncoder init error",
                         "ZQImageEncoder must be initialized with a type. Use 'initWithType:' instead.");
}

// JPEG and JPEG 2000 start at quality 0.9 and are lossy; every other type starts at 1.0 and
// lossless.
ZQImageEncoder::ZQImageEncoder(Typed, ZQImageType type) : type_(type) {
  const bool lossy = type == ZQImageTypeJPEG || type == ZQImageTypeJPEG2000;
  quality_ = lossy ? 0.9 : 1.0;
  lossless_ = !lossy;
}

ZQImageEncoderRef ZQImageEncoder::initWithType(ZQImageType type) {
  if (type == ZQImageTypeWebP) {
    ZQImageDecoderLogWebPUnavailable("-[ZQImageEncoder initWithType:]", __LINE__);
    return nullptr;
  }
  // Any value past WebP in the enum counts as unsupported, as does Unknown.
  if (type == ZQImageTypeUnknown || type > ZQImageTypeWebP) {
    ns::Log("[%s: %d] Unsupported image type:%d", "-[ZQImageEncoder initWithType:]", __LINE__, int(type));
    return nullptr;
  }
  return ZQImageEncoderRef(new ZQImageEncoder(Typed{}, type));
}

// NaN and negatives become 0, anything above 1 becomes 1.
void ZQImageEncoder::setQuality(double q) { quality_ = !(q >= 0) ? 0 : q > 1 ? 1 : q; }

void ZQImageEncoder::addImage(const ui::ImageRef& image, double duration) {
  // Images without a bitmap are skipped along with their duration, so the two queues stay aligned.
  if (!image || !image->CGImage()) return;
  images_.emplace_back(image);
  durations_.push_back(duration < 0 ? 0 : duration);
}

void ZQImageEncoder::addImageWithData(const cg::DataRef& data, double duration) {
  if (!data || data->empty()) return;
  images_.emplace_back(data);
  durations_.push_back(duration < 0 ? 0 : duration);
}

void ZQImageEncoder::addImageWithFile(const std::string& path, double duration) {
  if (path.empty() || !pathMakesURL(path)) return;
  images_.emplace_back(File{path});
  durations_.push_back(duration < 0 ? 0 : duration);
}

// Types in the JPEG to GIF range of the enum go to the platform with any number of images, and a
// PNG only with exactly one; anything else falls to the APNG path or fails.
bool ZQImageEncoder::imageIOAvailable() const {
  if (type_ >= ZQImageTypeJPEG && type_ <= ZQImageTypeGIF && !images_.empty()) return true;
  return type_ == ZQImageTypePNG && images_.size() == 1;
}

cg::DataRef ZQImageEncoder::encode() {
  if (images_.empty()) return nullptr;
  if (imageIOAvailable()) return encodeWithImageIO("");
  if (type_ == ZQImageTypePNG) return encodeAPNG();
  return nullptr;
}

bool ZQImageEncoder::encodeToFile(const std::string& path) {
  if (images_.empty() || path.empty()) return false;
  // The platform destination writes straight to the path; every other encoding goes to path +
  // ".tmp" and is renamed into place, and the temporary file is removed on failure so path never
  // holds a partial write.
  if (imageIOAvailable()) return encodeWithImageIO(path) != nullptr;
  cg::DataRef data = encode();
  if (!data) return false;
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
    if (!f) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

cg::DataRef ZQImageEncoder::encodeWithImageIO(const std::string& path) {
  const char* uti = ZQImageTypeUTI(type_);
  if (!uti) return nullptr;
  // Only GIF takes every queued image; other types encode just the first.
  const std::size_t count = type_ == ZQImageTypeGIF ? images_.size() : 1;
  io::ImageDestinationRef dest = path.empty() ? io::ImageDestination::createWithData(uti, count)
                                              : io::ImageDestination::createWithFile(path, uti, count);
  if (!dest) return nullptr;
  if (type_ == ZQImageTypeGIF) {
    ns::Dictionary gif, props;
    gif.setObject(ns::Value(static_cast<unsigned long long>(loopCount_)), io::kCGImagePropertyGIFLoopCount);
    props.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
    dest->setProperties(props);
  }
  for (std::size_t i = 0; i < count; ++i) {
    ns::Dictionary props;
    // A single frame or a non-GIF type gets the quality setting; the frames of a multi-frame GIF
    // get their delay instead.
    if (count == 1 || type_ != ZQImageTypeGIF) {
      props.setObject(ns::Value(quality_), io::kCGImageDestinationLossyCompressionQuality);
    } else {
      ns::Dictionary gif;
      gif.setObject(ns::Value(durations_[i]), io::kCGImagePropertyGIFDelayTime);
      props.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
    }
    const Entry& e = images_[i];
    if (auto* img = std::get_if<ui::ImageRef>(&e)) {
      cg::ImageRef cg = (*img)->CGImage();
      if (!cg) continue;
      // Frames not facing Up are redrawn upright, keeping the original when that copy fails.
      if ((*img)->imageOrientation() != ui::ImageOrientation::Up) {
        if (auto up = ZQCopyUprightCGImage(cg, (*img)->imageOrientation(), cg->bitmapInfo())) cg = up;
      }
      dest->addImage(cg, props);
    } else {
      // Data entries are used as given and file entries read from disk; an entry that yields no
      // source adds no frame.
      cg::DataRef data = std::holds_alternative<cg::DataRef>(e) ? std::get<cg::DataRef>(e)
                                                                : cg::dataWithContentsOfRegularFile(std::get<File>(e).path);
      auto source = data ? io::ImageSource::createWithData(data) : nullptr;
      if (source) dest->addImageFromSource(source, 0, props);
    }
  }
  // With a path the returned data is empty and only signals success to encodeToFile.
  if (!dest->finalize() || (path.empty() && dest->data().empty())) return nullptr;
  return cg::makeData(dest->data());
}

cg::DataRef ZQImageEncoder::encodeAPNG() {
  // Every frame as a PNG of its own, all in one pixel format (8-bit RGBA) so the image data of
  // every frame fits frame 0's header.
  auto encodeRGBA = [](const cg::ImageRef& image) -> cg::DataRef {
    auto dest = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
    if (!dest) return nullptr;
    ns::Dictionary props;
    props.setObject(ns::Value(true), io::kImageDestinationPNGAlwaysRGBA);
    dest->addImage(image, props);
    if (!dest->finalize()) return nullptr;
    return cg::makeData(dest->data());
  };
  // pngs and sizes are kept index for index with images_; any entry that fails to load, upright or
  // encode fails the whole encode.
  std::vector<cg::DataRef> pngs;
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  std::size_t canvasW = 0, canvasH = 0;
  cg::ImageRef firstImage;
  for (const Entry& e : images_) {
    ui::ImageRef img;
    if (auto* u = std::get_if<ui::ImageRef>(&e)) img = *u;
    else if (auto* d = std::get_if<cg::DataRef>(&e)) img = ui::Image::imageWithData(**d, 1);
    else img = ui::Image::imageWithContentsOfFile(std::get<File>(e).path);
    if (!img || !img->CGImage()) return nullptr;
    cg::ImageRef cg = img->imageOrientation() != ui::ImageOrientation::Up
                          ? ZQCopyUprightCGImage(img->CGImage(), img->imageOrientation(), cg::kBitmapPremultipliedFirstHost)
                          : ZQCopyDecodedCGImage(img->CGImage(), true);
    if (!cg || cg->width() == 0 || cg->height() == 0) return nullptr;
    cg::DataRef png = encodeRGBA(cg);
    if (!png) return nullptr;
    if (!firstImage) firstImage = cg;
    pngs.push_back(png);
    sizes.emplace_back(cg->width(), cg->height());
    canvasW = std::max(canvasW, cg->width());
    canvasH = std::max(canvasH, cg->height());
  }
  // The header of frame 0 sets the canvas, so a smaller frame 0 is redrawn at the top left of a
  // canvas-sized bitmap: frames of 100x80 and 120x60 give a 120x80 canvas and pad frame 0.
  if (sizes[0].first < canvasW || sizes[0].second < canvasH) {
    auto ctx = cg::Context::createBitmap(nullptr, canvasW, canvasH, 8, 0, ZQDeviceRGBSpace(),
                                         cg::kBitmapPremultipliedFirstHost);
    if (!ctx) return nullptr;
    ctx->drawImage(cg::Rect(0, double(canvasH) - double(sizes[0].second), double(sizes[0].first),
                            double(sizes[0].second)),
                   firstImage);
    cg::DataRef png = encodeRGBA(ctx->makeImage());
    if (!png) return nullptr;
    pngs[0] = png;
  }
  auto first = ZQParsePNGChunks(pngs[0]->data(), pngs[0]->size());
  if (!first) return nullptr;
  constexpr std::uint32_t kIDAT = ZQFourCC("IDAT");
  ns::Bytes out;
  const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out.insert(out.end(), sig, sig + 8);
  std::uint32_t sequence = 0;
  bool insertedControl = false, insertedFrames = false, inIDAT = false;
  // Copies every chunk of frame 0 whole, adding acTL and frame 0's fcTL before its first IDAT and
  // every other frame at the first chunk after the IDAT run. One sequence counter runs through
  // fcTL and fdAT: frame 0 takes 0, frame 1's fcTL 1 and its first fdAT 2.
  for (const ZQPNGChunk& c : first->chunks) {
    const bool isIDAT = c.fourcc == kIDAT;
    if (isIDAT && !insertedControl) {
      ns::Bytes actl;
      putBE32(actl, std::uint32_t(images_.size()));
      putBE32(actl, std::uint32_t(loopCount_));
      writeChunk(out, "acTL", actl);
      writeChunk(out, "fcTL", fcTL(sequence++, std::uint32_t(canvasW), std::uint32_t(canvasH), durations_[0]));
      insertedControl = true;
    }
    if (!isIDAT && inIDAT && !insertedFrames) {
      for (std::size_t i = 1; i < pngs.size(); ++i) {
        auto info = ZQParsePNGChunks(pngs[i]->data(), pngs[i]->size());
        if (!info) return nullptr;
        writeChunk(out, "fcTL", fcTL(sequence++, info->width, info->height, durations_[i]));
        for (const ZQPNGChunk& fc : info->chunks) {
          if (fc.fourcc != kIDAT) continue;
          ns::Bytes body;
          putBE32(body, sequence++);
          // Skips the 8 bytes of length and type to reach the IDAT body, which is rewrapped as
          // fdAT after its sequence number.
          const std::uint8_t* p = pngs[i]->data() + fc.offset + 8;
          body.insert(body.end(), p, p + fc.length);
          writeChunk(out, "fdAT", body);
        }
      }
      insertedFrames = true;
    }
    inIDAT = isIDAT;
    const std::uint8_t* p = pngs[0]->data() + c.offset;
    // A whole chunk is its body plus 12 bytes of length, type and CRC.
    out.insert(out.end(), p, p + c.length + 12);
  }
  // Fails when frame 0 had no IDAT or nothing followed its image data.
  if (!insertedControl || !insertedFrames) return nullptr;
  return cg::makeData(std::move(out));
}

// One image with duration 0, at the given quality.
cg::DataRef ZQImageEncoder::encodeImage(const ui::ImageRef& image, ZQImageType type, double quality) {
  auto encoder = initWithType(type);
  if (!encoder) return nullptr;
  encoder->setQuality(quality);
  encoder->addImage(image, 0);
  return encoder->encode();
}

// Each frame is decoded for display, re-encoded as PNG data and queued with its decoder duration;
// frames that fail to decode are skipped.
cg::DataRef ZQImageEncoder::encodeImageWithDecoder(const ZQImageDecoderRef& decoder, ZQImageType type,
                                                   double quality) {
  if (!decoder || decoder->frameCount() == 0) return nullptr;
  auto encoder = initWithType(type);
  if (!encoder) return nullptr;
  encoder->setQuality(quality);
  for (std::size_t i = 0; i < decoder->frameCount(); ++i) {
    ZQImageFrameRef frame = decoder->frameAtIndex(i, true);
    if (!frame || !frame->image) continue;
    encoder->addImageWithData(ui::imagePNGRepresentation(frame->image), decoder->frameDurationAtIndex(i));
  }
  return encoder->encode();
}
