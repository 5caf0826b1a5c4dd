/*
 * Provides three image types that an animated-image player can draw frame by frame, plus lookup of
 * bundled images by screen scale. `ZQImage` decodes data through `ZQImageDecoder`, shows the first
 * frame, and keeps the decoder only when there are several frames; it can also preload every frame
 * into a list guarded by `preloadedLock_`. `ZQFrameImage` takes file paths or data blobs, decodes
 * only the first at creation, and decodes each later frame when asked. `ZQSpriteSheetImage` is a
 * single sheet whose frames are sub-rectangles, which it turns into unit contents rects for a
 * layer.
 */
#include "image/codec/ZQImage.h"

#include <cmath>
#include <iterator>
#include <mutex>
#include <regex>

#include "image/codec/UIImageZQImageCoder.h"
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The extension of the last path component ("" when none).
std::string pathExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return last.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& path) {
  std::string ext = pathExtension(path);
  return ext.empty() ? path : path.substr(0, path.size() - ext.size() - 1);
}

}  // namespace

// The screen's own scale first, then the rest: scale 2 gives 2, 3, 1.
std::vector<double> ZQImage::preferredScales(double s) {
  if (s <= 1) return {1, 2, 3};
  if (s <= 2) return {2, 3, 1};
  return {3, 2, 1};
}

double ZQImage::scaleFromPath(const std::string& path) {
  // Empty paths and directory paths count as scale 1.
  if (path.empty() || endsWith(path, "/")) return 1;
  // Never destroyed: decoding threads read it until the process's last moment.
  static const std::regex& pattern =
      *new std::regex("@[0-9]+\\.?[0-9]*x$", std::regex::ECMAScript | std::regex::multiline);
  const std::string stem = deletingPathExtension(path);
  double scale = 1;
  for (auto it = std::sregex_iterator(stem.begin(), stem.end(), pattern); it != std::sregex_iterator(); ++it) {
    // Matches starting before index 3 are ignored, so "a@2x" stays at scale 1.
    if (it->position() < 3) continue;
    std::string m = it->str();
    scale = std::atof(m.substr(1, m.size() - 2).c_str());
  }
  return scale;
}

ZQImageRef ZQImage::imageNamed(const std::string& name) {
  if (name.empty() || endsWith(name, "/")) return nullptr;
  const std::string ext = pathExtension(name);
  const std::string base = deletingPathExtension(name);
  // With no extension, the bare name is tried first and then the common image types, in this
  // order.
  const std::vector<std::string> exts =
      ext.empty() ? std::vector<std::string>{"", "png", "jpeg", "jpg", "gif", "webp", "apng"}
                  : std::vector<std::string>{ext};
  auto bundle = ns::Bundle::mainBundle();
  if (!bundle) return nullptr;
  std::string path;
  double foundScale = 1;
  // The first scale, in preference order, with any matching resource wins; within a scale, the
  // first extension that exists wins.
  for (double scale : preferredScales(ui::mainScreenScale())) {
    std::string resource = base;
    // At scale 1, or when there is no base name, the name gets no "@…x" suffix.
    if (!(std::fabs(scale - 1) <= 1.1920928955078125e-7 || base.empty() || endsWith(base, "/")))
      resource = base + ns::format("@%@x", ns::Value(scale));
    for (const std::string& e : exts) {
      if (auto p = bundle->pathForResource(resource, e)) {
        path = *p;
        break;
      }
    }
    if (!path.empty()) {
      foundScale = scale;
      break;
    }
  }
  if (path.empty()) return nullptr;
  cg::DataRef data = cg::dataWithContentsOfRegularFile(path);
  if (!data || data->empty()) return nullptr;
  // Uses the scale the file was found under, not one parsed from its name.
  return imageWithData(data, foundScale);
}

ZQImageRef ZQImage::imageWithContentsOfFile(const std::string& path) {
  cg::DataRef data = cg::dataWithContentsOfRegularFile(path);
  if (!data) return nullptr;
  // Empty data is rejected later, in `initWithData`.
  return imageWithData(data, scaleFromPath(path));
}

ZQImageRef ZQImage::imageWithData(const cg::DataRef& data) { return imageWithData(data, 1); }

ZQImageRef ZQImage::imageWithData(const cg::DataRef& data, double scale, io::DecodeMeter* meter) {
  auto image = std::make_shared<ZQImage>();
  if (!image->initWithData(data, scale, meter)) return nullptr;
  return image;
}

bool ZQImage::initWithData(const cg::DataRef& data, double scale, io::DecodeMeter* meter) {
  if (!data || data->empty()) return false;
  // A non-positive scale means the main screen's scale, which is also what decoding an archive
  // with no stored scale relies on.
  if (scale <= 0) scale = ui::mainScreenScale();
  ZQImageDecoderRef decoder = ZQImageDecoder::decoderWithData(data, scale, meter);
  if (!decoder) return false;
  // An animated image keeps its decoder: what that holds counts against the decode too.
  const std::uint64_t kept = decoder->frameCount() > 1 ? decoder->keptBytes() : 0;
  io::DecodeCharge keeping(meter, kept);
  if (!keeping.ok()) return false;
  ZQImageFrameRef frame = decoder->frameAtIndex(0, true, meter);
  if (!frame || !frame->image) return false;
  // The decoder's scale is used and may differ from the scale requested.
  if (!initWithCGImage(frame->image->CGImage(), decoder->scale(), frame->image->imageOrientation())) return false;
  animatedImageType_ = decoder->type();
  // A single-frame image drops its decoder: `animatedImageData` then returns null and encoding
  // falls back to the base class.
  if (decoder->frameCount() > 1) {
    decoder_ = decoder;
    const cg::ImageRef& cg = frame->image->CGImage();
    bytesPerFrame_ = cg->bytesPerRow() * cg->height();
    // Estimated by assuming every frame has the first frame's row bytes and height.
    animatedImageMemorySize_ = bytesPerFrame_ * decoder->frameCount();
    keptBytes_ = kept;
  }
  ZQ_setIsDecodedForDisplay(std::static_pointer_cast<ui::Image>(shared_from_this()), true);
  return true;
}

ui::ImageRef ZQImage::imageWithCoder(const ns::Dictionary& coder) {
  const ns::Bytes* data = coder["ZQImageData"].bytes();
  if (data && !data->empty()) {
    ns::Value scale = coder["ZQImageScale"];
    // A missing scale becomes 0, which `initWithData` turns into the screen scale.
    return imageWithData(cg::makeData(*data), scale.number() ? scale.number()->doubleValue() : 0);
  }
  return ui::Image::imageWithCoder(coder);
}

void ZQImage::encodeWithCoder(ns::Dictionary& coder) const {
  // Only animated images store their original data, so the archive can rebuild all frames.
  cg::DataRef data = animatedImageData();
  if (data) {
    coder.setObject(ns::Value(scale()), "ZQImageScale");
    coder.setObject(ns::Value::data(*data), "ZQImageData");
    return;
  }
  ui::Image::encodeWithCoder(coder);
}

cg::DataRef ZQImage::animatedImageData() const { return decoder_ ? decoder_->data() : nullptr; }

std::uint64_t ZQImage::animatedImageHeldBytes() {
  // Counts the decoder's kept bytes plus the pixels of each preloaded frame.
  std::uint64_t bytes = keptBytes_;
  std::lock_guard<std::mutex> g(preloadedLock_);
  for (const auto& frame : preloadedFrames_) {
    const cg::ImageRef cg = frame ? frame->CGImage() : nullptr;
    if (cg) bytes += std::uint64_t(cg->bytesPerRow()) * cg->height();
  }
  return bytes;
}

std::size_t ZQImage::animatedImageFrameCount() { return decoder_ ? decoder_->frameCount() : 0; }
std::size_t ZQImage::animatedImageLoopCount() { return decoder_ ? decoder_->loopCount() : 0; }
std::size_t ZQImage::animatedImageBytesPerFrame() { return bytesPerFrame_; }

ui::ImageRef ZQImage::animatedImageFrameAtIndex(std::size_t index) {
  if (!decoder_ || index >= decoder_->frameCount()) return nullptr;
  {
    std::lock_guard<std::mutex> g(preloadedLock_);
    // The list is served only once it is complete; otherwise the frame is decoded again, outside
    // the lock.
    if (hasPreloaded_ && index < preloadedFrames_.size()) return preloadedFrames_[index];
  }
  ZQImageFrameRef frame = decoder_->frameAtIndex(index, true);
  return frame ? frame->image : nullptr;
}

double ZQImage::animatedImageDurationAtIndex(std::size_t index) {
  double d = decoder_ ? decoder_->frameDurationAtIndex(index) : 0;
  // Browsers' rule for frames without a usable delay, in single precision as the player keeps it.
  if (d < double(0.011f)) return double(0.1f);
  return d;
}

void ZQImage::setPreloadAllAnimatedImageFrames(bool preload) {
  // Setting the current value again does nothing, so frames are not re-decoded.
  if (preloadAll_.load() == preload) return;
  preloadAll_ = preload;
  if (preload && decoder_ && decoder_->frameCount() > 0) {
    std::vector<ui::ImageRef> frames;
    {
      std::lock_guard<std::mutex> g(preloadedLock_);
      // Lowering the flag first makes the reads below decode fresh frames instead of returning the
      // old list; decoding happens without holding the lock.
      hasPreloaded_ = false;
    }
    const std::size_t n = decoder_->frameCount();
    for (std::size_t i = 0; i < n; ++i) frames.push_back(animatedImageFrameAtIndex(i));
    std::lock_guard<std::mutex> g(preloadedLock_);
    preloadedFrames_ = std::move(frames);
    hasPreloaded_ = true;
  } else {
    std::lock_guard<std::mutex> g(preloadedLock_);
    preloadedFrames_.clear();
    hasPreloaded_ = false;
  }
}

// ZQFrameImage

ZQFrameImageRef ZQFrameImage::initWithImagePaths(const std::vector<std::string>& paths, double oneFrameDuration,
                                                 std::size_t loopCount) {
  // Gives every path the same duration.
  return initWithImagePaths(paths, std::vector<double>(paths.size(), oneFrameDuration), loopCount);
}

ZQFrameImageRef ZQFrameImage::initWithImagePaths(const std::vector<std::string>& paths,
                                                 const std::vector<double>& durations, std::size_t loopCount) {
  // The number of durations must equal the number of paths.
  if (paths.empty() || paths.size() != durations.size()) return nullptr;
  cg::DataRef data = cg::dataWithContentsOfRegularFile(paths[0]);
  if (!data) return nullptr;
  const double scale = ZQImage::scaleFromPath(paths[0]);
  // Only the first frame is decoded here, to size and back the image; its path also sets the scale
  // for the whole image.
  ui::ImageRef first = ZQ_imageByDecoded(ui::Image::imageWithData(*data, scale));
  if (!first) return nullptr;
  auto image = std::make_shared<ZQFrameImage>();
  if (!image->initWithCGImage(first->CGImage(), scale, ui::ImageOrientation::Up)) return nullptr;
  image->imagePaths_ = paths;
  image->frameDurations_ = durations;
  image->loopCount_ = loopCount;
  image->oneFrameBytes_ = first->CGImage()->bytesPerRow() * first->CGImage()->height();
  ZQ_setIsDecodedForDisplay(image, true);
  return image;
}

ZQFrameImageRef ZQFrameImage::initWithImageDataArray(const std::vector<cg::DataRef>& dataArray,
                                                     double oneFrameDuration, std::size_t loopCount) {
  return initWithImageDataArray(dataArray, std::vector<double>(dataArray.size(), oneFrameDuration), loopCount);
}

ZQFrameImageRef ZQFrameImage::initWithImageDataArray(const std::vector<cg::DataRef>& dataArray,
                                                     const std::vector<double>& durations, std::size_t loopCount) {
  if (dataArray.empty() || dataArray.size() != durations.size() || !dataArray[0]) return nullptr;
  // Data blobs carry no name, so the screen scale is used for every frame.
  const double scale = ui::mainScreenScale();
  ui::ImageRef first = ZQ_imageByDecoded(ui::Image::imageWithData(*dataArray[0], scale));
  if (!first) return nullptr;
  auto image = std::make_shared<ZQFrameImage>();
  if (!image->initWithCGImage(first->CGImage(), scale, ui::ImageOrientation::Up)) return nullptr;
  image->imageDatas_ = dataArray;
  image->frameDurations_ = durations;
  image->loopCount_ = loopCount;
  image->oneFrameBytes_ = first->CGImage()->bytesPerRow() * first->CGImage()->height();
  ZQ_setIsDecodedForDisplay(image, true);
  return image;
}

std::size_t ZQFrameImage::animatedImageFrameCount() {
  // Paths take precedence over data; with neither, the image is its own single frame.
  if (!imagePaths_.empty()) return imagePaths_.size();
  if (!imageDatas_.empty()) return imageDatas_.size();
  return 1;
}

ui::ImageRef ZQFrameImage::animatedImageFrameAtIndex(std::size_t index) {
  if (!imagePaths_.empty()) {
    if (index >= imagePaths_.size()) return nullptr;
    cg::DataRef data = cg::dataWithContentsOfRegularFile(imagePaths_[index]);
    if (!data) return nullptr;
    // Nothing is cached, so each request reads and decodes the file again.
    return ZQ_imageByDecoded(ui::Image::imageWithData(*data, ZQImage::scaleFromPath(imagePaths_[index])));
  }
  if (!imageDatas_.empty()) {
    if (index >= imageDatas_.size() || !imageDatas_[index]) return nullptr;
    return ZQ_imageByDecoded(ui::Image::imageWithData(*imageDatas_[index], ui::mainScreenScale()));
  }
  if (index != 0) return nullptr;
  return std::static_pointer_cast<ui::Image>(shared_from_this());
}

double ZQFrameImage::animatedImageDurationAtIndex(std::size_t index) {
  return index < frameDurations_.size() ? frameDurations_[index] : 0;
}

// ZQSpriteSheetImage

ZQSpriteSheetImageRef ZQSpriteSheetImage::initWithSpriteSheetImage(const ui::ImageRef& sheet,
                                                                   const std::vector<cg::Rect>& rects,
                                                                   const std::vector<double>& durations,
                                                                   std::size_t loopCount) {
  if (!sheet || !sheet->CGImage() || rects.empty() || rects.size() != durations.size()) return nullptr;
  auto image = std::make_shared<ZQSpriteSheetImage>();
  if (!image->initWithCGImage(sheet->CGImage(), sheet->scale(), sheet->imageOrientation())) return nullptr;
  image->contentRects_ = rects;
  image->frameDurations_ = durations;
  image->loopCount_ = loopCount;
  return image;
}

ui::ImageRef ZQSpriteSheetImage::animatedImageFrameAtIndex(std::size_t) {
  // Every frame is the whole sheet; the player shows a frame by choosing its contents rect.
  return std::static_pointer_cast<ui::Image>(shared_from_this());
}

double ZQSpriteSheetImage::animatedImageDurationAtIndex(std::size_t index) {
  return index < frameDurations_.size() ? frameDurations_[index] : 0;
}

cg::Rect ZQSpriteSheetImage::animatedImageContentsRectAtIndex(std::size_t index) {
  return index < contentRects_.size() ? contentRects_[index] : cg::Rect();
}

// Divides the frame rect in points by the sheet size and clips it to the unit square; for a
// 200×100 sheet, (50,0,50,100) gives (0.25,0,0.25,1). Out-of-range indices, tiny sheets and empty
// results give the whole sheet.
cg::Rect ZQSpriteSheetImage::contentsRectForCALayerAtIndex(std::size_t index) const {
  const cg::Rect unit(0, 0, 1, 1);
  if (index >= contentRects_.size()) return unit;
  cg::Size size = this->size();
  if (size.width <= 0.01 || size.height <= 0.01) return unit;
  const cg::Rect& r = contentRects_[index];
  cg::Rect u(r.origin.x / size.width, r.origin.y / size.height, r.size.width / size.width,
             r.size.height / size.height);
  u = u.intersection(unit);
  if (u.isNull() || u.isEmpty()) return unit;
  return u;
}
