// ZQAnimatedImageView plays images that conform to ZQAnimatedImage frame by frame, driven by a
// display link on the main run loop, with frames decoded ahead on a background queue into a
// buffer bounded by the device's memory. Still images and the image view's own animation images
// behave as in a plain image view.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "image/codec/ZQImage.h"
#include "platform/core/Value.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Operation.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ImageView.h"

class ZQAnimatedImageView;
using ZQAnimatedImageViewRef = std::shared_ptr<ZQAnimatedImageView>;

class ZQAnimatedImageView : public ui::ImageView {
 public:
  OBJC_CLASS(ZQAnimatedImageView)
  ZQAnimatedImageView() : ZQAnimatedImageView(cg::Rect()) {}
  explicit ZQAnimatedImageView(const cg::Rect& frame);
  // Sized to the image (or to the highlighted image when there is no image).
  static ZQAnimatedImageViewRef initWithImage(const ui::ImageRef& image);
  static ZQAnimatedImageViewRef initWithImage(const ui::ImageRef& image, const ui::ImageRef& highlightedImage);
  ~ZQAnimatedImageView() override;

  // Start and stop with the view's presence in a window; YES at creation.
  bool autoPlayAnimatedImage() const { return _autoPlayAnimatedImage; }
  void setAutoPlayAnimatedImage(bool autoPlay) { _autoPlayAnimatedImage = autoPlay; }
  std::size_t currentAnimatedImageIndex() const { return _curIndex; }
  // Shows that frame at once (ignored for the current index or one past the frame count).
  void setCurrentAnimatedImageIndex(std::size_t index);
  // Called on the main thread whenever currentAnimatedImageIndex changes.
  void setCurrentAnimatedImageIndexObserver(std::function<void(std::size_t index)> observer);
  bool currentIsPlayingAnimation() const { return _currentIsPlayingAnimation; }
  const std::string& runloopMode() const { return _runloopMode; }
  void setRunloopMode(const std::string& mode);
  // Bytes the frame buffer may use; 0 sizes it from the device's memory.
  std::size_t maxBufferSize() const { return _maxBufferSize; }
  void setMaxBufferSize(std::size_t bytes) { _maxBufferSize = bytes; }
  // How many frames the buffer may hold now.
  std::size_t maxBufferCount() const { return _maxBufferCount.load(); }
  // How many frames the next prefetch may add (negative for a while after a memory warning).
  long incrementalBufferCount() const { return _incrBufferCount.load(); }
  std::size_t bufferedFrameCount();
  // The queue that decodes frames ahead (one at a time).
  const std::shared_ptr<ns::OperationQueue>& requestQueue() const { return _requestQueue; }
  bool hasDisplayLink() const { return _link != nullptr; }
  bool isDisplayLinkRunning() const { return _link && !_link->isPaused(); }
  ui::ImageRef currentFrame() const { return _curFrame; }

  void setImage(const ui::ImageRef& image) override;
  void setHighlightedImage(const ui::ImageRef& image) override;
  void setAnimationImages(std::vector<ui::ImageRef> images) override;
  void setHighlightedAnimationImages(std::vector<ui::ImageRef> images) override;
  void setHighlighted(bool highlighted) override;
  void startAnimating() override;
  void stopAnimating() override;
  bool isAnimating() const override { return _currentIsPlayingAnimation; }

  void didMoveToWindow() override;
  void didMoveToSuperview() override;
  void drawRect(const cg::Rect& rect) override;
  // The layer shows the current frame.
  void displayLayer();

  // Keyed coding: "runloopMode", "autoPlayAnimatedImage", "ZQAnimatedImage",
  // "ZQHighlightedAnimatedImage".
  static ZQAnimatedImageViewRef initWithCoder(const ns::Dictionary& coder);
  void encodeWithCoder(ns::Dictionary& coder) const;

  class FetchOperation;

 private:
  friend class FetchOperation;
  enum class ImageKind { None = 0, Image = 1, HighlightedImage = 2, AnimationImages = 3, HighlightedAnimationImages = 4 };

  ImageKind currentImageType() const;
  ui::ImageRef imageForKind(ImageKind kind) const;
  void setImageOfKind(ImageKind kind, const std::function<void()>& superSetter);
  void resetAnimated();
  void imageChanged();
  void calcMaxBufferCount();
  static std::size_t bufferCountFor(const std::shared_ptr<ZQAnimatedImage>& image, std::size_t maxBufferSize);
  void didMoved();
  void step(ca::DisplayLink& link);
  void setContentsRect(const cg::Rect& rect, const ui::ImageRef& image);
  void setIndex(std::size_t index);
  void didReceiveMemoryWarning();
  void didEnterBackground();
  // Drops every buffered frame except the next one (under _lock).
  void keepOnlyNextFrame();

  bool _autoPlayAnimatedImage = true;
  bool _currentIsPlayingAnimation = false;
  std::string _runloopMode = ns::NSRunLoopCommonModes;
  std::size_t _maxBufferSize = 0;
  std::function<void(std::size_t)> _indexObserver;

  std::shared_ptr<ZQAnimatedImage> _curAnimatedImage;
  ui::ImageRef _curAnimatedUIImage;
  std::mutex _lock;
  std::shared_ptr<ns::OperationQueue> _requestQueue;
  std::shared_ptr<ca::DisplayLink> _link;
  double _time = 0;
  ui::ImageRef _curFrame;
  std::atomic<std::size_t> _curIndex{0};
  std::atomic<std::size_t> _totalFrameCount{1};
  bool _loopEnd = false;
  std::size_t _curLoop = 0;
  std::size_t _totalLoop = 0;
  // Frame index -> frame; a null frame stands for one that could not be made.
  std::map<std::size_t, ui::ImageRef> _buffer;
  // Counts the buffers: a reset starts a new one, and frames made for an older one are dropped.
  std::uint64_t _generation = 0;
  bool _bufferMiss = false;
  std::atomic<std::size_t> _maxBufferCount{0};
  std::atomic<long> _incrBufferCount{0};
  cg::Rect _curContentsRect{0, 0, 1, 1};
  bool _curImageHasContentsRect = false;
  std::shared_ptr<objc::Object> _memoryWarningObserver;
  std::shared_ptr<objc::Object> _backgroundObserver;
};
