/*
 * Reads and writes encoded pictures. An ImageSource takes complete or growing byte data, works out
 * the format from the leading bytes, picks a codec decoder and passes each later update to it.
 * Frame count, properties, decoded frames and thumbnails all come from that decoder under the
 * source's mutex, and frames are cached only once the data is final. A thumbnail is planned first
 * (output size, a whole reduction factor, a pixel cap), then decoded reduced where the decoder
 * can, then scaled the rest of the way in a bitmap context. An ImageDestination collects up to its
 * declared count of images, and finalize hands them to one encoder and may write the bytes to a
 * file.
 */
#include "platform/graphics/ImageIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/Context.h"

namespace io {

std::string typeForData(const std::uint8_t* d, std::size_t n) {
  // An empty result means an unknown type, which status reports as still reading the header until
  // the data is final.
  if (!d || n < 2) return "";
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return kUTTypePNG;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kUTTypeJPEG;
  if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return kUTTypeGIF;
  if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return kUTTypeTIFF;
  if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return kUTTypeICO;
  if (n >= 4 && std::memcmp(d, "icns", 4) == 0) return kUTTypeAppleICNS;
  // This check needs only the two bytes already guaranteed above.
  if (std::memcmp(d, "BM", 2) == 0) return kUTTypeBMP;
  // Two forms are accepted: a bare codestream known by its first two bytes, or a boxed file whose
  // signature starts at offset 4.
  if ((n >= 2 && d[0] == 0xFF && d[1] == 0x4F) || (n >= 9 && std::memcmp(d + 4, "jP  \r", 5) == 0))
    return kUTTypeJPEG2000;
  return "";
}

std::vector<std::string> destinationTypeIdentifiers() {
  return {kUTTypePNG, kUTTypeJPEG, kUTTypeJPEG2000, kUTTypeGIF, kUTTypeTIFF, kUTTypeBMP, kUTTypeICO, kUTTypeAppleICNS};
}

namespace {

std::unique_ptr<codec::Decoder> decoderFor(const std::string& type) {
  if (type == kUTTypePNG) return codec::makePNGDecoder();
  if (type == kUTTypeJPEG) return codec::makeJPEGDecoder();
  if (type == kUTTypeGIF) return codec::makeGIFDecoder();
  if (type == kUTTypeTIFF) return codec::makeTIFFDecoder();
  if (type == kUTTypeBMP) return codec::makeBMPDecoder();
  if (type == kUTTypeICO) return codec::makeICODecoder();
  if (type == kUTTypeAppleICNS) return codec::makeICNSDecoder();
  if (type == kUTTypeJPEG2000) return codec::makeJPEG2000Decoder();
  return nullptr;
}

bool boolOption(const ns::Dictionary& options, const char* key, bool fallback) {
  ns::Value v = options[key];
  // A missing or non-number value gives the fallback; for any number, its boolValue decides.
  return v.number() ? v.number()->boolValue() : fallback;
}

// Runs `read` with the caller's meter, or with one of the default size made for this call.
template <typename Read>
auto metered(DecodeMeter* given, Read&& read) {
  // A meter made here lives only for this call, so each call without a meter gets a fresh budget;
  // the result type is whatever read returns.
  if (given) return read(*given);
  DecodeMeter own(kDefaultDecodeBytes);
  return read(own);
}

}  // namespace

ImageSourceRef ImageSource::createWithData(cg::DataRef data, const ns::Dictionary& options, DecodeMeter* meter) {
  if (!data) return nullptr;
  ImageSourceRef src(new ImageSource());
  // This is the source's default for caching frames; createImageAtIndex can override it per call.
  src->shouldCache_ = boolOption(options, kCGImageSourceShouldCache, false);
  // Passed as final, so the source takes no further data: updateData returns early once final_ is
  // set.
  src->updateData(std::move(data), true, meter);
  return src;
}

ImageSourceRef ImageSource::createWithFile(const std::string& path, const ns::Dictionary& options) {
  cg::DataRef bytes = cg::dataWithContentsOfRegularFile(path);
  // Only a regular file within the read limit gives a source; anything else gives null.
  return bytes ? createWithData(bytes, options) : nullptr;
}

ImageSourceRef ImageSource::createIncremental(const ns::Dictionary& options) {
  ImageSourceRef src(new ImageSource());
  // There is no data yet, so status stays ReadingHeader until the first updateData call.
  src->shouldCache_ = boolOption(options, kCGImageSourceShouldCache, false);
  return src;
}

ImageSource::~ImageSource() = default;

void ImageSource::updateData(cg::DataRef data, bool final, DecodeMeter* meter) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a final update all later data is ignored, and null data changes nothing.
  if (final_ || !data) return;
  // Each update replaces the whole data object given to the decoder, so a caller passes all the
  // bytes received so far, not only the new ones.
  data_ = std::move(data);
  final_ = final;
  metered(meter, [&](DecodeMeter& m) { refresh(m); });
}

void ImageSource::refresh(DecodeMeter& meter) {
  // The format is detected only until a decoder exists. Too few bytes to recognize simply return,
  // and the next update tries again.
  if (!decoder_) {
    type_ = typeForData(data_->data(), data_->size());
    if (type_.empty()) return;
    decoder_ = decoderFor(type_);
    if (!decoder_) return;
  }
  decoder_->update(data_, final_, meter);
  // Cached frames are dropped whenever the decoder has seen new data.
  cache_.clear();
}

std::string ImageSource::type() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_;
}

std::size_t ImageSource::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return decoder_ ? decoder_->count() : 0;
}

ImageSourceStatus ImageSource::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!data_) return ImageSourceStatus::ReadingHeader;
  // Final data matching no signature gives UnknownType; a known type with no frames gives
  // InvalidData once final and ReadingHeader before that.
  if (type_.empty()) return final_ ? ImageSourceStatus::UnknownType : ImageSourceStatus::ReadingHeader;
  if (!decoder_ || decoder_->count() == 0)
    return final_ ? ImageSourceStatus::InvalidData : ImageSourceStatus::ReadingHeader;
  return final_ ? ImageSourceStatus::Complete : ImageSourceStatus::Incomplete;
}

ns::Dictionary ImageSource::copyProperties() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ns::Dictionary props = decoder_ ? decoder_->containerProperties() : ns::Dictionary();
  // The data size is reported even when no decoder was chosen.
  if (data_) props.setObject(ns::Value(static_cast<unsigned long long>(data_->size())), kCGImagePropertyFileSize);
  return props;
}

ns::Value ImageSource::copyPropertiesAtIndex(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!decoder_ || index >= decoder_->count()) return ns::Value();
  return ns::Value(decoder_->frameProperties(index));
}

cg::ImageRef ImageSource::createImageAtIndex(std::size_t index, const ns::Dictionary& options, DecodeMeter* meter) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!decoder_ || index >= decoder_->count()) return nullptr;
  const bool cache = boolOption(options, kCGImageSourceShouldCache, shouldCache_);
  // A cached frame is returned even when this call asks not to cache.
  if (index < cache_.size() && cache_[index]) return cache_[index];
  // Decoding runs with the mutex held, so other calls on this source wait for it.
  cg::ImageRef image = metered(meter, [&](DecodeMeter& m) { return decoder_->decode(index, m); });
  // Only decodes of final data are cached, so a frame decoded from partial bytes is never kept.
  if (image && cache && final_) {
    if (cache_.size() <= index) cache_.resize(index + 1);
    cache_[index] = image;
  }
  return image;
}

bool ImageSource::planThumbnail(std::size_t index, std::size_t maxWidth, std::size_t maxHeight,
                                ThumbnailPlan* plan) const {
  // Callers hold mutex_. No plan is made until the data is final.
  if (!decoder_ || !final_ || index >= decoder_->count()) return false;
  ns::Value props(decoder_->frameProperties(index));
  const ns::Value width0 = props[kCGImagePropertyPixelWidth], height0 = props[kCGImagePropertyPixelHeight];
  const ns::Number* w = width0.number();
  const ns::Number* h = height0.number();
  if (!w || !h || w->doubleValue() < 1 || h->doubleValue() < 1) return false;
  const double width = std::floor(w->doubleValue()), height = std::floor(h->doubleValue());
  double scale = 1;
  // A zero maximum leaves that side free, and scale never exceeds 1, so thumbnails are never
  // enlarged. A 4000x3000 frame with maxWidth 400 and no height limit gives a scale of 0.1, so the
  // output is 400x300.
  if (maxWidth > 0) scale = std::min(scale, double(maxWidth) / width);
  if (maxHeight > 0) scale = std::min(scale, double(maxHeight) / height);
  // If the output would still be over the pixel cap, scale shrinks so that width * height * scale
  // squared equals the cap.
  if (width * height * scale * scale > double(codec::kMaxShownPixels))
    scale = std::sqrt(double(codec::kMaxShownPixels) / (width * height));
  plan->width = std::size_t(width);
  plan->height = std::size_t(height);
  plan->outWidth = std::max<std::size_t>(1, std::size_t(std::floor(width * scale)));
  plan->outHeight = std::max<std::size_t>(1, std::size_t(std::floor(height * scale)));
  // The largest whole factor that still leaves at least the thumbnail's pixels.
  plan->factor = std::max<std::size_t>(1, std::min(plan->width / plan->outWidth, plan->height / plan->outHeight));
  const bool overCap = double(plan->width) * double(plan->height) > double(codec::kMaxShownPixels);
  if (plan->factor == 1 && overCap && decoder_->canDecodeReduced(index)) {
    // Less than twice too large: half size is the nearest the decoder comes, within the bound.
    plan->factor = 2;
    // Rounding up keeps the last pixel of an odd side: 5001 becomes 2501.
    plan->outWidth = (plan->width + 1) / 2;
    plan->outHeight = (plan->height + 1) / 2;
  }
  // Without decoder support the factor falls back to 1 and the whole frame is decoded.
  plan->reduced = plan->factor >= 2 && decoder_->canDecodeReduced(index);
  if (!plan->reduced) {
    plan->factor = 1;
    // Without reduction the whole picture is held: only within the cap.
    if (overCap) return false;
  }
  return true;
}

std::uint64_t ImageSource::thumbnailWorkingBytes(std::size_t index, std::size_t maxWidth, std::size_t maxHeight) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ThumbnailPlan plan;
  if (!planThumbnail(index, maxWidth, maxHeight, &plan)) return 0;
  const std::uint64_t f = plan.factor;
  // The reduced bitmap rounds each side up: 4000x3000 at factor 10 is 400 * 300 * 4 = 480000
  // bytes. When no plan can be made, the estimate is 0.
  const std::uint64_t middle = ((plan.width + f - 1) / f) * ((plan.height + f - 1) / f) * 4;
  // The decoded (or reduced) bitmap, the thumbnail, the decoder's rows and what it holds besides.
  return middle + std::uint64_t(plan.outWidth) * plan.outHeight * 4 + std::uint64_t(plan.width) * 4 * 4 +
         decoder_->bufferBytes(index) + codec::kDecodeAllowance;
}

cg::ImageRef ImageSource::createThumbnailAtIndex(std::size_t index, std::size_t maxWidth, std::size_t maxHeight,
                                                 DecodeMeter* meter) {
  return metered(meter, [&](DecodeMeter& m) { return thumbnail(index, maxWidth, maxHeight, m); });
}

cg::ImageRef ImageSource::thumbnail(std::size_t index, std::size_t maxWidth, std::size_t maxHeight, DecodeMeter& meter) {
  cg::ImageRef image;
  ThumbnailPlan plan;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Planning and decoding hold the lock; the scaling below runs after it is released.
    if (!planThumbnail(index, maxWidth, maxHeight, &plan)) return nullptr;
    image = plan.reduced ? decoder_->decodeReduced(index, plan.factor, meter) : decoder_->decode(index, meter);
  }
  if (!image) return nullptr;
  // A decode already within bounds is returned as it is, such as a reduced decode that hit the
  // target exactly.
  if (image->width() <= plan.outWidth && image->height() <= plan.outHeight) return image;
  // The last step to the exact size is a smooth scale of a picture at most twice as large.
  DecodeCharge charge(&meter, std::uint64_t(plan.outWidth) * plan.outHeight * 4);
  if (!charge.ok() || !meter.goOn()) return nullptr;
  // Pictures with alpha are drawn premultiplied, and opaque ones skip the alpha byte.
  const cg::BitmapInfo info = image->hasAlpha() ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost;
  auto context = cg::Context::createBitmap(nullptr, plan.outWidth, plan.outHeight, 8, 0,
                                           cg::ColorSpace::createDeviceRGB(), info);
  if (!context) return nullptr;
  context->drawImage(cg::Rect(0, 0, double(plan.outWidth), double(plan.outHeight)), image);
  return context->makeImage();
}

ImageDestinationRef ImageDestination::createWithData(const std::string& type, std::size_t count,
                                                     const ns::Dictionary&) {
  auto types = destinationTypeIdentifiers();
  // The type must be one that can be encoded, and at least one image must be declared; the options
  // are not read.
  if (count == 0 || std::find(types.begin(), types.end(), type) == types.end()) return nullptr;
  ImageDestinationRef d(new ImageDestination());
  d->type_ = type;
  d->count_ = count;
  return d;
}

ImageDestinationRef ImageDestination::createWithFile(const std::string& path, const std::string& type,
                                                     std::size_t count, const ns::Dictionary& options) {
  if (path.empty()) return nullptr;
  auto d = createWithData(type, count, options);
  if (d) d->path_ = path;
  return d;
}

void ImageDestination::setProperties(const ns::Dictionary& properties) {
  // The new properties replace any set earlier; they are not merged.
  properties_ = properties.mutableCopy();
}

void ImageDestination::addImage(const cg::ImageRef& image, const ns::Dictionary& properties) {
  if (!image) return;
  // An image beyond the declared count is not stored, and the overflow makes finalize fail.
  if (entries_.size() >= count_) {
    overflow_ = true;
    return;
  }
  entries_.push_back({image, properties});
}

void ImageDestination::addImageFromSource(const ImageSourceRef& source, std::size_t index,
                                          const ns::Dictionary& properties) {
  if (!source) return;
  cg::ImageRef image = source->createImageAtIndex(index);
  // A frame that fails to decode is skipped without marking overflow.
  if (!image) return;
  ns::Dictionary merged;
  ns::Value own = source->copyPropertiesAtIndex(index);
  if (auto d = own.dictionary()) merged.addEntriesFromDictionary(*d);
  // The caller's properties are added after the frame's own.
  merged.addEntriesFromDictionary(properties);
  addImage(image, merged);
}

bool ImageDestination::finalize() {
  // finalized_ is set before encoding, so even a failed encode cannot be retried.
  if (finalized_ || entries_.empty() || overflow_) return false;
  finalized_ = true;
  ns::Bytes out;
  std::vector<codec::EncodeFrame> frames;
  for (auto& e : entries_) frames.push_back({e.image, e.properties});
  // Quality comes from the frame's properties, then the destination's, and is 0.9 when neither
  // gives a number.
  auto quality = [&](const ns::Dictionary& p) {
    ns::Value q = p[kCGImageDestinationLossyCompressionQuality];
    if (!q.number()) q = properties_[kCGImageDestinationLossyCompressionQuality];
    return q.number() ? q.number()->doubleValue() : 0.9;
  };
  bool ok = false;
  // PNG, JPEG, BMP and JPEG 2000 encode only the first image; GIF, TIFF, ICO and ICNS take every
  // frame.
  if (type_ == kUTTypePNG) {
    ns::Value rgba = entries_[0].properties[kImageDestinationPNGAlwaysRGBA];
    if (!rgba.number()) rgba = properties_[kImageDestinationPNGAlwaysRGBA];
    ok = codec::encodePNG(*entries_[0].image, out, rgba.number() && rgba.number()->boolValue());
  }
  else if (type_ == kUTTypeJPEG) ok = codec::encodeJPEG(*entries_[0].image, quality(entries_[0].properties), out);
  else if (type_ == kUTTypeGIF) ok = codec::encodeGIF(frames, properties_, out);
  else if (type_ == kUTTypeTIFF) ok = codec::encodeTIFF(frames, out);
  else if (type_ == kUTTypeBMP) ok = codec::encodeBMP(*entries_[0].image, out);
  else if (type_ == kUTTypeICO) ok = codec::encodeICO(frames, out);
  else if (type_ == kUTTypeAppleICNS) ok = codec::encodeICNS(frames, out);
  else if (type_ == kUTTypeJPEG2000) ok = codec::encodeJPEG2000(*entries_[0].image, quality(entries_[0].properties), out);
  if (!ok || out.empty()) return false;
  if (!path_.empty()) {
    // The bytes are written to a sibling file and renamed over the path, so the path never holds
    // half-written output; if the rename fails, the temporary file is removed.
    std::string tmp = path_ + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      if (!f) return false;
      f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
      // Checked after the write, so a failed write returns before the rename.
      if (!f) return false;
    }
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The encoded bytes are kept for file destinations as well as data ones.
  out_ = std::move(out);
  return true;
}

}  // namespace io

namespace io::codec {

// Converts count RGBA pixels in place to B, G, R, A byte order. An opaque image forces alpha to
// 255, pixels with alpha 255 only swap red and blue, and all others are premultiplied with their
// alpha byte left as it was.
void rgbaToNative(std::uint8_t* p, std::size_t count, bool opaque) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    // All four bytes are read first because the writes below overwrite p[0] and p[2].
    std::uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
    if (opaque) {
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    } else if (a == 255) {
      p[0] = b, p[2] = r;
    } else {
      p[0] = cg::premultiplyComponent(b, a);
      p[1] = cg::premultiplyComponent(g, a);
      p[2] = cg::premultiplyComponent(r, a);
    }
  }
}

}  // namespace io::codec
