// ZQImageDecoder turns encoded image data, whole or arriving piece by piece, into frames: still and
// animated GIF, JPEG, TIFF, BMP, ICO, ICNS and PNG through the platform's image sources, and
// animated PNG through our own chunk parser and a compositing canvas.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "image/codec/ZQImageCoder.h"
#include "image/codec/ZQPNGInfo.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

enum ZQImageDisposeMethod : unsigned {
  ZQImageDisposeNone = 0,        // the canvas stays as the frame left it
  ZQImageDisposeBackground = 1,  // the frame's rectangle is cleared before the next frame
  ZQImageDisposePrevious = 2,    // the canvas goes back to how it was before the frame
};

enum ZQImageBlendOperation : unsigned {
  ZQImageBlendNone = 0,  // the frame replaces its rectangle
  ZQImageBlendOver = 1,  // the frame is drawn over it
};

// The orientation an EXIF orientation value (1..8) stands for; Up for anything else.
ui::ImageOrientation ZQImageOrientationFromEXIF(int value);

class ZQImageFrame;
using ZQImageFrameRef = std::shared_ptr<ZQImageFrame>;

// One frame of an image: its place on the canvas (offsetY counted from the bottom edge), how long
// it shows, how it is drawn and disposed of, and its image.
class ZQImageFrame : public objc::Object {
 public:
  std::size_t index = 0;
  std::size_t width = 0, height = 0;
  std::size_t offsetX = 0, offsetY = 0;
  double duration = 0;
  ZQImageDisposeMethod dispose = ZQImageDisposeNone;
  ZQImageBlendOperation blend = ZQImageBlendNone;
  ui::ImageRef image;

  static ZQImageFrameRef frameWithImage(ui::ImageRef image);
  // A new frame of the same class with every field copied.
  virtual ZQImageFrameRef copy() const;
  std::string className() const override { return "ZQImageFrame"; }
};

// The decoder's own frame record: what compositing needs besides the public fields.
class ZQImageDecoderFrame : public ZQImageFrame {
 public:
  bool hasAlpha = false;
  bool isFullSize = false;      // covers the whole canvas
  std::size_t blendFromIndex = 0;  // the earliest frame the canvas must be rebuilt from
  std::size_t startBefore = 0;     // where a rebuild of the canvas as it was before this frame starts
  ZQImageFrameRef copy() const override;
  std::string className() const override { return "_ZQImageDecoderFrame"; }
};
using ZQImageDecoderFrameRef = std::shared_ptr<ZQImageDecoderFrame>;

class ZQImageDecoder;
using ZQImageDecoderRef = std::shared_ptr<ZQImageDecoder>;

class ZQImageDecoder : public objc::Object {
 public:
  // Each call that reads the data takes the meter of the decode it serves (nullptr: the call is
  // metered on its own).
  // A decoder of complete data, or nullptr when the data has no frames.
  static ZQImageDecoderRef decoderWithData(cg::DataRef data, double scale, io::DecodeMeter* meter = nullptr);
  ZQImageDecoder();  // the main screen's scale
  explicit ZQImageDecoder(double scale);
  ~ZQImageDecoder() override;

  // Takes the whole data so far; `final` when complete. False when already finalised, when the
  // data shrank, or when its type changed.
  bool updateData(cg::DataRef data, bool final, io::DecodeMeter* meter = nullptr);
  // A copy of frame `index` with its image, or nullptr.
  ZQImageFrameRef frameAtIndex(std::size_t index, bool decodeForDisplay, io::DecodeMeter* meter = nullptr);
  double frameDurationAtIndex(std::size_t index);
  // The properties of one frame or of the container; nil without an image source.
  ns::Value framePropertiesAtIndex(std::size_t index);
  ns::Value imageProperties();

  cg::DataRef data() const;
  ZQImageType type() const { return type_.load(); }
  double scale() const { return scale_; }
  std::size_t frameCount() const { return frameCount_.load(); }
  std::size_t loopCount() const { return loopCount_.load(); }
  std::size_t width() const { return width_.load(); }
  std::size_t height() const { return height_.load(); }
  bool isFinalized() const { return finalized_.load(); }
  // What an animated image keeps of this decoder while it plays: the whole data (frames are
  // decoded from it as they are shown), the table of frames, and the canvases frames are
  // composed on.
  std::uint64_t keptBytes();

  std::string className() const override { return "ZQImageDecoder"; }

 private:
  void updateSource(io::DecodeMeter* meter);
  void updateSourceImageIO(io::DecodeMeter* meter);
  void updateSourceAPNG(io::DecodeMeter* meter);
  void updateSourceWebP();
  cg::ImageRef newUnblendedImageAtIndex(std::size_t index, bool extendToCanvas, bool* decoded, io::DecodeMeter* meter);
  cg::ImageRef newBlendedImageForFrame(const ZQImageDecoderFrame& frame, io::DecodeMeter* meter);
  void drawFrame(const ZQImageDecoderFrame& frame, io::DecodeMeter* meter);
  void applyFrame(const ZQImageDecoderFrame& frame, io::DecodeMeter* meter);
  cg::Rect frameRect(const ZQImageDecoderFrame& frame) const;
  void setFrames(std::vector<ZQImageDecoderFrameRef> frames);
  // Charges `frames` records of the table being built and says whether to go on; false (the
  // table then left empty) once the charge is refused or the decode no longer wanted.
  static bool tableGoesOn(io::DecodeCharge& charge, std::size_t frames, io::DecodeMeter* meter);
  std::vector<ZQImageDecoderFrameRef> frames();
  ZQImageFrameRef finishFrame(ZQImageDecoderFrameRef frame, const cg::ImageRef& image, bool decoded);

  std::recursive_mutex lock_;
  std::mutex framesLock_;
  mutable std::mutex dataLock_;
  std::vector<ZQImageDecoderFrameRef> frames_;

  cg::DataRef data_;
  std::atomic<ZQImageType> type_{ZQImageTypeUnknown};
  double scale_ = 1;
  std::atomic<std::size_t> frameCount_{0}, loopCount_{0}, width_{0}, height_{0};
  std::atomic<bool> finalized_{false};

  bool sourceTypeDetected_ = false;
  io::ImageSourceRef source_;
  std::unique_ptr<ZQPNGInfo> apngSource_;
  ui::ImageOrientation orientation_ = ui::ImageOrientation::Up;
  bool needBlend_ = false;
  std::size_t blendFrameIndex_ = kNotFound;
  cg::ContextRef blendCanvas_;

  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
};
