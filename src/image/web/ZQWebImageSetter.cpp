/*
 * Keeps one image slot's request current: each call that starts or drops a load moves the slot's
 * sentinel on, and an operation is kept only if the sentinel it was started with is still the
 * current one. cancelWithNewURL runs first and hands back the sentinel; setOperationWithSentinel
 * later checks it, asks the manager for the operation and stores it, and the stored operation is
 * cancelled when it is replaced, dropped or the setter dies. A button's setters are kept per
 * control state in a map guarded by a one-count semaphore.
 */
#include "image/web/ZQWebImageSetter.h"

#include "image/web/ZQWebImageOperation.h"

// Moving the sentinel on before the cancel makes any result still in flight fail its check,
// whatever the cancel reports.
_ZQWebImageSetter::~_ZQWebImageSetter() {
  increment();
  if (_operation) _operation->cancel();
}

ns::URLRef _ZQWebImageSetter::imageURL() {
  std::lock_guard guard(_lock);
  return _imageURL;
}

std::int32_t _ZQWebImageSetter::cancelWithNewURL(const ns::URLRef& url) {
  std::shared_ptr<ns::Operation> operation;
  std::int32_t sentinel;
  {
    std::lock_guard guard(_lock);
    operation = std::move(_operation);
    _operation.reset();
    if (_imageURL != url) _imageURL = url;  // the same URL again (a list's reused model) costs nothing
    sentinel = increment();
  }
  // Outside the lock: a cancel reports through completions that may come back here.
  if (operation) operation->cancel();
  return sentinel;
}

std::int32_t _ZQWebImageSetter::setOperationWithSentinel(std::int32_t sentinel, const ns::URLRef& url,
                                                         ZQImageLoadOptions options,
                                                         const ZQWebImageManagerRef& manager,
                                                         ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                                         ZQImageLoadCompletion completion, cg::Size pixelSize) {
  // A newer request or cancel came after this one was queued: the caller hears a cancelled stage,
  // no operation is made, and the current sentinel is returned.
  if (sentinel != _sentinel.load()) {
    if (completion) completion(nullptr, url, ZQImageSourceNone, ZQImageLoadStageCancelled, nullptr);
    return _sentinel.load();
  }
  ZQWebImageOperationRef operation;
  if (manager) {
    operation = pixelSize == cg::Size()
                    ? manager->requestImageWithURL(url, options, std::move(progress), std::move(transform), completion)
                    : manager->requestImageWithURL(url, options, pixelSize, std::move(progress), std::move(transform),
                                                   completion);
  }
  // No manager, or a manager that made no operation: reported as a finished load with an error,
  // yet the code below still runs, drops any older operation and moves the sentinel on.
  if (!operation && completion) {
    completion(nullptr, url, ZQImageSourceNone, ZQImageLoadStageFinished,
               ns::Error::make(ZQWebImageErrorDomain, -1, "ZQWebImageOperation create failed."));
  }
  std::shared_ptr<ns::Operation> stale;
  std::int32_t result;
  {
    std::lock_guard guard(_lock);
    // Checked again under the lock, since a cancel may have come while the manager was making the
    // operation; in that case the new operation is the stale one and is cancelled at once.
    if (sentinel == _sentinel.load()) {
      stale = std::move(_operation);
      _operation = operation;
      result = increment();
    } else {
      stale = operation;
      result = sentinel;
    }
  }
  if (stale) stale->cancel();
  return result;
}

dispatch::QueueRef _ZQWebImageSetter::setterQueue() {
  // Serial, on the default-priority global queue's threads.
  static auto* queue = new dispatch::QueueRef(dispatch::createSerial("com.qordel.webimage.setter"));
  return *queue;
}

ZQWebImageSetterRef _ZQWebImageSetterDicForButton::setterForState(unsigned long state) {
  (void)_lock.wait();  // a lock: an endless wait takes it
  auto found = _dic.find(state);
  ZQWebImageSetterRef setter = found == _dic.end() ? nullptr : found->second;
  _lock.signal();
  return setter;
}

ZQWebImageSetterRef _ZQWebImageSetterDicForButton::lazySetterForState(unsigned long state) {
  (void)_lock.wait();  // a lock: an endless wait takes it
  ZQWebImageSetterRef& setter = _dic[state];
  if (!setter) setter = std::make_shared<_ZQWebImageSetter>();
  ZQWebImageSetterRef result = setter;
  _lock.signal();
  return result;
}
