/*
 * Turns encoded image data, given whole or as it grows, into a table of frames and then into the
 * image of any frame on request. updateData keeps the latest data under dataLock_, fixes the type
 * once more than 16 bytes have arrived, and rebuilds the table through updateSource. WebP ends
 * with no frames, other types go through the platform image source, and finished PNG data that
 * holds an animation goes on to the chunk parser. frameAtIndex either decodes a frame on its own
 * or composes it on blendCanvas_, which remembers the last index it composed so that frames asked
 * for in order reuse the canvas. lock_ serialises updates and frame requests, while framesLock_
 * and dataLock_ guard only the table and the data.
 */
#include "image/codec/ZQImageDecoder.h"

#include <cmath>

#include "image/codec/UIImageZQImageCoder.h"
#include "platform/core/Log.h"
#include "platform/graphics/Codecs.h"

namespace {

constexpr const char* kWebPNotes = "README.md (Image formats: WebP)";

}  // namespace

// EXIF values 2 to 8 give the seven orientations other than Up; 1, 0 (a missing property read
// through numberIn) and any value out of range give Up.
ui::ImageOrientation ZQImageOrientationFromEXIF(int value) {
  switch (value) {
    case 2: return ui::ImageOrientation::UpMirrored;
    case 3: return ui::ImageOrientation::Down;
    case 4: return ui::ImageOrientation::DownMirrored;
    case 5: return ui::ImageOrientation::LeftMirrored;
    case 6: return ui::ImageOrientation::Right;
    case 7: return ui::ImageOrientation::RightMirrored;
    case 8: return ui::ImageOrientation::Left;
    default: return ui::ImageOrientation::Up;
  }
}

namespace {

// A property that is missing or not a number yields the fallback, so a frame with no pixel width
// gets width 0.
double numberIn(const ns::Value& v, double fallback = 0) {
  return v.number() ? v.number()->doubleValue() : fallback;
}

}  // namespace

// std::call_once logs once per process, whichever function and line report first; every later call
// does nothing.
void ZQImageDecoderLogWebPUnavailable(const char* function, int line) {
  static std::once_flag once;
  std::call_once(once, [&] {
    ns::Log("[%s: %d] WebP is not available, check the documentation to see how to install WebP component: %s",
            function, line, kWebPNotes);
  });
}

ZQImageFrameRef ZQImageFrame::frameWithImage(ui::ImageRef image) {
  auto f = std::make_shared<ZQImageFrame>();
  f->image = std::move(image);
  return f;
}

ZQImageFrameRef ZQImageFrame::copy() const { return std::make_shared<ZQImageFrame>(*this); }

ZQImageFrameRef ZQImageDecoderFrame::copy() const { return std::make_shared<ZQImageDecoderFrame>(*this); }

// Decodes with final set, so the decoder refuses any later updateData; nullptr for null data or
// data that yields no frames, WebP included.
ZQImageDecoderRef ZQImageDecoder::decoderWithData(cg::DataRef data, double scale, io::DecodeMeter* meter) {
  if (!data) return nullptr;
  auto decoder = std::make_shared<ZQImageDecoder>(scale);
  decoder->updateData(std::move(data), true, meter);
  if (decoder->frameCount() == 0) return nullptr;
  return decoder;
}

ZQImageDecoder::ZQImageDecoder() : ZQImageDecoder(ui::mainScreenScale()) {}

// A scale that is zero, negative, NaN or infinite becomes 1.
ZQImageDecoder::ZQImageDecoder(double scale) : scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {}

ZQImageDecoder::~ZQImageDecoder() = default;

cg::DataRef ZQImageDecoder::data() const {
  std::lock_guard<std::mutex> g(dataLock_);
  return data_;
}

// finalized_ is stored before updateSource because the rebuild reads it to decide between an
// incremental and a complete source.
bool ZQImageDecoder::updateData(cg::DataRef data, bool final, io::DecodeMeter* meter) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (finalized_) return false;
  if (!data) return false;
  {
    std::lock_guard<std::mutex> g(dataLock_);
    // Each call must pass all the data so far: data shorter than what is held is refused and the
    // held data kept.
    if (data_ && data->size() < data_->size()) return false;
    data_ = data;
  }
  finalized_ = final;
  // Until more than 16 bytes have arrived the data is stored but no type is fixed and no frames
  // are built, and the call still returns true.
  const ZQImageType type = ZQImageTypeFromData(data);
  if (sourceTypeDetected_) {
    if (type != type_) return false;
    updateSource(meter);
  } else if (data->size() > 16) {
    type_ = type;
    sourceTypeDetected_ = true;
    updateSource(meter);
  }
  return true;
}

void ZQImageDecoder::updateSource(io::DecodeMeter* meter) {
  switch (type_.load()) {
    case ZQImageTypeWebP: updateSourceWebP(); break;
    case ZQImageTypePNG: updateSourceAPNG(meter); break;
    default: updateSourceImageIO(meter); break;
  }
}

// Clears size, counts and table, so frameCount is 0 and decoderWithData gives nullptr for WebP
// data.
void ZQImageDecoder::updateSourceWebP() {
  ZQImageDecoderLogWebPUnavailable("-[ZQImageDecoder _updateSourceWebP]", __LINE__);
  width_ = height_ = frameCount_ = loopCount_ = 0;
  setFrames({});
}

void ZQImageDecoder::setFrames(std::vector<ZQImageDecoderFrameRef> frames) {
  std::lock_guard<std::mutex> g(framesLock_);
  frames_ = std::move(frames);
}

std::vector<ZQImageDecoderFrameRef> ZQImageDecoder::frames() {
  std::lock_guard<std::mutex> g(framesLock_);
  return frames_;
}

// reset charges the total records so far rather than adding to it: with 200 frames the call at i =
// 64 charges 128 records, and the one at i = 192 charges 200.
bool ZQImageDecoder::tableGoesOn(io::DecodeCharge& charge, std::size_t frames, io::DecodeMeter* meter) {
  return charge.reset(std::uint64_t(frames) * io::codec::kFrameRecordBytes) && (!meter || meter->goOn());
}

std::uint64_t ZQImageDecoder::keptBytes() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  cg::DataRef data = this->data();
  std::uint64_t bytes = data ? data->size() : 0;
  bytes += std::uint64_t(frameCount_.load()) * io::codec::kFrameRecordBytes;
  // Capacities rather than sizes, because that is what the parsed vectors hold in memory.
  if (apngSource_) bytes += std::uint64_t(apngSource_->chunks.capacity()) * sizeof(ZQPNGChunk) +
                            std::uint64_t(apngSource_->frames.capacity()) * sizeof(ZQPNGFrameInfo);
  // The canvas a frame is composed on, and the copy kept for frames that restore it.
  bytes += std::uint64_t(width_.load()) * height_.load() * 4 * 2;
  return bytes;
}

// Each call starts from an empty state and then feeds the existing source, or creates a complete
// source when final, or an incremental one while data is still arriving.
void ZQImageDecoder::updateSourceImageIO(io::DecodeMeter* meter) {
  width_ = 0;
  height_ = 0;
  orientation_ = ui::ImageOrientation::Up;
  loopCount_ = 0;
  setFrames({});
  cg::DataRef data = this->data();
  const bool final = finalized_;
  if (source_) {
    source_->updateData(data, final, meter);
  } else if (final) {
    source_ = io::ImageSource::createWithData(data, ns::Dictionary(), meter);
  } else {
    source_ = io::ImageSource::createIncremental();
    if (source_) source_->updateData(data, false, meter);
  }
  if (!source_) return;
  std::size_t count = source_->count();
  // Set before the zero check so that an empty source leaves frameCount at 0.
  frameCount_ = count;
  if (count == 0) return;
  // While data is incomplete only frame 0 is listed; newUnblendedImageAtIndex likewise refuses any
  // later index until the data is final.
  if (!final) {
    count = 1;
  } else if (type_ == ZQImageTypePNG) {
    count = 1;
  } else if (type_ == ZQImageTypeGIF) {
    ns::Value loop = ns::Value(source_->copyProperties())[io::kCGImagePropertyGIFDictionary]
                                                        [io::kCGImagePropertyGIFLoopCount];
    // A negative loop count is clamped to 0.
    if (loop.number()) loopCount_ = std::size_t(std::max<long long>(0, loop.number()->longLongValue()));
  }
  frameCount_ = count;
  std::vector<ZQImageDecoderFrameRef> frames;
  io::DecodeCharge table(meter);
  for (std::size_t i = 0; i < count; ++i) {
    // Every 64 frames the records up to the next boundary are charged; a refusal leaves frameCount
    // 0 and the table empty, since it was cleared at the start.
    if (i % 64 == 0 && !tableGoesOn(table, std::min(count, i + 64), meter)) {
      frameCount_ = 0;
      return;
    }
    auto f = std::make_shared<ZQImageDecoderFrame>();
    f->index = i;
    // Frames from the platform source decode whole on their own, so each is its own blend base and
    // covers the canvas.
    f->blendFromIndex = i;
    f->startBefore = i;
    f->hasAlpha = true;
    f->isFullSize = true;
    ns::Value props = source_->copyPropertiesAtIndex(i);
    f->width = std::size_t(numberIn(props[io::kCGImagePropertyPixelWidth]));
    f->height = std::size_t(numberIn(props[io::kCGImagePropertyPixelHeight]));
    if (type_ == ZQImageTypeGIF) {
      ns::Value gif = props[io::kCGImagePropertyGIFDictionary];
      // The unclamped GIF delay is preferred, the clamped one is the fallback; other types keep
      // duration 0.
      ns::Value d = gif[io::kCGImagePropertyGIFUnclampedDelayTime];
      if (!d.number()) d = gif[io::kCGImagePropertyGIFDelayTime];
      f->duration = numberIn(d);
    }
    // Canvas size and orientation come from frame 0 only.
    if (i == 0 && width_ == 0 && height_ == 0) {
      width_ = f->width;
      height_ = f->height;
      orientation_ = ZQImageOrientationFromEXIF(int(numberIn(props[io::kCGImagePropertyOrientation])));
    }
    frames.push_back(std::move(f));
  }
  setFrames(std::move(frames));
}

// The generic path runs first so that a still PNG, or one still arriving, has its frame; only
// finished data with an animation is then rebuilt from the chunk parser.
void ZQImageDecoder::updateSourceAPNG(io::DecodeMeter* meter) {
  updateSourceImageIO(meter);
  if (frameCount_ == 0 || !finalized_) return;
  cg::DataRef data = this->data();
  std::unique_ptr<ZQPNGInfo> info = ZQParsePNGChunks(data->data(), data->size(), meter);
  if (!info) return;
  if (info->frameCount() == 0) return;
  // One frame that is also the default image shows as a plain PNG, so the platform source stays.
  if (info->frameCount() == 1 && info->firstFrameIsDefaultImage) return;
  // Without source_, newUnblendedImageAtIndex takes the APNG path, and framePropertiesAtIndex and
  // imageProperties return empty values.
  source_.reset();
  const double canvasW = info->width, canvasH = info->height;
  std::vector<ZQImageDecoderFrameRef> frames;
  bool needBlend = false;
  std::size_t start = 0;
  io::DecodeCharge table(meter);
  for (std::size_t i = 0; i < info->frames.size(); ++i) {
    if (i % 64 == 0 && !tableGoesOn(table, std::min(info->frames.size(), i + 64), meter)) {
      width_ = height_ = frameCount_ = 0;
      setFrames({});
      return;
    }
    const ZQPNGFrameInfo& fi = info->frames[i];
    auto f = std::make_shared<ZQImageDecoderFrame>();
    f->index = i;
    // A zero denominator counts hundredths: delayNum 10 with delayDen 0 gives 0.1 s.
    f->duration = double(fi.delayNum) / double(fi.delayDen == 0 ? 100 : fi.delayDen);
    f->hasAlpha = true;
    f->width = fi.width;
    f->height = fi.height;
    f->offsetX = fi.xOffset;
    // Flips the offset to count from the bottom edge: canvas height 100, yOffset 10 and frame
    // height 20 give 70.
    f->offsetY = std::size_t(info->height - fi.yOffset - fi.height);  // the parser keeps frames inside
    f->isFullSize = fi.xOffset == 0 && fi.yOffset == 0 && fi.width == canvasW && fi.height == canvasH;
    // Dispose op 1 is background, 2 is previous, and any other value is none; blend op 1 is over,
    // anything else replaces.
    f->dispose = fi.disposeOp == 1 ? ZQImageDisposeBackground
                 : fi.disposeOp == 2 ? ZQImageDisposePrevious
                                     : ZQImageDisposeNone;
    f->blend = fi.blendOp == 1 ? ZQImageBlendOver : ZQImageBlendNone;
    // start is the earliest frame from which the canvas as it stands before the next frame can be
    // rebuilt.
    f->startBefore = start;
    // A frame drawn over the canvas, or one not covering all of it, depends on what came before,
    // so it is rebuilt from start; if it covers the canvas and clears it afterwards, later frames
    // need nothing before it.
    if (f->blend == ZQImageBlendOver || !f->isFullSize) {
      f->blendFromIndex = start;
      if (f->isFullSize && f->dispose == ZQImageDisposeBackground) start = i + 1;
    } else {
      // A full-size frame that replaces its rectangle depends on nothing earlier, and unless it
      // restores the previous canvas, later frames can be rebuilt from it.
      f->blendFromIndex = i;
      if (f->dispose != ZQImageDisposePrevious) start = i;
    }
    // Frame 1 partial and blended over frame 0 gets blendFromIndex 0, which makes the whole image
    // need compositing.
    if (f->blendFromIndex != i) needBlend = true;
    frames.push_back(std::move(f));
  }
  width_ = info->width;
  height_ = info->height;
  frameCount_ = frames.size();
  loopCount_ = info->loopCount;
  needBlend_ = needBlend;
  apngSource_ = std::move(info);
  // The old canvas and its remembered index describe the previous table, so both are reset.
  blendCanvas_.reset();
  blendFrameIndex_ = kNotFound;
  setFrames(std::move(frames));
}

// When extendToCanvas is set the frame is drawn on a bitmap the size of the canvas; *decoded
// becomes true only when a new decoded bitmap is returned.
cg::ImageRef ZQImageDecoder::newUnblendedImageAtIndex(std::size_t index, bool extendToCanvas, bool* decoded,
                                                      io::DecodeMeter* meter) {
  if (index > 0 && !finalized_) return nullptr;
  if (index >= frameCount_) return nullptr;
  const std::size_t W = width_, H = height_;
  if (source_) {
    // Frames are not kept by the source: an animated image would hold every frame it ever showed.
    cg::ImageRef image = source_->createImageAtIndex(index, ns::Dictionary(), meter);
    if (!image || !extendToCanvas) return image;
    // A frame already at canvas size is only copied decoded; if that copy fails the source image
    // comes back and *decoded stays unchanged.
    if (image->width() == W && image->height() == H) {
      cg::ImageRef copy = ZQCopyDecodedCGImage(image, true);
      if (copy) {
        if (decoded) *decoded = true;
        return copy;
      }
      return image;
    }
    auto ctx = cg::Context::createBitmap(nullptr, W, H, 8, 0, ZQDeviceRGBSpace(), cg::kBitmapPremultipliedFirstHost);
    if (!ctx) return image;
    // In bottom-origin coordinates the frame sits at the top left: canvas height 100 and image
    // height 60 give y = 40.
    ctx->drawImage(cg::Rect(0, double(H) - double(image->height()), double(image->width()), double(image->height())),
                   image);
    cg::ImageRef out = ctx->makeImage();
    if (!out) return image;
    if (decoded) *decoded = true;
    return out;
  }
  if (!apngSource_) return nullptr;
  cg::DataRef data = this->data();
  // Builds a standalone PNG holding only this frame from the kept data and the parsed chunks, then
  // decodes it as a still image.
  ns::Bytes png = ZQPNGCopyFrameData(*apngSource_, data->data(), data->size(), std::uint32_t(index));
  if (png.empty()) return nullptr;
  auto src = io::ImageSource::createWithData(cg::makeData(std::move(png)), ns::Dictionary(), meter);
  if (!src || src->count() == 0) return nullptr;
  ns::Dictionary opts;
  opts.setObject(ns::Value(true), io::kCGImageSourceShouldCache);
  cg::ImageRef image = src->createImageAtIndex(0, opts, meter);
  if (!image || !extendToCanvas) return image;
  auto all = frames();
  if (index >= all.size()) return image;
  auto ctx = cg::Context::createBitmap(nullptr, W, H, 8, 0, ZQDeviceRGBSpace(), cg::kBitmapPremultipliedFirstHost);
  if (!ctx) return image;
  // Placed at the frame's offset from the table, so the result covers the canvas.
  ctx->drawImage(frameRect(*all[index]), image);
  cg::ImageRef out = ctx->makeImage();
  if (!out) return image;
  if (decoded) *decoded = true;
  return out;
}

cg::Rect ZQImageDecoder::frameRect(const ZQImageDecoderFrame& f) const {
  return cg::Rect(double(f.offsetX), double(f.offsetY), double(f.width), double(f.height));
}

// Decodes the frame at its own size; with blend none its rectangle is cleared first so transparent
// pixels replace what was there, and a failed decode still leaves that rectangle cleared.
void ZQImageDecoder::drawFrame(const ZQImageDecoderFrame& frame, io::DecodeMeter* meter) {
  cg::ImageRef image = newUnblendedImageAtIndex(frame.index, false, nullptr, meter);
  if (frame.blend == ZQImageBlendNone) blendCanvas_->clearRect(frameRect(frame));
  if (image) blendCanvas_->drawImage(frameRect(frame), image);
}

// Replays only what a frame leaves behind: a previous-disposed frame leaves nothing, a
// background-disposed frame leaves its rectangle cleared, and any other frame stays drawn.
void ZQImageDecoder::applyFrame(const ZQImageDecoderFrame& frame, io::DecodeMeter* meter) {
  switch (frame.dispose) {
    case ZQImageDisposePrevious: break;
    case ZQImageDisposeBackground: blendCanvas_->clearRect(frameRect(frame)); break;
    case ZQImageDisposeNone: drawFrame(frame, meter); break;
  }
}

// Snapshots the canvas with the frame drawn, then applies the frame's disposal so the canvas is
// ready for the next frame in order.
cg::ImageRef ZQImageDecoder::newBlendedImageForFrame(const ZQImageDecoderFrame& frame, io::DecodeMeter* meter) {
  const cg::Rect full(0, 0, double(width_), double(height_));
  switch (frame.dispose) {
    // The canvas is captured before drawing so it can be put back after the snapshot.
    case ZQImageDisposePrevious: {
      cg::ImageRef previous = blendCanvas_->makeImage();
      drawFrame(frame, meter);
      cg::ImageRef image = blendCanvas_->makeImage();
      blendCanvas_->clearRect(full);
      if (previous) blendCanvas_->drawImage(full, previous);
      return image;
    }
    case ZQImageDisposeBackground: {
      drawFrame(frame, meter);
      cg::ImageRef image = blendCanvas_->makeImage();
      blendCanvas_->clearRect(frameRect(frame));
      return image;
    }
    case ZQImageDisposeNone:
    default:
      drawFrame(frame, meter);
      return blendCanvas_->makeImage();
  }
}

// Wraps the bitmap with the decoder's scale and orientation and records whether it is already
// decoded for display.
ZQImageFrameRef ZQImageDecoder::finishFrame(ZQImageDecoderFrameRef frame, const cg::ImageRef& image, bool decoded) {
  auto ui = ui::Image::imageWithCGImage(image, scale_, orientation_);
  if (!ui) return nullptr;
  ZQ_setIsDecodedForDisplay(ui, decoded);
  frame->image = ui;
  return frame;
}

ZQImageFrameRef ZQImageDecoder::frameAtIndex(std::size_t index, bool decodeForDisplay, io::DecodeMeter* meter) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto all = frames();
  if (index >= all.size()) return nullptr;
  // The table entry is copied, so fields changed on the result never reach the table.
  auto frame = std::static_pointer_cast<ZQImageDecoderFrame>(all[index]->copy());
  // ICO frames are never extended to a canvas.
  const bool extendToCanvas = decodeForDisplay && type_ != ZQImageTypeICO;

  if (!needBlend_) {
    bool decoded = false;
    cg::ImageRef image = newUnblendedImageAtIndex(index, extendToCanvas, &decoded, meter);
    if (!image) return nullptr;
    // decodeForDisplay asks for a decoded bitmap even when no canvas was drawn.
    if (decodeForDisplay && !decoded) {
      if (cg::ImageRef copy = ZQCopyDecodedCGImage(image, true)) {
        image = copy;
        decoded = true;
      }
    }
    return finishFrame(frame, image, decoded);
  }

  // Created lazily at canvas size; if creation fails, nullptr is returned and the next call tries
  // again.
  if (!blendCanvas_) {
    blendCanvas_ = cg::Context::createBitmap(nullptr, width_, height_, 8, 0, ZQDeviceRGBSpace(),
                                             cg::kBitmapPremultipliedFirstHost);
    blendFrameIndex_ = kNotFound;
    if (!blendCanvas_) return nullptr;
  }
  const cg::Rect full(0, 0, double(width_), double(height_));
  cg::ImageRef image;
  // When the previous call composed index - 1, the canvas already holds the state before this
  // frame.
  if (blendFrameIndex_ != kNotFound && blendFrameIndex_ + 1 == index) {
    image = newBlendedImageForFrame(*frame, meter);
  } else {
    blendFrameIndex_ = kNotFound;
    blendCanvas_->clearRect(full);
    // A frame that is its own blend base needs no earlier frame, but its disposal still has to
    // leave the canvas right for index + 1.
    if (frame->blendFromIndex == index) {
      drawFrame(*frame, meter);
      image = blendCanvas_->makeImage();
      if (frame->dispose == ZQImageDisposeBackground) {
        blendCanvas_->clearRect(frameRect(*frame));
      } else if (frame->dispose == ZQImageDisposePrevious) {
        // Leave the canvas as it was before this frame, for the frames that follow in order.
        blendCanvas_->clearRect(full);
        for (std::size_t i = frame->startBefore; i < index; ++i) applyFrame(*all[i], meter);
      }
    } else {
      // Rebuilds the state before this frame: index 3 with blendFromIndex 1 replays frames 1 and
      // 2, then composes 3.
      for (std::size_t i = frame->blendFromIndex; i < index; ++i) applyFrame(*all[i], meter);
      image = newBlendedImageForFrame(*frame, meter);
    }
  }
  // Remembered even when the image failed, so the next call in order takes the fast path.
  blendFrameIndex_ = index;
  if (!image) return nullptr;
  auto result = finishFrame(frame, image, true);
  // The composed image covers the whole canvas, so the frame is described as a full-size frame
  // that needs no further compositing.
  if (result && extendToCanvas) {
    result->width = width_;
    result->height = height_;
    result->offsetX = result->offsetY = 0;
    result->dispose = ZQImageDisposeNone;
    result->blend = ZQImageBlendNone;
  }
  return result;
}

// Reads the table under framesLock_ alone; 0 for an index past the end.
double ZQImageDecoder::frameDurationAtIndex(std::size_t index) {
  std::lock_guard<std::mutex> g(framesLock_);
  if (index >= frames_.size()) return 0;
  return frames_[index]->duration;
}

// Empty value without a platform source, which is the case for WebP and for an animated PNG once
// updateSourceAPNG has dropped it.
ns::Value ZQImageDecoder::framePropertiesAtIndex(std::size_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!source_) return ns::Value();
  return source_->copyPropertiesAtIndex(index);
}

ns::Value ZQImageDecoder::imageProperties() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!source_) return ns::Value();
  return ns::Value(source_->copyProperties());
}
