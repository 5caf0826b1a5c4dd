// Each image slot of a view (an image view's image or highlighted image, a layer's contents, one
// control state of a button's image or background) owns one setter: it holds the slot's running
// operation, its URL and a sentinel number. Every new request of the slot makes the older ones
// stale, and a stale result is never shown, however late it arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "image/web/ZQWebImageManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Operation.h"

inline constexpr const char* kZQWebImageFadeAnimationKey = "ZQWebImageFade";

class _ZQWebImageSetter : public objc::Object {
 public:
  _ZQWebImageSetter() = default;
  // Cancels the running operation: its results are stale from now on.
  ~_ZQWebImageSetter() override;

  ns::URLRef imageURL();
  std::int32_t sentinel() const { return _sentinel.load(); }

  // Cancels and drops the operation, keeps the URL and moves the sentinel on; returns the new one.
  std::int32_t cancelWithNewURL(const ns::URLRef& url);
  void cancel() { cancelWithNewURL(nullptr); }

  // On the setter queue: makes the operation for a request that is still current and keeps it;
  // returns the sentinel its results are to be checked against.
  std::int32_t setOperationWithSentinel(std::int32_t sentinel, const ns::URLRef& url, ZQImageLoadOptions options,
                                        const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion,
                                        cg::Size pixelSize = cg::Size());

  // "com.qordel.webimage.setter": the serial queue where the setters make their operations.
  static dispatch::QueueRef setterQueue();

  std::string className() const override { return "_ZQWebImageSetter"; }

 private:
  std::int32_t increment() {
    // Wraps, as a 32-bit counter does.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(_sentinel.fetch_add(1, std::memory_order_acq_rel)) + 1u);
  }

  std::mutex _lock;
  ns::URLRef _imageURL;
  std::shared_ptr<ns::Operation> _operation;
  std::atomic<std::int32_t> _sentinel{0};
};
using ZQWebImageSetterRef = std::shared_ptr<_ZQWebImageSetter>;

// A button's setters by single control state.
class _ZQWebImageSetterDicForButton : public objc::Object {
 public:
  ZQWebImageSetterRef setterForState(unsigned long state);
  ZQWebImageSetterRef lazySetterForState(unsigned long state);
  std::string className() const override { return "_ZQWebImageSetterDicForButton"; }

 private:
  dispatch::Semaphore _lock{1};
  std::map<unsigned long, ZQWebImageSetterRef> _dic;
};
