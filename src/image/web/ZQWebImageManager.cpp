/*
 * Builds a configured URL request for each image address and hands it to a new download operation,
 * which runs on the manager's queue or starts at once when there is none. The shared manager is
 * created once, over the shared cache and a background-priority queue. The network activity count
 * lives on the main thread and is copied into an atomic for readers on other threads. Each change
 * replaces a short one-shot timer that pushes the visibility to the application's indicator, so a
 * burst of changes settles into one update.
 */
#include "image/web/ZQWebImageManager.h"

#include <cmath>
#include <mutex>

#include "image/codec/ZQImageCoder.h"
#include "image/web/ZQWebImageOperation.h"
#include "platform/core/Exception.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Application.h"

namespace {

ns::Dictionary defaultHeaders() {
  ns::Dictionary headers;
  // WebP is offered first only where the coder can decode it; otherwise any image type is accepted
  // at the same weight.
  headers.setObject(ZQImageCanUseWebP() ? "image/webp,image/*;q=0.8" : "image/*;q=0.8", "Accept");
  return headers;
}

// The indicator's state: lives on the main thread only.
struct NetworkIndicatorInfo {
  // Downloads currently asking for the indicator; only changed inside the main-thread closure of
  // changeNetworkActivityCount.
  std::int64_t count = 0;
  // The pending indicator update; replaced on every change, so only the last state within the
  // interval reaches the application.
  std::shared_ptr<ns::Timer> timer;
};

NetworkIndicatorInfo& indicatorInfo() {
  // Allocated and never freed, so the state is never destroyed, even during static destruction at
  // exit.
  static auto* info = new NetworkIndicatorInfo;
  return *info;
}

std::atomic<std::int64_t>& publishedCount() {
  // A copy of the count for readers off the main thread, stored after each main-thread change.
  static std::atomic<std::int64_t> count{0};
  return count;
}

// No shared application inside an application extension.
bool applicationAvailable() {
  // Computed once per process. A main bundle path ending in .appex marks an extension; a missing
  // bundle gives an empty path, which counts as an application.
  static const bool available = [] {
    auto bundle = ns::Bundle::mainBundle();
    const std::string path = bundle ? bundle->bundlePath() : std::string();
    const std::string suffix = ".appex";
    bool extension = path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    return !extension;
  }();
  return available;
}

void changeNetworkActivityCount(std::int64_t delta) {
  // In an extension nothing is counted, so currentNetworkActivityCount stays at its initial 0
  // there.
  if (!applicationAvailable()) return;
  auto change = [delta] {
    auto& info = indicatorInfo();
    info.count += delta;
    publishedCount().store(info.count);
    // Invalidating the earlier timer drops its pending update. For example, +1 followed by -1
    // within 1/30 s leaves only the timer for count 0, so the indicator never turns on.
    if (info.timer) info.timer->invalidate();
    const bool visible = info.count > 0;
    // Captures the visibility at this change rather than the count, touches the application only
    // when the visibility differs, and invalidates itself after firing once.
    info.timer = ns::Timer::timer(1.0 / 30, false, [visible](const std::shared_ptr<ns::Timer>& timer) {
      auto app = ui::Application::sharedApplication();
      if (app && app->isNetworkActivityIndicatorVisible() != visible) app->setNetworkActivityIndicatorVisible(visible);
      timer->invalidate();
    });
    // Common modes let the update fire while the main run loop is in a tracking mode as well as
    // the default one.
    ns::RunLoop::main()->addTimer(info.timer, ns::NSRunLoopCommonModes);
  };
  // On the main thread the change runs inline, so the count is updated before the caller
  // continues. Other threads queue it on the main queue, and the published count lags until it
  // runs.
  if (ns::RunLoop::isMainThread()) {
    change();
  } else {
    dispatch::async(dispatch::main(), change);
  }
}

}  // namespace

ZQWebImageManagerRef ZQWebImageManager::sharedManager() {
  static std::once_flag once;
  static ZQWebImageManagerRef* shared = nullptr;
  // call_once makes concurrent first callers share one manager; the heap pointer is never freed.
  std::call_once(once, [] {
    auto queue = std::make_shared<ns::OperationQueue>();
    queue->setUnderlyingQueue(dispatch::global(dispatch::Priority::Background));
    shared = new ZQWebImageManagerRef(initWithCache(ZQImageCache::sharedCache(), queue));
  });
  return *shared;
}

ZQWebImageManagerRef ZQWebImageManager::init() {
  // Always raises; the declaration is [[noreturn]], so no manager is ever returned from here.
  objc::Exception::raise("ZQWebImageManager init error", "Use the designated initializer to init.");
}

ZQWebImageManagerRef ZQWebImageManager::initWithCache(ZQImageCacheRef cache, std::shared_ptr<ns::OperationQueue> queue) {
  // The Passkey argument keeps construction to members that can name it, while still allowing
  // make_shared.
  auto manager = std::make_shared<ZQWebImageManager>(Passkey());
  manager->cache = std::move(cache);
  manager->queue = std::move(queue);
  manager->timeout = 15.0;
  manager->headers = defaultHeaders();
  return manager;
}

ZQWebImageOperationRef ZQWebImageManager::requestImageWithURL(const ns::URLRef& url, ZQImageLoadOptions options,
                                                              ZQImageLoadProgress progress,
                                                              ZQImageLoadTransform transform,
                                                              ZQImageLoadCompletion completion) {
  return requestImageWithURL(url, options, cg::Size(), std::move(progress), std::move(transform), std::move(completion));
}

ZQWebImageOperationRef ZQWebImageManager::requestImageWithURL(const ns::URLRef& url, ZQImageLoadOptions options,
                                                              cg::Size pixelSize, ZQImageLoadProgress progress,
                                                              ZQImageLoadTransform transform,
                                                              ZQImageLoadCompletion completion) {
  // A nil address still gets an operation: its caller learns of the failure through the
  // completion, as for any other address that cannot be loaded.
  auto request = ns::MutableURLRequest::requestWithURL(url);
  // Each request copies the manager's timeout and length limit at call time, so later changes to
  // these fields affect only later requests.
  request->setTimeoutInterval(timeout);
  request->setMaximumAnswerLength(maximumImageLength);
  // Pictures a server names wait behind the SDKs' own requests for a connection to the same host.
  request->setPictureLoad(true);
  // Cookies are handled only when the caller sets ZQImageLoadOptionCookies.
  request->setHTTPShouldHandleCookies((options & ZQImageLoadOptionCookies) != 0);
  // With a filter, the dictionary it returns replaces the manager's headers wholesale. A nil URL
  // yields nullopt and leaves the request's header fields untouched.
  if (auto fields = headersForURL(url)) request->setAllHTTPHeaderFields(*fields);
  request->setHTTPShouldUsePipelining(true);
  // With ZQImageLoadOptionURLCache the protocol's cache policy applies. Otherwise locally cached
  // answers are ignored, and caching is left to the ZQImageCache.
  request->setCachePolicy((options & ZQImageLoadOptionURLCache) ? ns::NSURLRequestUseProtocolCachePolicy
                                                                 : ns::NSURLRequestReloadIgnoringLocalCacheData);
  // A null transform falls back to the manager's shared transform. For a nil URL the cache key is
  // nullopt, and the operation derives its own key from the request.
  auto operation = ZQWebImageOperation::initWithRequest(request, options, cache, cacheKeyForURL(url), pixelSize,
                                                        std::move(progress),
                                                        transform ? std::move(transform) : sharedTransformBlock,
                                                        std::move(completion));
  // initWithRequest returns nullptr only for a null request.
  if (!operation) return nullptr;
  // A credential is made only when both username and password are set. It lasts for the session
  // and is offered only when a challenge asks for one.
  if (username && password)
    operation->setCredential(
        ns::URLCredential::credentialWithUser(*username, *password, ns::NSURLCredentialPersistenceForSession));
  // Without a queue the operation starts on the caller's thread. start only marks the state and
  // schedules its work on the network thread.
  if (queue) {
    queue->addOperation(operation);
  } else {
    operation->start();
  }
  return operation;
}

std::optional<ns::Dictionary> ZQWebImageManager::headersForURL(const ns::URLRef& url) const {
  if (!url) return std::nullopt;
  if (headersFilter) return headersFilter(url, headers);
  return headers;
}

std::optional<std::string> ZQWebImageManager::cacheKeyForURL(const ns::URLRef& url) const {
  if (!url) return std::nullopt;
  if (cacheKeyFilter) return cacheKeyFilter(url);
  // Without a filter the key is the full address text.
  return url->absoluteString();
}

std::string ZQWebImageManager::memoryCacheKey(const std::string& key, cg::Size pixelSize) {
  // An empty size or an empty key returns the plain key, so memory and disk entries share one key.
  if (pixelSize == cg::Size() || key.empty()) return key;
  // Non-positive, NaN or infinite sides become 0, and fractions are truncated. For example, 300.7
  // x 200 gives "key @300x200", and -5 x 200 gives "key @0x200".
  auto side = [](double pixels) { return pixels > 0 && std::isfinite(pixels) ? static_cast<long long>(pixels) : 0LL; };
  // A space never appears in an address's text.
  return key + " @" + std::to_string(side(pixelSize.width)) + "x" + std::to_string(side(pixelSize.height));
}

void ZQWebImageManager::incrementNetworkActivityCount() { changeNetworkActivityCount(1); }

void ZQWebImageManager::decrementNetworkActivityCount() { changeNetworkActivityCount(-1); }

std::int64_t ZQWebImageManager::currentNetworkActivityCount() {
  // The main thread reads the count itself; other threads read the last published value, which may
  // not yet include changes still queued for the main thread.
  if (ns::RunLoop::isMainThread()) return indicatorInfo().count;
  return publishedCount().load();
}
