// Animated images: the ZQAnimatedImage protocol that the animated image view plays, and the three
// images that conform: ZQImage (any data, through the decoder), ZQFrameImage (separate files or
// data blobs) and ZQSpriteSheetImage (rectangles of one sheet). Each shows its first frame as a
// still image anywhere an image goes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/codec/ZQImageDecoder.h"
#include "platform/graphics/UIImage.h"

class ZQAnimatedImage {
 public:
  virtual ~ZQAnimatedImage() = default;
  virtual std::size_t animatedImageFrameCount() = 0;
  virtual std::size_t animatedImageLoopCount() = 0;  // 0 = forever
  virtual std::size_t animatedImageBytesPerFrame() = 0;  // 0 = no estimate
  // May be slow; called on background threads.
  virtual ui::ImageRef animatedImageFrameAtIndex(std::size_t index) = 0;
  virtual double animatedImageDurationAtIndex(std::size_t index) = 0;
  // Optional: the part of the image (points) that frame `index` shows.
  virtual bool respondsToAnimatedImageContentsRect() const { return false; }
  virtual cg::Rect animatedImageContentsRectAtIndex(std::size_t index) { return cg::Rect(); }
};

class ZQImage;
using ZQImageRef = std::shared_ptr<ZQImage>;

class ZQImage : public ui::Image, public ZQAnimatedImage {
 public:
  // Looks the name up in the main bundle with the screen's scale suffixes; not cached.
  static ZQImageRef imageNamed(const std::string& name);
  static ZQImageRef imageWithContentsOfFile(const std::string& path);
  static ZQImageRef imageWithData(const cg::DataRef& data);
  // scale <= 0: the main screen's. The decode, and what an animated image keeps of it, are charged
  // to `meter` (without one, each decoding call is metered on its own).
  static ZQImageRef imageWithData(const cg::DataRef& data, double scale, io::DecodeMeter* meter = nullptr);
  // Keyed decoding: "ZQImageData" with "ZQImageScale", else the plain image coding.
  static ui::ImageRef imageWithCoder(const ns::Dictionary& coder);
  void encodeWithCoder(ns::Dictionary& coder) const override;

  std::size_t animatedImageFrameCount() override;
  std::size_t animatedImageLoopCount() override;
  std::size_t animatedImageBytesPerFrame() override;
  ui::ImageRef animatedImageFrameAtIndex(std::size_t index) override;
  double animatedImageDurationAtIndex(std::size_t index) override;

  ZQImageType animatedImageType() const { return animatedImageType_; }
  std::size_t animatedImageMemorySize() const { return animatedImageMemorySize_; }
  // What this image holds besides its still first frame's bitmap: for an animated image its
  // decoder's data, frame table and canvases, and the frames preloaded; 0 for a still image.
  std::uint64_t animatedImageHeldBytes();
  // The decoder's data; nullptr for a still image.
  cg::DataRef animatedImageData() const;
  bool preloadAllAnimatedImageFrames() const { return preloadAll_; }
  void setPreloadAllAnimatedImageFrames(bool preload);

  ui::ImageRef makeEmptyOfSameClass() const override { return std::make_shared<ZQImage>(); }
  std::string className() const override { return "ZQImage"; }

  // The scale found in a file name ("name@2x" -> 2), 1 when none.
  static double scaleFromPath(const std::string& path);
  // The order in which imageNamed tries scale suffixes on a screen of `screenScale`.
  static std::vector<double> preferredScales(double screenScale);

 private:
  bool initWithData(const cg::DataRef& data, double scale, io::DecodeMeter* meter);

  ZQImageDecoderRef decoder_;
  std::mutex preloadedLock_;
  std::vector<ui::ImageRef> preloadedFrames_;  // null entries for frames that could not be made
  bool hasPreloaded_ = false;
  std::size_t bytesPerFrame_ = 0;
  std::uint64_t keptBytes_ = 0;
  ZQImageType animatedImageType_ = ZQImageTypeUnknown;
  std::size_t animatedImageMemorySize_ = 0;
  std::atomic<bool> preloadAll_{false};
};

class ZQFrameImage;
using ZQFrameImageRef = std::shared_ptr<ZQFrameImage>;

class ZQFrameImage : public ui::Image, public ZQAnimatedImage {
 public:
  static ZQFrameImageRef initWithImagePaths(const std::vector<std::string>& paths, double oneFrameDuration,
                                            std::size_t loopCount);
  static ZQFrameImageRef initWithImagePaths(const std::vector<std::string>& paths,
                                            const std::vector<double>& frameDurations, std::size_t loopCount);
  static ZQFrameImageRef initWithImageDataArray(const std::vector<cg::DataRef>& dataArray, double oneFrameDuration,
                                                std::size_t loopCount);
  static ZQFrameImageRef initWithImageDataArray(const std::vector<cg::DataRef>& dataArray,
                                                const std::vector<double>& frameDurations, std::size_t loopCount);

  std::size_t animatedImageFrameCount() override;
  std::size_t animatedImageLoopCount() override { return loopCount_; }
  std::size_t animatedImageBytesPerFrame() override { return oneFrameBytes_; }
  ui::ImageRef animatedImageFrameAtIndex(std::size_t index) override;
  double animatedImageDurationAtIndex(std::size_t index) override;

  ui::ImageRef makeEmptyOfSameClass() const override { return std::make_shared<ZQFrameImage>(); }
  std::string className() const override { return "ZQFrameImage"; }

 private:
  std::vector<std::string> imagePaths_;
  std::vector<cg::DataRef> imageDatas_;
  std::vector<double> frameDurations_;
  std::size_t loopCount_ = 0;
  std::size_t oneFrameBytes_ = 0;
};

class ZQSpriteSheetImage;
using ZQSpriteSheetImageRef = std::shared_ptr<ZQSpriteSheetImage>;

class ZQSpriteSheetImage : public ui::Image, public ZQAnimatedImage {
 public:
  // nullptr unless the image has a bitmap and there are as many rectangles (points) as durations,
  // at least one.
  static ZQSpriteSheetImageRef initWithSpriteSheetImage(const ui::ImageRef& image,
                                                        const std::vector<cg::Rect>& contentRects,
                                                        const std::vector<double>& frameDurations,
                                                        std::size_t loopCount);
  const std::vector<cg::Rect>& contentRects() const { return contentRects_; }
  const std::vector<double>& frameDurations() const { return frameDurations_; }
  std::size_t loopCount() const { return loopCount_; }
  // Rectangle `index` in unit coordinates of the image, for a layer's contents rectangle.
  cg::Rect contentsRectForCALayerAtIndex(std::size_t index) const;

  std::size_t animatedImageFrameCount() override { return contentRects_.size(); }
  std::size_t animatedImageLoopCount() override { return loopCount_; }
  std::size_t animatedImageBytesPerFrame() override { return 0; }
  ui::ImageRef animatedImageFrameAtIndex(std::size_t index) override;
  double animatedImageDurationAtIndex(std::size_t index) override;
  bool respondsToAnimatedImageContentsRect() const override { return true; }
  cg::Rect animatedImageContentsRectAtIndex(std::size_t index) override;

  ui::ImageRef makeEmptyOfSameClass() const override { return std::make_shared<ZQSpriteSheetImage>(); }
  std::string className() const override { return "ZQSpriteSheetImage"; }

 private:
  std::vector<cg::Rect> contentRects_;
  std::vector<double> frameDurations_;
  std::size_t loopCount_ = 0;
};
