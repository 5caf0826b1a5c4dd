// The one flow every URL setter runs (image views, buttons, layers, annotation views): cancel the
// slot's older request, answer from the memory cache inside the call or show the placeholder,
// then make the operation on the setter queue and show its results on the main thread unless a
// newer request of the slot made them stale. Targets differ only in what they write and where a
// fade goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "image/web/ZQWebImageManager.h"
#include "image/web/ZQWebImageSetter.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Layer.h"

// A URL argument: a URL, or a text converted with the platform's URL-from-string (an unparsable
// text gives none).
class ZQWebImageURL {
 public:
  ZQWebImageURL() = default;
  ZQWebImageURL(std::nullptr_t) {}
  ZQWebImageURL(ns::URLRef url) : url_(std::move(url)) {}
  ZQWebImageURL(const std::string& text) : url_(ns::URL::URLWithString(text)) {}
  ZQWebImageURL(const char* text) : url_(text ? ns::URL::URLWithString(text) : nullptr) {}
  const ns::URLRef& url() const { return url_; }

 private:
  ns::URLRef url_;
};

// What one slot writes on the main thread (the form kept while a request runs).
struct ZQWebImageTarget {
  std::weak_ptr<objc::Object> owner;
  std::function<void(const ui::ImageRef& image)> apply;
  // The layer a fade goes on when one applies now (the highlight test), or null: no fade.
  std::function<ca::LayerRef()> fadeLayer;
};

struct ZQWebImageRequest {
  ns::URLRef url{};
  ui::ImageRef placeholder{};
  ZQImageLoadOptions options = 0;
  ZQWebImageManagerRef manager{};  // null: the shared manager
  ZQImageLoadProgress progress{};
  ZQImageLoadTransform transform{};
  ZQImageLoadCompletion completion{};
  // The pixels of the view the picture is for, no larger than which it is decoded (empty: only
  // the shown-pixel cap bounds it).
  cg::Size pixelSize{};
  // The target plays animated pictures (an animated image view). Any other target shows a still
  // first frame, so that is all that is decoded and kept for it.
  bool animates = false;
};

// Points to the main screen's pixels.
cg::Size ZQWebImagePixelSize(cg::Size points);

// The memory cache's image for the request, when the options let the setter look.
ui::ImageRef ZQWebImageMemoryHit(const ZQWebImageRequest& request);
// Main thread, after the placeholder: makes the operation on the setter queue and shows its
// results unless the slot moved on.
void ZQWebImageStartRequest(ZQWebImageTarget target, const ZQWebImageSetterRef& setter, std::int32_t sentinel,
                            ZQWebImageRequest request);
void ZQWebImageRemoveFade(const ca::LayerRef& layer);

// Runs the flow for one slot of `owner` (any thread; waits until the main-thread step has run,
// which runs directly when the caller is on the main thread). `apply(owner, image)` writes the
// slot; `fadeLayer(owner)` is the layer a fade goes on now, or null. Both take the owner itself, so
// an answer from the memory cache is written without any weak reference being made: those are
// only made for a request that goes on.
template <class Owner, class Apply, class FadeLayer>
void ZQWebImageSetImage(const std::shared_ptr<Owner>& owner, const Apply& apply, const FadeLayer& fadeLayer,
                        const ZQWebImageSetterRef& setter, ZQWebImageRequest request) {
  if (!request.manager) request.manager = ZQWebImageManager::sharedManager();
  if (!request.animates) request.options |= ZQImageLoadOptionStaticOnly;
  const std::int32_t sentinel = setter->cancelWithNewURL(request.url);
  const ZQImageLoadOptions options = request.options;
  auto step = [&] {
    if ((options & ZQImageLoadOptionFade) && !(options & ZQImageLoadOptionManualSet))
      ZQWebImageRemoveFade(fadeLayer(*owner));
    if (!request.url) {
      if (!(options & ZQImageLoadOptionKeepCurrentImage)) apply(*owner, request.placeholder);
      return;
    }
    if (ui::ImageRef image = ZQWebImageMemoryHit(request)) {
      if (!(options & ZQImageLoadOptionManualSet)) apply(*owner, image);
      if (request.completion)
        request.completion(image, request.url, ZQImageSourceMemoryAtCall, ZQImageLoadStageFinished, nullptr);
      return;
    }
    if (!(options & ZQImageLoadOptionKeepCurrentImage)) apply(*owner, request.placeholder);
    std::weak_ptr<Owner> weak = owner;
    ZQWebImageTarget target{
        weak,
        [weak, apply](const ui::ImageRef& image) {
          if (auto o = weak.lock()) apply(*o, image);
        },
        [weak, fadeLayer]() -> ca::LayerRef {
          auto o = weak.lock();
          return o ? fadeLayer(*o) : nullptr;
        }};
    ZQWebImageStartRequest(std::move(target), setter, sentinel, std::move(request));
  };
  if (ns::RunLoop::isMainThread()) {
    step();
  } else {
    (void)dispatch::sync(dispatch::main(), step);  // at the exit it does not run: no load starts then
  }
}

// The setter kept on an object under a key (made on first use when `create`).
ZQWebImageSetterRef ZQWebImageSetterOf(const objc::Object& owner, const void* key, bool create);
