/*
 * Holds the non-template steps of the web-image flow: finding a slot's setter on its owner,
 * converting points to pixels, looking in the memory cache, and running a request off the main
 * thread. ZQWebImageStartRequest makes the operation on the setter queue and records the sentinel
 * it returns. It routes each result back through the setter queue to the main thread, where the
 * image is shown only if the owner still lives and the slot's sentinel still matches.
 */
#include "image/web/ZQWebImageFlow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/runtime/AssociatedObjects.h"
#include "platform/ui/Transition.h"

namespace {

void addFade(const ca::LayerRef& layer, ZQImageLoadStage stage) {
  if (!layer) return;
  auto fade = ca::Transition::animation();
  fade->type = ca::kCATransitionFade;
  // A finished image fades in over 0.2 seconds; a partial image from the progress stage fades over
  // 0.4.
  fade->duration = stage == ZQImageLoadStageFinished ? 0.2 : 0.4;
  fade->timingFunction = ca::kCAMediaTimingFunctionEaseInEaseOut;
  layer->addAnimation(fade, kZQWebImageFadeAnimationKey);
}

}  // namespace

ZQWebImageSetterRef ZQWebImageSetterOf(const objc::Object& owner, const void* key, bool create) {
  // Only this library's keys are asked for, and only setters are kept under them: an exact type
  // check stands in for a dynamic cast on this path taken by every setter call.
  ZQWebImageSetterRef setter;
  if (objc::ObjectRef object = objc::getAssociatedObjectRef(owner, key)) {
    const objc::Object& held = *object;
    // An object of any other type under the key counts as absent; with create, it is then replaced
    // by a new setter.
    if (typeid(held) == typeid(_ZQWebImageSetter))
      setter = std::static_pointer_cast<_ZQWebImageSetter>(std::move(object));
  }
  if (!setter && create) {
    setter = std::make_shared<_ZQWebImageSetter>();
    objc::setAssociatedObject(owner, key, ns::Value(setter), objc::AssociationPolicy::Retain);
  }
  return setter;
}

cg::Size ZQWebImagePixelSize(cg::Size points) {
  const double scale = ui::mainScreenScale();
  // Negative sizes clamp to zero and each side rounds up: 100.3 by 50 points at scale 2 gives
  // 200.6 by 100, so 201 by 100 pixels.
  return cg::Size{std::ceil(std::max(points.width, 0.0) * scale), std::ceil(std::max(points.height, 0.0) * scale)};
}

ui::ImageRef ZQWebImageMemoryHit(const ZQWebImageRequest& request) {
  const auto& manager = request.manager;
  // There is no lookup when there is no cache or when URLCache or Reload is set, so those options
  // always go on to the operation.
  if (!manager || !manager->cache || (request.options & (ZQImageLoadOptionURLCache | ZQImageLoadOptionReload)))
    return nullptr;
  if (!request.url) return nullptr;
  const ZQPictureShape shape = ZQImageLoadShape(request.options);
  // Without a filter the key is the URL's own text: read in place rather than copied.
  if (!manager->cacheKeyFilter && request.pixelSize == cg::Size())
    return manager->cache->getMemoryImageForKey(request.url->absoluteString(), shape);
  // With a key filter or a pixel size, the key comes from the manager and is combined with the
  // size; a filter that gives no key means no memory answer.
  auto key = manager->cacheKeyForURL(request.url);
  if (!key) return nullptr;
  return manager->cache->getMemoryImageForKey(ZQWebImageManager::memoryCacheKey(*key, request.pixelSize), shape);
}

void ZQWebImageRemoveFade(const ca::LayerRef& layer) {
  if (layer) layer->removeAnimationForKey(kZQWebImageFadeAnimationKey);
}

void ZQWebImageStartRequest(ZQWebImageTarget target, const ZQWebImageSetterRef& setter, std::int32_t sentinel,
                            ZQWebImageRequest request) {
  const bool fade = (request.options & ZQImageLoadOptionFade) && !(request.options & ZQImageLoadOptionManualSet);
  std::weak_ptr<_ZQWebImageSetter> weakSetter = setter;
  dispatch::async(_ZQWebImageSetter::setterQueue(), [target, weakSetter, sentinel, request, fade] {
    auto setter = weakSetter.lock();
    // The owner's setter was released before this block ran: no operation is made, and the
    // completion gets the cancelled stage on the main thread.
    if (!setter) {
      if (request.completion) {
        auto completion = request.completion;
        auto url = request.url;
        dispatch::async(dispatch::main(), [completion, url] {
          completion(nullptr, url, ZQImageSourceNone, ZQImageLoadStageCancelled, nullptr);
        });
      }
      return;
    }
    ZQImageLoadProgress progressRelay;
    if (request.progress) {
      auto progress = request.progress;
      progressRelay = [progress](std::int64_t received, std::int64_t expected) {
        dispatch::async(dispatch::main(), [progress, received, expected] { progress(received, expected); });
      };
    }
    // Starts at zero and is filled only after setOperationWithSentinel returns; deliver compares
    // it with the setter's current sentinel to find results of a replaced request.
    auto recorded = std::make_shared<std::atomic<std::int32_t>>(0);
    const ZQImageLoadOptions options = request.options;
    auto completion = request.completion;
    ZQImageLoadCompletion relay = [target, weakSetter, recorded, options, completion, fade](
                                      const ui::ImageRef& image, const ns::URLRef& url, ZQImageSource source,
                                      ZQImageLoadStage stage, const ns::ErrorRef& error) {
      const bool show = image &&
                        (stage == ZQImageLoadStageProgress || stage == ZQImageLoadStageFinished) &&
                        !(options & ZQImageLoadOptionManualSet);
      // Locked here and captured strongly in deliver, so the owner stays alive until the
      // main-thread step runs, even if it is released meanwhile.
      auto owner = target.owner.lock();
      auto deliver = [target, owner, weakSetter, recorded, completion, fade, show, image, url, source, stage,
                      error] {
        auto setter = weakSetter.lock();
        // If the setter itself is gone, nothing counts as stale, and a live owner is still
        // written.
        const bool stale = setter && setter->sentinel() != recorded->load();
        if (show && owner && !stale) {
          if (fade && target.fadeLayer) addFade(target.fadeLayer(), stage);
          target.apply(image);
        }
        if (!completion) return;
        if (stale) {
          completion(nullptr, url, ZQImageSourceNone, ZQImageLoadStageCancelled, nullptr);
        } else {
          completion(image, url, source, stage, error);
        }
      };
      // Through the setter queue first: the recorded sentinel is in place once the step that
      // made the operation has returned.
      dispatch::async(_ZQWebImageSetter::setterQueue(),
                      [deliver] { dispatch::async(dispatch::main(), deliver); });
    };
    recorded->store(setter->setOperationWithSentinel(sentinel, request.url, options, request.manager,
                                                    std::move(progressRelay), request.transform, relay,
                                                    request.pixelSize));
  });
}
