/*
 * Plays animated images in an image view. A display link, paused until playback starts, moves the
 * frame index on by each frame's duration. A one-at-a-time operation queue decodes the next frames
 * into a map that it shares with the main thread under _lock. Every image or highlight change goes
 * through resetAnimated, which empties the buffer and bumps a generation counter so fetch
 * operations queued for a replaced image drop their work. Memory warnings and entering the
 * background shrink the buffer, and arrays of images are played by the base image view.
 */
#include "image/view/ZQAnimatedImageView.h"

#include <algorithm>
#include <limits>

#include "image/codec/UIImageZQImageCoder.h"
#include "platform/core/Uuid.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/MemoryFacts.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/RuntimeSupport.h"

namespace {

// The lowest byte budget for the frame buffer, used whenever the memory figures give less, or
// none.
constexpr std::size_t kMinBufferBytes = 10 * 1024 * 1024;
// The highest number of buffered frames, however large the budget.
constexpr std::size_t kMaxBufferFrames = 512;

// Only an image with at least two frames is played here; a one-frame animated image is shown like
// any other.
std::shared_ptr<ZQAnimatedImage> animatedOf(const ui::ImageRef& image) {
  auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(image);
  if (!animated || animated->animatedImageFrameCount() <= 1) return nullptr;
  return animated;
}

// Runs fn at once on the main thread, otherwise queues it on the main queue, so callers on any
// thread reach the view's main-thread state.
void runOnMain(std::function<void()> fn) {
  if (ns::RunLoop::isMainThread()) {
    fn();
  } else {
    dispatch::async(dispatch::main(), std::move(fn));
  }
}

}  // namespace

// Decodes frames ahead, from `nextIndex` on, into the view's buffer. It works only on what the
// main thread handed it when it was queued (the image, its buffer generation, the size limit):
// the main thread may replace the view's image at any moment meanwhile.
class ZQAnimatedImageView::FetchOperation : public ns::Operation {
 public:
  FetchOperation(std::weak_ptr<ZQAnimatedImageView> view, std::size_t nextIndex,
                 std::shared_ptr<ZQAnimatedImage> image, std::uint64_t generation, std::size_t maxBufferSize)
      : view_(std::move(view)),
        nextIndex_(nextIndex),
        image_(std::move(image)),
        generation_(generation),
        maxBufferSize_(maxBufferSize) {}

  void main() override {
    auto view = view_.lock();
    if (!view || isCancelled()) return;
    std::size_t wanted = 0;
    {
      // The buffer's counters belong to the image they were counted for: an operation of a
      // replaced image leaves them to the new one.
      std::lock_guard guard(view->_lock);
      // A generation bumped since this operation was queued means the image was replaced; the
      // operation then leaves the shared state alone.
      if (view->_generation != generation_) return;
      // Each operation raises the counter by one, so the buffer target ramps up one frame per
      // fetch, starting from 1 after a reset.
      long count = ++view->_incrBufferCount;
      // The counter reaches 0 only by climbing back from the negative value a memory warning sets,
      // and the cap is then recomputed from the current memory figures.
      if (count == 0) view->_maxBufferCount = bufferCountFor(image_, maxBufferSize_);
      std::size_t max = view->_maxBufferCount.load();
      wanted = count > 0 ? std::min(static_cast<std::size_t>(count), max) : 0;
      // For example, a cap of 20 and a count of 25 give wanted 20, and the counter is pulled back
      // to 20 so it stays at the cap.
      if (count > 0 && static_cast<std::size_t>(count) > max) view->_incrBufferCount = static_cast<long>(max);
    }
    const std::size_t total = image_->animatedImageFrameCount();
    std::size_t index = nextIndex_;
    // At least one frame is tried even while the counter is negative, and indexes wrap to 0. With
    // 10 frames, a start of 8 and wanted 4, it visits 8, 9, 0, 1.
    for (std::size_t visited = 0; visited < std::max<std::size_t>(wanted, 1); ++visited, ++index) {
      if (index >= total) index = 0;
      if (isCancelled() || view_.expired()) break;
      {
        std::lock_guard guard(view->_lock);
        if (view->_generation != generation_) break;
        // A frame already buffered is skipped, but it still uses up one of the wanted visits.
        if (view->_buffer.count(index) != 0) continue;
      }
      // Decoding happens outside the lock because it is the slow part, and the main thread takes
      // the lock on every step.
      ui::ImageRef frame = ZQ_imageByDecoded(image_->animatedImageFrameAtIndex(index));
      if (isCancelled()) break;
      std::lock_guard guard(view->_lock);
      // The image was replaced while this frame was made: it belongs to no buffer any more.
      if (view->_generation != generation_) break;
      view->_buffer[index] = frame;
    }
  }

 private:
  std::weak_ptr<ZQAnimatedImageView> view_;
  std::size_t nextIndex_;
  std::shared_ptr<ZQAnimatedImage> image_;
  std::uint64_t generation_;
  std::size_t maxBufferSize_;
};

ZQAnimatedImageView::ZQAnimatedImageView(const cg::Rect& frame) : ui::ImageView(frame) {}

ZQAnimatedImageViewRef ZQAnimatedImageView::initWithImage(const ui::ImageRef& image) {
  cg::Size size = image ? image->size() : cg::Size{0, 0};
  auto view = std::make_shared<ZQAnimatedImageView>(cg::Rect(0, 0, size.width, size.height));
  view->setImage(image);
  return view;
}

ZQAnimatedImageViewRef ZQAnimatedImageView::initWithImage(const ui::ImageRef& image,
                                                          const ui::ImageRef& highlightedImage) {
  // The highlighted image sizes the view only when there is no normal image.
  const ui::ImageRef& sizing = image ? image : highlightedImage;
  cg::Size size = sizing ? sizing->size() : cg::Size{0, 0};
  auto view = std::make_shared<ZQAnimatedImageView>(cg::Rect(0, 0, size.width, size.height));
  view->setImage(image);
  view->setHighlightedImage(highlightedImage);
  return view;
}

// Pending fetches are cancelled and both observers removed, and the link is invalidated so it
// makes no further callbacks.
ZQAnimatedImageView::~ZQAnimatedImageView() {
  if (_requestQueue) _requestQueue->cancelAllOperations();
  auto& center = ns::NotificationCenter::defaultCenter();
  if (_memoryWarningObserver) center.removeObserver(_memoryWarningObserver.get());
  if (_backgroundObserver) center.removeObserver(_backgroundObserver.get());
  if (_link) _link->invalidate();
}

void ZQAnimatedImageView::setCurrentAnimatedImageIndexObserver(std::function<void(std::size_t)> observer) {
  _indexObserver = std::move(observer);
}

void ZQAnimatedImageView::setIndex(std::size_t index) {
  // The observer runs only when the index actually changes.
  if (_curIndex.exchange(index) != index && _indexObserver) _indexObserver(index);
}

std::size_t ZQAnimatedImageView::bufferedFrameCount() {
  std::lock_guard guard(_lock);
  return _buffer.size();
}

ZQAnimatedImageView::ImageKind ZQAnimatedImageView::currentImageType() const {
  if (isHighlighted()) {
    if (!highlightedAnimationImages().empty()) return ImageKind::HighlightedAnimationImages;
    if (highlightedImage()) return ImageKind::HighlightedImage;
  }
  if (!animationImages().empty()) return ImageKind::AnimationImages;
  if (image()) return ImageKind::Image;
  return ImageKind::None;
}

ui::ImageRef ZQAnimatedImageView::imageForKind(ImageKind kind) const {
  switch (kind) {
    case ImageKind::Image: return image();
    case ImageKind::HighlightedImage: return highlightedImage();
    // An array of images is played by the plain image view's own animation, whatever its
    // elements are: it is not an animated image of its own.
    case ImageKind::AnimationImages:
    case ImageKind::HighlightedAnimationImages:
    case ImageKind::None: break;
  }
  return nullptr;
}

// Every image setter comes through here. Playback stops and, once the link exists, the buffer and
// counters are reset before the base setter runs, so no frame of the old image is shown with the
// new one. imageChanged then takes up whatever is now current.
void ZQAnimatedImageView::setImageOfKind(ImageKind, const std::function<void()>& superSetter) {
  stopAnimating();
  if (_link) resetAnimated();
  _curFrame = nullptr;
  superSetter();
  imageChanged();
}

void ZQAnimatedImageView::setImage(const ui::ImageRef& image) {
  // Setting the same image again does nothing, so playback keeps its position.
  if (this->image() == image) return;
  setImageOfKind(ImageKind::Image, [&] { ui::ImageView::setImage(image); });
}

void ZQAnimatedImageView::setHighlightedImage(const ui::ImageRef& image) {
  if (highlightedImage() == image) return;
  setImageOfKind(ImageKind::HighlightedImage, [&] { ui::ImageView::setHighlightedImage(image); });
}

void ZQAnimatedImageView::setAnimationImages(std::vector<ui::ImageRef> images) {
  if (animationImages() == images) return;
  setImageOfKind(ImageKind::AnimationImages, [&] { ui::ImageView::setAnimationImages(images); });
}

void ZQAnimatedImageView::setHighlightedAnimationImages(std::vector<ui::ImageRef> images) {
  if (highlightedAnimationImages() == images) return;
  setImageOfKind(ImageKind::HighlightedAnimationImages, [&] { ui::ImageView::setHighlightedAnimationImages(images); });
}

// Changing the highlight can switch which image is current, so the animation state is reset and
// worked out again.
void ZQAnimatedImageView::setHighlighted(bool highlighted) {
  ui::ImageView::setHighlighted(highlighted);
  if (_link) resetAnimated();
  imageChanged();
}

void ZQAnimatedImageView::resetAnimated() {
  // The link, queue and observers are created on first use and kept for the view's lifetime.
  if (!_link) {
    _requestQueue = std::make_shared<ns::OperationQueue>();
    // One operation at a time means at most one fetch writes the buffer.
    _requestQueue->setMaxConcurrentOperationCount(1);
    std::weak_ptr<ZQAnimatedImageView> weak = sharedFromThis<ZQAnimatedImageView>();
    // The link holds the view only weakly.
    _link = ca::DisplayLink::displayLinkWithCallback([weak](ca::DisplayLink& link) {
      if (auto view = weak.lock()) view->step(link);
    });
    // The link is added to the main run loop only when a mode is set; setRunloopMode moves it
    // later.
    if (!_runloopMode.empty()) _link->addToRunLoop(ns::RunLoop::main(), _runloopMode);
    _link->setPaused(true);
    auto& center = ns::NotificationCenter::defaultCenter();
    _memoryWarningObserver = center.addObserverForName(ui::UIApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                       nullptr, [weak](const ns::Notification&) {
                                                         if (auto view = weak.lock()) view->didReceiveMemoryWarning();
                                                       });
    _backgroundObserver = center.addObserverForName(ui::UIApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                                                    [weak](const ns::Notification&) {
                                                      if (auto view = weak.lock()) view->didEnterBackground();
                                                    });
  }
  // Operations already running see the generation bumped below and drop their frame.
  _requestQueue->cancelAllOperations();
  std::map<std::size_t, ui::ImageRef> old;
  {
    std::lock_guard guard(_lock);
    old.swap(_buffer);
    // The map is swapped out and the generation bumped under one lock, so no fetch can write a
    // frame of the old image into the emptied buffer.
    ++_generation;
    _incrBufferCount = 0;
  }
  // Decoded frames are let go off the main thread.
  if (!old.empty()) {
    auto holder = std::make_shared<std::map<std::size_t, ui::ImageRef>>(std::move(old));
    // The old frames are released on a background queue.
    dispatch::async(dispatch::global(dispatch::Priority::Background), [holder]() mutable { holder.reset(); });
  }
  _link->setPaused(true);
  _time = 0;
  if (_curIndex != 0) setIndex(0);
  _curAnimatedImage = nullptr;
  _curAnimatedUIImage = nullptr;
  _curFrame = nullptr;
  _curLoop = 0;
  _totalLoop = 0;
  // A count of 1 keeps the modulo arithmetic on it defined while nothing is playing.
  _totalFrameCount = 1;
  _loopEnd = false;
  _bufferMiss = false;
}

void ZQAnimatedImageView::imageChanged() {
  ui::ImageRef newImage = imageForKind(currentImageType());
  auto animated = animatedOf(newImage);
  // An image that reports a rect per frame is shown by cropping the layer to that frame's rect,
  // not by swapping bitmaps.
  if (animated && animated->respondsToAnimatedImageContentsRect()) {
    _curImageHasContentsRect = true;
    setContentsRect(animated->animatedImageContentsRectAtIndex(0), newImage);
  } else {
    // The crop is undone only if the previous image set one, and with implicit actions off so it
    // does not animate back.
    if (_curImageHasContentsRect && layer()->contentsRect() != cg::Rect(0, 0, 1, 1)) {
      ca::Transaction::begin();
      ca::Transaction::setDisableActions(true);
      layer()->setContentsRect(cg::Rect(0, 0, 1, 1));
      ca::Transaction::commit();
    }
    _curImageHasContentsRect = false;
  }
  if (animated) {
    // The reset clears the current-image fields, so it must run before they are set. The image
    // itself serves as the first frame shown.
    resetAnimated();
    _curAnimatedImage = animated;
    _curAnimatedUIImage = newImage;
    _curFrame = newImage;
    _totalLoop = animated->animatedImageLoopCount();
    _totalFrameCount = animated->animatedImageFrameCount();
    // The buffer cap is computed for this image's frame size at the moment it is adopted.
    calcMaxBufferCount();
    displayLayer();
  } else {
    // A still image is drawn by the base view, so any layer contents left from an animation are
    // cleared.
    layer()->setContents(nullptr);
    setNeedsDisplay();
  }
  didMoved();
}

// Converts a rect in image points to the layer's unit space. For example, an image of 200×100 with
// rect (100,0,100,100) gives (0.5,0,0.5,1). The result is clipped to the unit square. A null or
// empty result, or an image at most 0.01 points wide or tall, shows the whole image.
void ZQAnimatedImageView::setContentsRect(const cg::Rect& rect, const ui::ImageRef& image) {
  cg::Rect unit(0, 0, 1, 1);
  cg::Rect layerRect = unit;
  if (image) {
    cg::Size size = image->size();
    if (size.width > 0.01 && size.height > 0.01) {
      cg::Rect scaled(rect.origin.x / size.width, rect.origin.y / size.height, rect.size.width / size.width,
                      rect.size.height / size.height);
      scaled = scaled.intersection(unit);
      if (!scaled.isNull() && !scaled.isEmpty()) layerRect = scaled;
    }
  }
  ca::Transaction::begin();
  ca::Transaction::setDisableActions(true);
  layer()->setContentsRect(layerRect);
  ca::Transaction::commit();
}

void ZQAnimatedImageView::calcMaxBufferCount() { _maxBufferCount = bufferCountFor(_curAnimatedImage, _maxBufferSize); }

// The budget is the smaller of 20% of physical memory and 60% of free memory, raised to
// kMinBufferBytes and lowered to maxBufferSize when that is positive. It is divided by the bytes
// per frame and clamped to 1 to 512 frames. For example, 4,000,000-byte frames on the 10 MiB floor
// give 10,485,760 / 4,000,000 = 2 frames.
std::size_t ZQAnimatedImageView::bufferCountFor(const std::shared_ptr<ZQAnimatedImage>& image,
                                                std::size_t maxBufferSize) {
  std::size_t bytes = image ? image->animatedImageBytesPerFrame() : 0;
  // An unknown frame size counts as 1 KiB.
  if (bytes == 0) bytes = 1024;
  double total = static_cast<double>(sys::physicalMemory()) * 0.2;
  std::optional<std::uint64_t> freeBytes = sys::freeMemory();
  // Without a free-memory reading the limit goes negative and so lands on the floor below.
  double free = freeBytes ? static_cast<double>(*freeBytes) * 0.6 : -0.6;
  double limit = std::min(total, free);
  if (limit <= static_cast<double>(kMinBufferBytes)) limit = static_cast<double>(kMinBufferBytes);
  if (maxBufferSize > 0 && static_cast<double>(maxBufferSize) < limit) limit = static_cast<double>(maxBufferSize);
  double count = limit / static_cast<double>(bytes);
  std::size_t frames = count >= static_cast<double>(kMaxBufferFrames) ? kMaxBufferFrames
                                                                       : static_cast<std::size_t>(count);
  return std::clamp<std::size_t>(frames, 1, kMaxBufferFrames);
}

void ZQAnimatedImageView::didMoved() {
  // With autoplay on, the view plays only while it has both a superview and a window.
  if (!_autoPlayAnimatedImage) return;
  if (superview() && window()) {
    startAnimating();
  } else {
    stopAnimating();
  }
}

void ZQAnimatedImageView::didMoveToWindow() {
  ui::ImageView::didMoveToWindow();
  didMoved();
}

void ZQAnimatedImageView::didMoveToSuperview() {
  ui::ImageView::didMoveToSuperview();
  didMoved();
}

void ZQAnimatedImageView::startAnimating() {
  ImageKind kind = currentImageType();
  // Image arrays are handed to the base view's own animation.
  if (kind == ImageKind::AnimationImages || kind == ImageKind::HighlightedAnimationImages) {
    const auto& images = kind == ImageKind::AnimationImages ? animationImages() : highlightedAnimationImages();
    if (!images.empty()) {
      ui::ImageView::startAnimating();
      _currentIsPlayingAnimation = true;
    }
    return;
  }
  // Starting playback resets the loop count but keeps the current frame. The link exists only
  // after resetAnimated, which imageChanged calls for each animated image.
  if (_curAnimatedImage && _link && _link->isPaused()) {
    _curLoop = 0;
    _loopEnd = false;
    _link->setPaused(false);
    _currentIsPlayingAnimation = true;
  }
}

void ZQAnimatedImageView::stopAnimating() {
  // Stopping also cancels pending fetches, so nothing keeps decoding while playback is paused.
  ui::ImageView::stopAnimating();
  if (_requestQueue) _requestQueue->cancelAllOperations();
  if (_link) _link->setPaused(true);
  _currentIsPlayingAnimation = false;
}

void ZQAnimatedImageView::step(ca::DisplayLink& link) {
  auto image = _curAnimatedImage;
  if (!image) return;
  if (_loopEnd) {
    stopAnimating();
    return;
  }
  const std::size_t total = _totalFrameCount;
  std::size_t nextIndex = (_curIndex + 1) % total;
  bool bufferIsFull = false;
  // After a buffer miss the clock does not advance. Each tick retries the same next frame until a
  // fetch delivers it, instead of skipping ahead.
  if (!_bufferMiss) {
    _time += link.duration();
    double delay = image->animatedImageDurationAtIndex(_curIndex);
    if (_time < delay) return;
    // Time left over carries into the next frame.
    _time -= delay;
    // Wrapping to frame 0 completes one loop. With a loop count of 3, the third wrap sets _loopEnd
    // and the last frame stays on screen.
    if (nextIndex == 0) {
      ++_curLoop;
      // A loop count of 0 plays for ever.
      if (_curLoop > _totalLoop - 1) {
        _loopEnd = true;
        stopAnimating();
        displayLayer();
        return;
      }
    }
    delay = image->animatedImageDurationAtIndex(nextIndex);
    // The carried time is capped at one frame's delay, so after a long stall only one frame is
    // hurried through rather than many.
    if (_time > delay) _time = delay;
  }
  {
    std::unique_lock guard(_lock);
    auto found = _buffer.find(nextIndex);
    if (found != _buffer.end()) {
      ui::ImageRef frame = found->second;
      // While the counter is below the frame count, each frame is used up as it is shown. Once the
      // counter covers every frame (say 10 frames under a cap of 512), frames stay and later loops
      // need no decoding.
      if (static_cast<std::size_t>(_incrBufferCount.load()) < total) _buffer.erase(found);
      // The lock is released so the index observer runs without it held.
      guard.unlock();
      setIndex(nextIndex);
      guard.lock();
      if (frame) _curFrame = frame;
      if (_curImageHasContentsRect) {
        _curContentsRect = image->animatedImageContentsRectAtIndex(_curIndex);
        setContentsRect(_curContentsRect, _curAnimatedUIImage);
      }
      // nextIndex now names the frame after the one just shown, and the fetch below starts there.
      nextIndex = (_curIndex + 1) % total;
      _bufferMiss = false;
      bufferIsFull = _buffer.size() >= total;
    } else {
      // The current frame stays up and the miss is flagged.
      _bufferMiss = true;
    }
  }
  if (!_bufferMiss) displayLayer();
  // A fetch is queued only when none is pending and the buffer does not yet hold every frame. It
  // carries the image and generation of the moment, so it can tell if they are replaced.
  if (!bufferIsFull && _requestQueue->operationCount() == 0) {
    std::uint64_t generation;
    {
      std::lock_guard guard(_lock);
      generation = _generation;
    }
    _requestQueue->addOperation(std::make_shared<FetchOperation>(sharedFromThis<ZQAnimatedImageView>(), nextIndex,
                                                                 image, generation, _maxBufferSize));
  }
}

void ZQAnimatedImageView::displayLayer() {
  // Only a frame with a bitmap replaces the layer contents; otherwise the previous frame stays.
  if (_curFrame && _curFrame->CGImage()) {
    layer()->setContents(_curFrame->CGImage());
    layer()->setContentsScale(_curFrame->scale());
  }
}

void ZQAnimatedImageView::drawRect(const cg::Rect& rect) {
  // An animated image is shown through the layer's contents.
  if (_curAnimatedImage) return;
  ui::ImageView::drawRect(rect);
}

void ZQAnimatedImageView::keepOnlyNextFrame() {
  // Everything is dropped except the frame step shows next, so playback resumes without a miss.
  const std::size_t next = (_curIndex + 1) % std::max<std::size_t>(_totalFrameCount, 1);
  std::lock_guard guard(_lock);
  for (auto it = _buffer.begin(); it != _buffer.end();) {
    if (it->first == next) {
      ++it;
    } else {
      it = _buffer.erase(it);
    }
  }
}

void ZQAnimatedImageView::didReceiveMemoryWarning() {
  if (!_requestQueue) return;
  _requestQueue->cancelAllOperations();
  std::weak_ptr<ZQAnimatedImageView> weak = sharedFromThis<ZQAnimatedImageView>();
  // The trim is queued behind any running fetch, so it never races a fetch writing the buffer.
  _requestQueue->addOperationWithBlock([weak] {
    auto view = weak.lock();
    if (!view) return;
    // The counter is set to a random value from -60 to -179. The fetches that follow each decode
    // one frame until it climbs back to 0 and the cap is recomputed.
    view->_incrBufferCount = -60 - static_cast<long>(ns::random32() % 120);
    view->keepOnlyNextFrame();
  });
}

void ZQAnimatedImageView::didEnterBackground() {
  // Unlike the memory-warning path, this trim runs at once on the calling thread;
  // keepOnlyNextFrame takes the lock itself.
  if (_requestQueue) _requestQueue->cancelAllOperations();
  keepOnlyNextFrame();
}

void ZQAnimatedImageView::setCurrentAnimatedImageIndex(std::size_t index) {
  auto image = _curAnimatedImage;
  // With no animated image, an out-of-range index or the current index, the call does nothing.
  if (!image || index >= image->animatedImageFrameCount() || index == _curIndex) return;
  std::weak_ptr<ZQAnimatedImageView> weak = sharedFromThis<ZQAnimatedImageView>();
  runOnMain([weak, index] {
    auto view = weak.lock();
    if (!view || !view->_curAnimatedImage) return;
    auto image = view->_curAnimatedImage;
    view->_requestQueue->cancelAllOperations();
    {
      std::lock_guard guard(view->_lock);
      // The buffer was filled ahead of the old position, so all of it goes.
      view->_buffer.clear();
    }
    view->setIndex(index);
    // The target frame is taken straight from the image, without ZQ_imageByDecoded, so it shows
    // even with nothing buffered.
    view->_curFrame = image->animatedImageFrameAtIndex(index);
    if (view->_curImageHasContentsRect) {
      view->_curContentsRect = image->animatedImageContentsRectAtIndex(index);
      view->setContentsRect(view->_curContentsRect, view->_curAnimatedUIImage);
    }
    // Timing restarts on the new frame, and the loop-end and miss flags are cleared.
    view->_time = 0;
    view->_loopEnd = false;
    view->_bufferMiss = false;
    view->displayLayer();
  });
}

void ZQAnimatedImageView::setRunloopMode(const std::string& mode) {
  if (mode == _runloopMode) return;
  // An existing link is moved from the old mode to the new one, and an empty mode leaves it
  // unscheduled. Before the link exists only the name is stored, and resetAnimated uses it.
  if (_link) {
    if (!_runloopMode.empty()) _link->removeFromRunLoop(ns::RunLoop::main(), _runloopMode);
    if (!mode.empty()) _link->addToRunLoop(ns::RunLoop::main(), mode);
  }
  _runloopMode = mode;
}

ZQAnimatedImageViewRef ZQAnimatedImageView::initWithCoder(const ns::Dictionary& coder) {
  auto view = std::make_shared<ZQAnimatedImageView>();
  // The looked-up values are kept: their texts and numbers live inside them.
  const ns::Value mode = coder["runloopMode"];
  // When a value is missing, the defaults are the common run-loop modes and autoplay on.
  view->_runloopMode = mode.str().empty() ? std::string(ns::NSRunLoopCommonModes) : mode.str();
  const ns::Value autoPlay = coder["autoPlayAnimatedImage"];
  view->_autoPlayAnimatedImage = autoPlay.number() ? autoPlay.number()->boolValue() : true;
  // Images are restored through ZQImage's own coder, under the keys encodeWithCoder writes.
  if (auto imageCoder = coder["ZQAnimatedImage"].dictionary()) view->setImage(ZQImage::imageWithCoder(*imageCoder));
  if (auto imageCoder = coder["ZQHighlightedAnimatedImage"].dictionary())
    view->setHighlightedImage(ZQImage::imageWithCoder(*imageCoder));
  return view;
}

void ZQAnimatedImageView::encodeWithCoder(ns::Dictionary& coder) const {
  coder.setObject(ns::Value(_runloopMode), "runloopMode");
  coder.setObject(ns::Value(_autoPlayAnimatedImage), "autoPlayAnimatedImage");
  auto encode = [&coder](const ui::ImageRef& image, const char* key) {
    // Only ZQAnimatedImage images are written; plain images are left out of the coder.
    if (!std::dynamic_pointer_cast<ZQAnimatedImage>(image)) return;
    ns::Dictionary imageCoder;
    image->encodeWithCoder(imageCoder);
    coder.setObject(ns::Value(imageCoder), key);
  };
  encode(image(), "ZQAnimatedImage");
  encode(highlightedImage(), "ZQHighlightedAnimatedImage");
}

// Makes both properties reachable by name through the runtime, with UIImageView named as the
// superclass.
OBJC_REGISTER_NAMED(ZQAnimatedImageView, "ZQAnimatedImageView", "UIImageView") {
  ui::detail::accessor(cls, "autoPlayAnimatedImage", &ZQAnimatedImageView::autoPlayAnimatedImage,
                       &ZQAnimatedImageView::setAutoPlayAnimatedImage);
  ui::detail::accessor(cls, "currentAnimatedImageIndex", &ZQAnimatedImageView::currentAnimatedImageIndex,
                       &ZQAnimatedImageView::setCurrentAnimatedImageIndex);
}
