// One image fetch as a concurrent operation: the memory cache, then the disk cache, then the
// network (a URL connection on one shared network thread), with partial images while the bytes
// arrive (plain or blurred; made like the whole picture, one at a time), decoding for the view
// within the process's decode budget on a few serial image queues, storing in the cache, and
// every result reported through one completion on the network thread. After a cancel only the
// cancellation report reaches the completion.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/cache/ZQImageCache.h"
#include "image/codec/ZQImageCoder.h"
#include "image/codec/ZQImageDecodeBudget.h"
#include "image/codec/ZQPictureDecoding.h"
#include "image/web/ZQWebImageManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/BackgroundTask.h"

inline constexpr const char* ZQWebImageErrorDomain = "com.qordel.webimage";
inline constexpr const char* ZQImageErrorDomain = "com.qordel.image";

class ZQWebImageOperation : public ns::Operation {
 public:
  // nullptr without a request; no cache key means the request URL's absolute string.
  static ZQWebImageOperationRef initWithRequest(const ns::URLRequestRef& request, ZQImageLoadOptions options,
                                                const ZQImageCacheRef& cache,
                                                const std::optional<std::string>& cacheKey,
                                                ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                                ZQImageLoadCompletion completion);
  // The same for a view of `pixelSize` pixels: the picture is decoded no larger (an empty size
  // bounds it by the shown-pixel cap alone).
  static ZQWebImageOperationRef initWithRequest(const ns::URLRequestRef& request, ZQImageLoadOptions options,
                                                const ZQImageCacheRef& cache,
                                                const std::optional<std::string>& cacheKey, cg::Size pixelSize,
                                                ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                                ZQImageLoadCompletion completion);
  // Operations are made with a request: this raises "ZQWebImageOperation init error".
  [[noreturn]] static ZQWebImageOperationRef init();
  ~ZQWebImageOperation() override;

  void start() override;
  void cancel() override;
  bool isAsynchronous() const override { return true; }
  bool isConcurrent() const { return true; }

  const ns::URLRequestRef& request() const { return _request; }
  const ZQImageCacheRef& cache() const { return _cache; }
  // The disk cache's key (the address's); the memory cache's adds the view's size to it.
  const std::string& cacheKey() const { return _cacheKey; }
  const std::string& memoryKey() const { return _memoryKey; }
  ZQImageLoadOptions options() const { return _options; }
  cg::Size pixelSize() const { return _pixelSize; }
  ns::URLCredentialRef credential() const;
  void setCredential(ns::URLCredentialRef credential);
  bool shouldUseCredentialStorage() const;
  void setShouldUseCredentialStorage(bool use);

  std::string description() const override;
  std::string className() const override { return "ZQWebImageOperation"; }

  // The thread every connection and every result of these operations runs on.
  static std::shared_ptr<ns::Thread> networkThread();
  // The next of the serial image queues, round robin.
  static dispatch::QueueRef nextImageQueue();
  // The URLs that failed in this process (for option 0x4000); at most this many, oldest out first.
  static constexpr std::size_t kFailedURLLimit = 1024;
  static bool failedURLSetContains(const ns::URLRef& url);
  static void recordFailedURL(const ns::URLRef& url);
  // The blur of the n-th blurred partial image: 32 / n without an announced length, else falling
  // with the share received (about 45 at the start, 7 at half, 1 at the end).
  static double progressiveBlurRadius(std::uint64_t displayCount, std::uint64_t received, std::int64_t expected);
  // The up-front reservation for the announced length is bounded by this.
  static constexpr std::size_t kMaxReservedBytes = 4 * 1024 * 1024;

  struct Passkey {
    explicit Passkey() = default;
  };
  ZQWebImageOperation(Passkey, ns::URLRequestRef request, ZQImageLoadOptions options, ZQImageCacheRef cache,
                      std::string cacheKey, cg::Size pixelSize, ZQImageLoadProgress progress,
                      ZQImageLoadTransform transform, ZQImageLoadCompletion completion);

  class Proxy;

 private:
  friend class Proxy;

  // Connection events (network thread).
  void connectionDidReceiveResponse(ns::URLConnection& connection, const ns::URLResponseRef& response);
  void connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& chunk);
  void connectionDidFinishLoading(ns::URLConnection& connection);
  void connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error);
  void connectionWillSendRequestForAuthenticationChallenge(ns::URLConnection& connection,
                                                           const ns::URLAuthenticationChallengeRef& challenge);

  void performOnNetworkThread(std::function<void()> fn);
  void startOperation();
  void startRequest();
  void didReceiveImageFromDisk(const ui::ImageRef& image);
  void didReceiveImageFromWeb(const ui::ImageRef& image);
  void decodeDownload();
  // Decodes data for this operation's view, as its options ask, once the process's decode budget
  // has room, on an image queue; `then` hears the picture. A `partial` decode (the bytes so far of
  // a download) gives the first frame made to fit, read as if the data ended there.
  void decodeWithinBudget(cg::DataRef data, bool partial, std::function<void(const ZQPicture& picture)> then);
  void deliverDownload(const ZQPicture& picture, cg::DataRef data);
  void cancelOperation();
  // A decode handed to the budget: while it waits, its ticket; once granted and until it
  // begins, its grant. A cancel withdraws the one and gives back the other.
  struct PendingDecode {
    std::mutex lock;
    ZQImageDecodeBudget::Ticket ticket = 0;
    ZQImageDecodeBudget::GrantRef grant;
    bool withdrawn = false;
  };
  void withdrawDecodes();
  // Network thread: starts a partial picture of the bytes so far when one is due.
  void progressiveDecode();
  // Whether a blurred partial is due: a progressive JPEG with a new scan, an interlaced PNG.
  bool blurredPartialsArrive(const ZQPictureArrival& arrival, ZQImageType type, const ns::Bytes& data);
  // The partial blurred for the share received; nullptr while its last row has not arrived.
  ui::ImageRef blurredPartial(const ui::ImageRef& image, std::uint64_t received);
  // Network thread: reports a partial made of `length` bytes while the download is still short of
  // its end; with none to show, looks at the bytes that came since.
  void showPartial(const ui::ImageRef& image, std::size_t length);
  void finish();
  void endBackgroundTask();
  // Reports under the lock unless cancelled or already ended.
  void report(const ui::ImageRef& image, ZQImageSource source, ZQImageLoadStage stage, const ns::ErrorRef& error);
  void reportCancelled();
  bool isFileURL() const;
  bool showsNetworkActivity() const;
  // Whether the URL cache gave the answer (a 304 confirmed what it keeps, or it served that as it
  // stands): this load read none of its body off the wire.
  bool answeredByURLCache() const;

  const ns::URLRequestRef _request;
  const ZQImageLoadOptions _options;
  const ZQImageCacheRef _cache;
  const std::string _cacheKey;
  const std::string _memoryKey;
  const ZQImageLoadProgress _progress;
  const ZQImageLoadTransform _transform;
  const ZQImageLoadCompletion _completion;
  const cg::Size _pixelSize;

  mutable std::recursive_mutex _lock;
  bool _executing = false, _finished = false, _cancelled = false, _started = false;
  bool _endReported = false;  // the caller has had its last call (finished or cancelled)
  ns::URLCredentialRef _credential;
  bool _shouldUseCredentialStorage = true;
  std::shared_ptr<ns::URLConnection> _connection;
  ns::URLResponseRef _response;
  std::shared_ptr<ns::Bytes> _data;
  std::int64_t _expectedSize = 0;
  ui::BackgroundTaskIdentifier _taskID = ui::UIBackgroundTaskInvalid;
  double _lastProgressiveDecodeTimestamp = 0;
  bool _loaded = false;           // every byte has arrived
  bool _partialUnderWay = false;  // a partial picture is being made
  bool _progressiveIgnored = false;
  bool _progressiveDetected = false;
  std::uint64_t _progressiveScanedLength = 0;
  std::uint64_t _progressiveDisplayCount = 0;
  std::vector<std::weak_ptr<PendingDecode>> _pendingDecodes;
};
