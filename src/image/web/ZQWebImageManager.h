// The web image manager turns an image URL into a running download operation: it builds the
// request from its defaults (time-out, headers, cookies and cache policy by option), picks the
// cache key and the credential, and puts the operation on its queue. It also keeps the
// process-wide count of downloads that want the status bar's network activity indicator. The
// option bits and the callbacks of every image request are defined here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image/cache/ZQImageCache.h"
#include "image/codec/ZQPictureDecoding.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/URLRequest.h"

using ZQImageLoadOptions = std::uint64_t;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionShowsNetworkActivity = 1 << 0;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionProgressive = 1 << 1;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionProgressiveBlur = 1 << 2;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionURLCache = 1 << 3;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionTrustAnyServer = 1 << 4;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionBackgroundTask = 1 << 5;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionCookies = 1 << 6;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionReload = 1 << 7;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionMemoryOnly = 1 << 8;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionKeepCurrentImage = 1 << 9;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionNoDisplayDecode = 1 << 10;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionStaticOnly = 1 << 11;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionFade = 1 << 12;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionManualSet = 1 << 13;
inline constexpr ZQImageLoadOptions ZQImageLoadOptionSkipFailedURLs = 1 << 14;

// What a request's picture is made into when it fits as it is: its first frame only, or the whole
// animated picture.
inline ZQPictureShape ZQImageLoadShape(ZQImageLoadOptions options) {
  return (options & ZQImageLoadOptionStaticOnly) ? ZQPictureShape::Still : ZQPictureShape::Animated;
}

// Where a delivered image came from.
enum ZQImageSource : long {
  ZQImageSourceNone = 0,           // no image: failure or cancellation
  ZQImageSourceMemoryAtCall = 1,   // the memory cache, inside the setter call itself
  ZQImageSourceMemory = 2,         // the memory cache, found by the operation
  ZQImageSourceDisk = 3,
  ZQImageSourceNetwork = 4,        // downloaded (every partial image too)
};

enum ZQImageLoadStage : long {
  ZQImageLoadStageProgress = -1,   // a partial image; more calls follow
  ZQImageLoadStageCancelled = 0,
  ZQImageLoadStageFinished = 1,    // the last call: an image or an error
};

// (received bytes, expected bytes or -1 when not announced)
using ZQImageLoadProgress = std::function<void(std::int64_t receivedSize, std::int64_t expectedSize)>;
// Runs on an image queue after decoding; may return the image, another one or nullptr.
using ZQImageLoadTransform = std::function<ui::ImageRef(const ui::ImageRef& image, const ns::URLRef& url)>;
using ZQImageLoadCompletion = std::function<void(const ui::ImageRef& image, const ns::URLRef& url,
                                                 ZQImageSource source, ZQImageLoadStage stage,
                                                 const ns::ErrorRef& error)>;

class ZQWebImageOperation;
using ZQWebImageOperationRef = std::shared_ptr<ZQWebImageOperation>;
class ZQWebImageManager;
using ZQWebImageManagerRef = std::shared_ptr<ZQWebImageManager>;

class ZQWebImageManager : public objc::Object {
 public:
  using HeadersFilter = std::function<ns::Dictionary(const ns::URLRef& url, const ns::Dictionary& headers)>;
  using CacheKeyFilter = std::function<std::string(const ns::URLRef& url)>;

  // Over the shared cache, with a queue of its own (background quality, no concurrency limit).
  static ZQWebImageManagerRef sharedManager();
  // Managers are made with a cache and a queue: this raises "ZQWebImageManager init error".
  [[noreturn]] static ZQWebImageManagerRef init();
  // Either may be null: no cache at all; operations started inside the request call.
  static ZQWebImageManagerRef initWithCache(ZQImageCacheRef cache, std::shared_ptr<ns::OperationQueue> queue);

  // A started (or queued) operation for the URL; for a nil URL one that ends with the loading
  // error through the completion.
  virtual ZQWebImageOperationRef requestImageWithURL(const ns::URLRef& url, ZQImageLoadOptions options,
                                             ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                             ZQImageLoadCompletion completion);
  // The same for a view of `pixelSize` pixels, no larger than which the picture is decoded.
  virtual ZQWebImageOperationRef requestImageWithURL(const ns::URLRef& url, ZQImageLoadOptions options,
                                                     cg::Size pixelSize, ZQImageLoadProgress progress,
                                                     ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
  // The request's header fields: nil for a nil URL.
  std::optional<ns::Dictionary> headersForURL(const ns::URLRef& url) const;
  // The cache key: nullopt for a nil URL.
  std::optional<std::string> cacheKeyForURL(const ns::URLRef& url) const;
  // The memory cache's key of a picture decoded for a view of `pixelSize`: the cache key with
  // the size after it, so each size of view has a picture decoded for it and the memory cache
  // costs what is shown (an empty size: the cache key itself). The disk cache keeps the bytes
  // under the cache key alone.
  static std::string memoryCacheKey(const std::string& key, cg::Size pixelSize);

  // Meant to be set up before use.
  ZQImageCacheRef cache;
  std::shared_ptr<ns::OperationQueue> queue;
  ZQImageLoadTransform sharedTransformBlock;
  double timeout = 15.0;
  // The most bytes an image's answer may have (after decoding): a longer one fails the load with
  // -1103 before or while it is read. At first the loader's default; 0: that default.
  std::int64_t maximumImageLength = ns::URLRequest::kDefaultMaximumAnswerLength;
  std::optional<std::string> username;
  std::optional<std::string> password;
  ns::Dictionary headers;
  HeadersFilter headersFilter;
  CacheKeyFilter cacheKeyFilter;

  // The status bar's network activity indicator follows the count of downloads that ask for it;
  // changes within 1/30 s make one update with the final state.
  static void incrementNetworkActivityCount();
  static void decrementNetworkActivityCount();
  static std::int64_t currentNetworkActivityCount();

  std::string className() const override { return "ZQWebImageManager"; }

  struct Passkey {
    explicit Passkey() = default;
  };
  explicit ZQWebImageManager(Passkey) {}
};
