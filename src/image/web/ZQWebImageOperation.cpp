/*
 * Loads one image and ends its request with a single final report: first from the memory cache,
 * then from disk bytes decoded on an image queue, then from the network. The connection's
 * callbacks arrive through a proxy that holds the operation weakly. Start, cancel and connection
 * handling are routed to one long-lived network thread. Decodes run on a rotating set of serial
 * image queues and first wait for bytes from the process-wide decode budget, which a cancel can
 * withdraw. Partial images may be reported before the end. URLs whose loads fail for lasting
 * reasons go into a bounded process-wide set that later requests can skip.
 */
#include "image/web/ZQWebImageOperation.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <thread>
#include <unordered_set>

#include "image/codec/UIImageZQWebImage.h"
#include "image/codec/ZQImageCoder.h"
#include "image/codec/ZQImageDecodeBudget.h"
#include "image/codec/ZQPictureDecoding.h"
#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/net/URLError.h"
#include "platform/net/URLResponse.h"

namespace {

// The URLs that failed, oldest first; bounded so that a page of broken links cannot grow it
// without end.
struct FailedURLs {
  // A semaphore of count 1 used as a mutex around order and set.
  dispatch::Semaphore lock{1};
  // order and set hold the same strings: order gives the eviction sequence, and set gives fast
  // lookup.
  std::deque<std::string> order;
  std::unordered_set<std::string> set;
};

FailedURLs& failedURLs() {
  // Never freed, so the record stays usable during exit.
  static auto* f = new FailedURLs;
  return *f;
}

}  // namespace

void ZQWebImageOperation::recordFailedURL(const ns::URLRef& url) {
  if (!url) return;
  auto& f = failedURLs();
  (void)f.lock.wait();  // a lock: an endless wait takes it
  const std::string& key = url->absoluteString();
  // A URL already present is not moved to the back, so eviction follows the first failure, not the
  // latest one.
  if (f.set.insert(key).second) {
    f.order.push_back(key);
    // Each call adds at most one key to a list that already fits the limit, so at most one oldest
    // key is evicted per call.
    while (f.order.size() > ZQWebImageOperation::kFailedURLLimit) {
      f.set.erase(f.order.front());
      f.order.pop_front();
    }
  }
  f.lock.signal();
}

namespace {

ns::ErrorRef decodeError() { return ns::Error::make(ZQImageErrorDomain, -1, "Web image decode fail."); }

ns::ErrorRef failedURLError() {
  // Reported instead of a new load for a URL already in the failed set.
  return ns::Error::make(ns::NSURLErrorDomain, ns::NSURLErrorFileDoesNotExist, "Failed to load URL, blacklisted.");
}

// Errors that say nothing about the URL itself: never recorded as failed.
bool isTransientFailure(long code) {
  // Connectivity, time-out, cancellation and authentication-cancel codes describe this attempt
  // only, so a retry may succeed.
  return code == ns::NSURLErrorNotConnectedToInternet || code == ns::NSURLErrorCancelled ||
         code == ns::NSURLErrorTimedOut || code == ns::NSURLErrorUserCancelledAuthentication ||
         code == ns::NSURLErrorNetworkConnectionLost;
}

double now() { return core::Clock::current().now(); }

}  // namespace

// The connection's delegate: holds the operation weakly, so the running connection (which keeps
// its delegate) does not keep the operation alive.
class ZQWebImageOperation::Proxy : public ns::URLConnectionAuthenticationDelegate {
 public:
  explicit Proxy(std::weak_ptr<ZQWebImageOperation> target) : target_(std::move(target)) {}

  void connectionDidReceiveResponse(ns::URLConnection& connection, const ns::URLResponseRef& response) override {
    if (auto t = target_.lock()) t->connectionDidReceiveResponse(connection, response);
  }
  void connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) override {
    if (auto t = target_.lock()) t->connectionDidReceiveData(connection, data);
  }
  void connectionDidFinishLoading(ns::URLConnection& connection) override {
    if (auto t = target_.lock()) t->connectionDidFinishLoading(connection);
  }
  void connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) override {
    if (auto t = target_.lock()) t->connectionDidFailWithError(connection, error);
  }
  ns::CachedURLResponseRef connectionWillCacheResponse(ns::URLConnection&,
                                                       const ns::CachedURLResponseRef& cachedResponse) override {
    auto t = target_.lock();
    // The loader stores the answer in its URL cache only when the operation is still alive and
    // asked for that cache; otherwise it gets nullptr.
    return t && (t->_options & ZQImageLoadOptionURLCache) ? cachedResponse : nullptr;
  }
  void connectionWillSendRequestForAuthenticationChallenge(ns::URLConnection& connection,
                                                           const ns::URLAuthenticationChallengeRef& challenge) override {
    if (auto t = target_.lock()) {
      t->connectionWillSendRequestForAuthenticationChallenge(connection, challenge);
    } else {
      // With the operation gone, the challenge is cancelled so the connection does not wait for an
      // answer.
      challenge->sender()->cancelAuthenticationChallenge(*challenge);
    }
  }
  bool connectionShouldUseCredentialStorage(ns::URLConnection&) override {
    auto t = target_.lock();
    // With the operation gone, credential storage is refused.
    return t ? t->shouldUseCredentialStorage() : false;
  }

 private:
  std::weak_ptr<ZQWebImageOperation> target_;
};

double ZQWebImageOperation::progressiveBlurRadius(std::uint64_t displayCount, std::uint64_t received,
                                                  std::int64_t expected) {
  // Without a known length, the radius shrinks with each shown partial: 32, 16, about 10.7 and so
  // on. A display count of 0 is treated as 1.
  if (expected < 1) return 32.0 / static_cast<double>(std::max<std::uint64_t>(displayCount, 1));
  // With a known length the radius falls as bytes arrive. At 0 received it is (1/0.6 - 0.25) * 32,
  // about 45.3. Half received gives (1/2.1 - 0.25) * 32, about 7.2. All received gives about 0.9.
  return (1.0 / (3.0 * static_cast<double>(received) / static_cast<double>(expected) + 0.6) - 0.25) * 32;
}

std::shared_ptr<ns::Thread> ZQWebImageOperation::networkThread() {
  // Made once and kept for the process: connections may still run on it at exit.
  static auto* thread = new std::shared_ptr<ns::Thread>(ns::Thread::runLoopThread("com.qordel.webimage.request"));
  return *thread;
}

dispatch::QueueRef ZQWebImageOperation::nextImageQueue() {
  static const std::vector<dispatch::QueueRef>* queues = [] {
    auto* list = new std::vector<dispatch::QueueRef>;
    // One serial queue per hardware thread, clamped to between 1 and 16.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned i = 0; i < n; ++i) list->push_back(dispatch::createSerial("com.qordel.image.decode"));
    return list;
  }();
  static std::atomic<std::int32_t> counter{0};
  // Round-robin over the queues. The counter may wrap to negative, so llabs keeps the index within
  // range.
  std::int32_t turn = counter.fetch_add(1, std::memory_order_relaxed);
  std::int64_t index = std::llabs(static_cast<std::int64_t>(turn)) % static_cast<std::int64_t>(queues->size());
  return (*queues)[static_cast<std::size_t>(index)];
}

bool ZQWebImageOperation::failedURLSetContains(const ns::URLRef& url) {
  if (!url) return false;
  auto& f = failedURLs();
  (void)f.lock.wait();  // a lock: an endless wait takes it
  bool found = f.set.count(url->absoluteString()) != 0;
  f.lock.signal();
  return found;
}

ZQWebImageOperationRef ZQWebImageOperation::initWithRequest(const ns::URLRequestRef& request, ZQImageLoadOptions options,
                                                            const ZQImageCacheRef& cache,
                                                            const std::optional<std::string>& cacheKey,
                                                            ZQImageLoadProgress progress,
                                                            ZQImageLoadTransform transform,
                                                            ZQImageLoadCompletion completion) {
  return initWithRequest(request, options, cache, cacheKey, cg::Size(), std::move(progress), std::move(transform),
                         std::move(completion));
}

ZQWebImageOperationRef ZQWebImageOperation::initWithRequest(const ns::URLRequestRef& request, ZQImageLoadOptions options,
                                                            const ZQImageCacheRef& cache,
                                                            const std::optional<std::string>& cacheKey,
                                                            cg::Size pixelSize, ZQImageLoadProgress progress,
                                                            ZQImageLoadTransform transform,
                                                            ZQImageLoadCompletion completion) {
  if (!request) return nullptr;
  // Without a cache key, the request's address text is used, or an empty key when the request has
  // no URL.
  std::string key = cacheKey ? *cacheKey : (request->URL() ? request->URL()->absoluteString() : std::string());
  return std::make_shared<ZQWebImageOperation>(Passkey(), request, options, cache, std::move(key), pixelSize,
                                               std::move(progress), std::move(transform), std::move(completion));
}

ZQWebImageOperationRef ZQWebImageOperation::init() {
  // Always raises, so no operation is ever returned from here.
  objc::Exception::raise("ZQWebImageOperation init error",
                         "ZQWebImageOperation must be initialized with a request. Use the designated initializer to "
                         "init.");
}

ZQWebImageOperation::ZQWebImageOperation(Passkey, ns::URLRequestRef request, ZQImageLoadOptions options,
                                         ZQImageCacheRef cache, std::string cacheKey, cg::Size pixelSize,
                                         ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                         ZQImageLoadCompletion completion)
    : _request(std::move(request)),
      _options(options),
      _cache(std::move(cache)),
      _cacheKey(std::move(cacheKey)),
      _memoryKey(ZQWebImageManager::memoryCacheKey(_cacheKey, pixelSize)),
      _progress(std::move(progress)),
      _transform(std::move(transform)),
      _completion(std::move(completion)),
      _pixelSize(pixelSize) {}

ZQWebImageOperation::~ZQWebImageOperation() {
  // Decodes still waiting for the budget have nobody to show them to.
  withdrawDecodes();
  std::lock_guard guard(_lock);
  if (_taskID != ui::UIBackgroundTaskInvalid) {
    ui::endBackgroundTask(_taskID);
    _taskID = ui::UIBackgroundTaskInvalid;
  }
  // An operation destroyed while running still balances the indicator count, cancels its
  // connection and reports a cancellation, unless the end was already reported.
  if (_executing) {
    _cancelled = true;
    _finished = true;
    if (_connection) {
      if (!isFileURL() && showsNetworkActivity()) ZQWebImageManager::decrementNetworkActivityCount();
      _connection->cancel();
      _connection.reset();
    }
    reportCancelled();
  }
}

ns::URLCredentialRef ZQWebImageOperation::credential() const {
  std::lock_guard guard(_lock);
  return _credential;
}

void ZQWebImageOperation::setCredential(ns::URLCredentialRef credential) {
  std::lock_guard guard(_lock);
  _credential = std::move(credential);
}

bool ZQWebImageOperation::shouldUseCredentialStorage() const {
  std::lock_guard guard(_lock);
  return _shouldUseCredentialStorage;
}

void ZQWebImageOperation::setShouldUseCredentialStorage(bool use) {
  std::lock_guard guard(_lock);
  _shouldUseCredentialStorage = use;
}

std::string ZQWebImageOperation::description() const {
  std::lock_guard guard(_lock);
  return ns::format("<%@: %p ", className(), static_cast<const void*>(this)) +
         ns::format(" executing:%@", _executing ? "YES" : "NO") + ns::format(" finished:%@", _finished ? "YES" : "NO") +
         ns::format(" cancelled:%@", _cancelled ? "YES" : "NO") + ">";
}

bool ZQWebImageOperation::isFileURL() const { return _request->URL() && _request->URL()->isFileURL(); }

bool ZQWebImageOperation::showsNetworkActivity() const { return (_options & ZQImageLoadOptionShowsNetworkActivity) != 0; }

// Only an HTTP response counts, and only with the URL-cache option. A body read of zero or fewer
// bytes means the bytes came from the URL cache rather than the network.
bool ZQWebImageOperation::answeredByURLCache() const {
  std::lock_guard guard(_lock);
  // Only an HTTP answer can come from the URL cache; its length read is known once it has ended.
  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(_response);
  return (_options & ZQImageLoadOptionURLCache) && http && http->receivedBodyLength() <= 0;
}

void ZQWebImageOperation::performOnNetworkThread(std::function<void()> fn) {
  // Queues fn on the network thread's run loop in the default mode; the caller does not wait for
  // it.
  networkThread()->runLoop()->perform(std::move(fn), {ns::NSDefaultRunLoopMode});
}

void ZQWebImageOperation::report(const ui::ImageRef& image, ZQImageSource source, ZQImageLoadStage stage,
                                 const ns::ErrorRef& error) {
  std::lock_guard guard(_lock);
  // Nothing is reported after a cancel or after the end. A progress stage leaves _endReported
  // unset, so later progress and the final call still pass.
  if (_cancelled || !_completion || _endReported) return;
  if (stage != ZQImageLoadStageProgress) _endReported = true;
  _completion(image, _request->URL(), source, stage, error);
}

void ZQWebImageOperation::reportCancelled() {
  std::lock_guard guard(_lock);
  // A cancel made from inside the call that ended the request (its caller letting go of the
  // view, say) finds the end already told: a request ends once.
  if (!_completion || _endReported) return;
  _endReported = true;
  _completion(nullptr, _request->URL(), ZQImageSourceNone, ZQImageLoadStageCancelled, nullptr);
}

void ZQWebImageOperation::start() {
  // self is captured by the scheduled blocks to keep the operation alive until they run.
  auto self = sharedFromThis<ZQWebImageOperation>();
  std::lock_guard guard(_lock);
  _started = true;
  // Cancelled before starting: the network thread reports the cancellation, and the operation is
  // marked finished so its queue can drop it.
  if (_cancelled) {
    performOnNetworkThread([self] { self->cancelOperation(); });
    _finished = true;
    setFinished(true);
    return;
  }
  // Start does nothing when the operation is not ready, is already running or is finished, so a
  // second start is harmless.
  if (!isReady() || _finished || _executing) return;
  _executing = true;
  setExecuting(true);
  performOnNetworkThread([self] { self->startOperation(); });
  // When the background time expires, the handler cancels and finishes the operation; it holds the
  // operation weakly, so an expiry after release does nothing.
  if ((_options & ZQImageLoadOptionBackgroundTask) && _taskID == ui::UIBackgroundTaskInvalid) {
    std::weak_ptr<ZQWebImageOperation> weak = self;
    _taskID = ui::beginBackgroundTask([weak] {
      auto op = weak.lock();
      if (!op) return;
      op->cancel();
      std::lock_guard inner(op->_lock);
      op->_finished = true;
      op->setFinished(true);
    });
  }
}

void ZQWebImageOperation::cancel() {
  auto self = sharedFromThis<ZQWebImageOperation>();
  {
    std::lock_guard guard(_lock);
    // Cancel runs once; later calls return at once.
    if (_cancelled) return;
    ns::Operation::cancel();
    _cancelled = true;
    // Only a running operation has a connection to tear down, and that is done on the network
    // thread, where the connection lives.
    if (_executing) {
      _executing = false;
      setExecuting(false);
      performOnNetworkThread([self] { self->cancelOperation(); });
    }
    // An operation never started is not marked finished here; its later start sees _cancelled and
    // finishes it.
    if (_started) {
      _finished = true;
      setFinished(true);
    }
  }
  withdrawDecodes();
}

// Outside the lock: a grant that goes back may start other decodes on this thread.
void ZQWebImageOperation::withdrawDecodes() {
  // Live pending decodes are gathered under _lock. Each is then withdrawn under its own lock, so
  // no two locks are held at once.
  std::vector<std::shared_ptr<PendingDecode>> pending;
  {
    std::lock_guard guard(_lock);
    for (auto& weak : _pendingDecodes)
      if (auto p = weak.lock()) pending.push_back(std::move(p));
    _pendingDecodes.clear();
  }
  for (auto& p : pending) {
    ZQImageDecodeBudget::Ticket ticket = 0;
    ZQImageDecodeBudget::GrantRef grant;
    {
      std::lock_guard guard(p->lock);
      // withdrawn stops a grant that arrives later from being used. The grant taken out here is
      // dropped when this iteration ends.
      p->withdrawn = true;
      ticket = p->ticket;
      grant = std::move(p->grant);
    }
    // A zero ticket means whenAvailable has not yet returned. decodeWithinBudget then sees
    // withdrawn and makes the withdraw itself.
    if (ticket) ZQImageDecodeBudget::shared().withdraw(ticket);
  }
}

void ZQWebImageOperation::cancelOperation() {
  std::lock_guard guard(_lock);
  if (_connection) {
    // Balances the increment made when the connection was created, under the same condition.
    if (!isFileURL() && showsNetworkActivity()) ZQWebImageManager::decrementNetworkActivityCount();
    _connection->cancel();
    _connection.reset();
  }
  reportCancelled();
  endBackgroundTask();
}

void ZQWebImageOperation::finish() {
  std::lock_guard guard(_lock);
  _executing = false;
  _finished = true;
  setExecuting(false);
  setFinished(true);
  endBackgroundTask();
}

void ZQWebImageOperation::endBackgroundTask() {
  std::lock_guard guard(_lock);
  if (_taskID != ui::UIBackgroundTaskInvalid) {
    ui::endBackgroundTask(_taskID);
    _taskID = ui::UIBackgroundTaskInvalid;
  }
}

void ZQWebImageOperation::startOperation() {
  if (isCancelled()) return;
  // The image cache is bypassed when the URL cache is used or a reload is asked for.
  if (_cache && !(_options & (ZQImageLoadOptionURLCache | ZQImageLoadOptionReload))) {
    if (auto image = _cache->getMemoryImageForKey(_memoryKey, ZQImageLoadShape(_options))) {
      std::lock_guard guard(_lock);
      if (!_cancelled) {
        report(image, ZQImageSourceMemory, ZQImageLoadStageFinished, nullptr);
        finish();
      }
      return;
    }
    // With ZQImageLoadOptionMemoryOnly, a memory miss goes straight to the network without reading
    // the disk.
    if (!(_options & ZQImageLoadOptionMemoryOnly)) {
      std::weak_ptr<ZQWebImageOperation> weak = sharedFromThis<ZQWebImageOperation>();
      dispatch::async(nextImageQueue(), [weak] {
        auto self = weak.lock();
        if (!self || self->isCancelled()) return;
        // The disk read runs on an image queue, not on the network thread.
        cg::DataRef data = self->_cache->getImageDataForKey(self->_cacheKey);
        if (!data) {
          self->performOnNetworkThread([self] { self->startRequest(); });
          return;
        }
        // Read back like a download: for this view, within the decode budget.
        self->decodeWithinBudget(data, false, [weak](const ZQPicture& picture) {
          auto self = weak.lock();
          if (!self) return;
          if (ui::ImageRef image = picture.image) {
            // The picture decoded for this view fills the memory cache under its sized key; the
            // disk entry is left as it is.
            self->_cache->setImage(image, nullptr, self->_memoryKey, ZQImageCacheTypeMemory);
            self->performOnNetworkThread([self, image] { self->didReceiveImageFromDisk(image); });
          } else {
            // Disk bytes that decode to no image fall back to a download.
            self->performOnNetworkThread([self] { self->startRequest(); });
          }
        });
      });
      return;
    }
  }
  startRequest();
}

void ZQWebImageOperation::didReceiveImageFromDisk(const ui::ImageRef& image) {
  std::lock_guard guard(_lock);
  if (_cancelled) return;
  report(image, ZQImageSourceDisk, ZQImageLoadStageFinished, nullptr);
  finish();
}

void ZQWebImageOperation::startRequest() {
  if (isCancelled()) return;
  const ns::URLRef& url = _request->URL();
  // A URL that failed before ends at once with the failed-URL error, without any connection.
  if ((_options & ZQImageLoadOptionSkipFailedURLs) && failedURLSetContains(url)) {
    std::lock_guard guard(_lock);
    if (!_cancelled) {
      report(nullptr, ZQImageSourceNone, ZQImageLoadStageFinished, failedURLError());
      finish();
    }
    return;
  }
  if (isFileURL()) {
    struct stat info {};
    // For a file URL, its size on disk is the expected size, or -1 when stat fails.
    _expectedSize = ::stat(url->path().c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
  }
  std::lock_guard guard(_lock);
  if (_cancelled) return;
  auto proxy = std::make_shared<Proxy>(sharedFromThis<ZQWebImageOperation>());
  // Callbacks go to a proxy holding the operation weakly, so the connection does not keep it
  // alive.
  _connection = ns::URLConnection::create(_request, proxy, true);
  // Balanced by the decrement in finish-loading, failure and cancel; each checks the same
  // condition first.
  if (!isFileURL() && showsNetworkActivity()) ZQWebImageManager::incrementNetworkActivityCount();
}

void ZQWebImageOperation::connectionWillSendRequestForAuthenticationChallenge(
    ns::URLConnection&, const ns::URLAuthenticationChallengeRef& challenge) {
  const auto& space = challenge->protectionSpace();
  const auto& sender = challenge->sender();
  if (space && space->authenticationMethod() == ns::NSURLAuthenticationMethodServerTrust) {
    // The server's chain and name are always judged by the default handling; trusting any
    // server is only ever the caller's explicit choice.
    if (_options & ZQImageLoadOptionTrustAnyServer) {
      sender->useCredential(ns::URLCredential::credentialForTrust(space->serverTrust()), *challenge);
    } else {
      sender->performDefaultHandling(*challenge);
    }
    return;
  }
  // A credential that has already failed once is not tried again.
  if (challenge->previousFailureCount() != 0) {
    sender->continueWithoutCredential(*challenge);
    return;
  }
  if (auto credential = this->credential()) {
    sender->useCredential(credential, *challenge);
  } else {
    sender->continueWithoutCredential(*challenge);
  }
}

void ZQWebImageOperation::connectionDidReceiveResponse(ns::URLConnection& connection,
                                                       const ns::URLResponseRef& response) {
  if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) {
    long status = http->statusCode();
    // Status 400 and above, and 304, become an error whose code is the status. Such an error is
    // not in the transient list, so with SkipFailedURLs the URL gets recorded.
    if (status >= 400 || status == 304) {
      auto error = ns::Error::make(ns::NSURLErrorDomain, status);
      connection.cancel();
      connectionDidFailWithError(connection, error);
      return;
    }
  }
  std::lock_guard guard(_lock);
  _response = response;
  if (response) {
    long long length = response->expectedContentLength();
    // A length of 0 keeps the earlier estimate, such as a file's stat size; a negative length
    // means unknown and becomes -1.
    if (length != 0) _expectedSize = length < 0 ? -1 : length;
  }
  _data = std::make_shared<ns::Bytes>();
  // The announced length is only a hint: the reservation stays bounded.
  if (_expectedSize > 0)
    _data->reserve(static_cast<std::size_t>(std::min<std::int64_t>(_expectedSize, kMaxReservedBytes)));
  // Progress starts at 0 bytes with each response, because the buffer was just replaced.
  if (_progress && !_cancelled) _progress(0, _expectedSize);
}

void ZQWebImageOperation::connectionDidReceiveData(ns::URLConnection&, const ns::Bytes& chunk) {
  {
    std::lock_guard guard(_lock);
    if (_cancelled) return;
    if (!_data) _data = std::make_shared<ns::Bytes>();
    _data->insert(_data->end(), chunk.begin(), chunk.end());
    if (_progress) _progress(static_cast<std::int64_t>(_data->size()), _expectedSize);
  }
  // Runs outside _lock, because decoding may take time and lock its own state.
  progressiveDecode();
}

void ZQWebImageOperation::progressiveDecode() {
  const bool blur = (_options & ZQImageLoadOptionProgressiveBlur) != 0;
  if (!(_options & (ZQImageLoadOptionProgressive | ZQImageLoadOptionProgressiveBlur)) || !_completion) return;
  cg::DataRef data;
  {
    std::lock_guard guard(_lock);
    // One partial picture at a time: the next is made from the bytes there are once it is shown.
    if (!_data || _data->size() <= 16 || _progressiveIgnored || _partialUnderWay || _loaded) return;
    const double length = static_cast<double>(_data->size());
    // Within 1% of the announced length the whole picture is near, so no partial is made. For
    // example, 99,000 of 100,000 bytes stops here.
    if (_expectedSize >= 1 && length >= 0.99 * static_cast<double>(_expectedSize)) return;
    const double current = now();
    // At most one partial per 0.4 s with blur, or 0.2 s otherwise, counted from when the last
    // partial was shown.
    if (current - _lastProgressiveDecodeTimestamp < (blur ? 0.4 : 0.2)) return;
    // The bytes are copied, so the connection can keep appending while this copy is decoded.
    data = cg::makeData(*_data);
  }
  if (isCancelled()) return;
  const ZQImageType type = ZQImageTypeFromData(data);
  // Types that cannot be shown in part turn partials off for the rest of the download. Blurred
  // partials are made only for JPEG and PNG.
  if (type == ZQImageTypeUnknown || type == ZQImageTypeWebP || type == ZQImageTypeOther ||
      (blur && type != ZQImageTypeJPEG && type != ZQImageTypePNG)) {
    _progressiveIgnored = true;
    return;
  }
  // The header alone says whether a picture is there yet and how it arrives.
  const ZQPictureArrival arrival = ZQPictureArrivalOf(data);
  if (!arrival.begun) return;
  if (blur && !blurredPartialsArrive(arrival, type, *data)) return;
  {
    std::lock_guard guard(_lock);
    if (_cancelled) return;
    // Cleared by showPartial, which is reached for every decode that finishes, shown or not.
    _partialUnderWay = true;
  }
  std::weak_ptr<ZQWebImageOperation> weak = sharedFromThis<ZQWebImageOperation>();
  // Like the whole picture: for this view, within the cap and the process's decode budget.
  decodeWithinBudget(data, true, [weak, blur, data](const ZQPicture& picture) {
    auto self = weak.lock();
    if (!self) return;
    // The blur is applied on the image queue that decoded the partial, before moving to the
    // network thread.
    ui::ImageRef shown = blur ? self->blurredPartial(picture.image, data->size()) : picture.image;
    const std::size_t length = data->size();
    self->performOnNetworkThread([self, shown, length] { self->showPartial(shown, length); });
  });
}

bool ZQWebImageOperation::blurredPartialsArrive(const ZQPictureArrival& arrival, ZQImageType type,
                                                const ns::Bytes& data) {
  // The first look decides: a picture that does not arrive in passes turns blurred partials off
  // for good.
  if (!_progressiveDetected) {
    if (!arrival.inPasses) {
      _progressiveIgnored = true;
      return false;
    }
    _progressiveDetected = true;
  }
  if (type == ZQImageTypeJPEG) {
    // A new scan has begun since the last look.
    const std::uint64_t length = data.size();
    // Fewer than 7 new bytes since the last look: wait for more.
    if (length < _progressiveScanedLength + 7) return false;
    const std::uint64_t from = _progressiveScanedLength;
    const std::uint64_t span = length - _progressiveScanedLength - 4;
    bool found = false;
    // Looks for the JPEG start-of-scan marker in the new bytes, leaving the last 4 unscanned. With
    // 1,000 bytes seen before and 1,200 now, marker starts at 1,000 to 1,194 are checked.
    for (std::uint64_t i = from; i + 1 < from + span && i + 1 < length; ++i) {
      if (data[i] == 0xFF && data[i + 1] == 0xDA) {
        found = true;
        break;
      }
    }
    // The scanned length moves to the end even when nothing is found, so each range is searched
    // once.
    _progressiveScanedLength = length;
    return found && !isCancelled();
  }
  // A PNG that arrives in passes may show a partial at every look.
  return true;
}

ui::ImageRef ZQWebImageOperation::blurredPartial(const ui::ImageRef& image, std::uint64_t received) {
  if (!image || isCancelled()) return nullptr;
  const cg::ImageRef& cg = image->CGImage();
  if (!cg || cg->width() == 0 || cg->height() == 0) return nullptr;
  // The bottom-right pixel is still clear until the image has arrived down to the last row.
  cg::ImageRef corner = cg::Image::createWithImageInRect(
      cg, cg::Rect(static_cast<double>(cg->width() - 1), static_cast<double>(cg->height() - 1), 1, 1));
  if (!corner) return nullptr;
  ns::Bytes pixel = corner->copyPixels(cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaPremultipliedFirst);
  if (!pixel.empty() && pixel[0] == 0) return nullptr;
  std::uint64_t count;
  std::int64_t expected;
  {
    std::lock_guard guard(_lock);
    // Counts the partials shown; the radius uses this when no length was announced.
    count = ++_progressiveDisplayCount;
    expected = _expectedSize;
  }
  double radius = progressiveBlurRadius(count, received, expected);
  return ZQ_imageByBlurRadius(image, radius, nullptr, cg::BlendMode::Normal, 1, nullptr);
}

void ZQWebImageOperation::showPartial(const ui::ImageRef& image, std::size_t length) {
  {
    std::lock_guard guard(_lock);
    // Cleared first, so the next chunk can start a new partial even if this one is dropped.
    _partialUnderWay = false;
    // A partial picture that comes once the download is (nearly) whole is not shown.
    if (_cancelled || _loaded || !_data) return;
    const double received = static_cast<double>(_data->size());
    if (_expectedSize >= 1 && received >= 0.99 * static_cast<double>(_expectedSize)) return;
    if (image) {
      report(image, ZQImageSourceNetwork, ZQImageLoadStageProgress, nullptr);
      // The throttle counts from when a partial is shown, not from when its decode began.
      _lastProgressiveDecodeTimestamp = now();
      return;
    }
    // Nothing to show yet: bytes that came meanwhile are looked at now rather than with the next.
    if (_data->size() <= length) return;
  }
  progressiveDecode();
}

void ZQWebImageOperation::connectionDidFinishLoading(ns::URLConnection&) {
  std::lock_guard guard(_lock);
  _connection.reset();
  // _loaded stops further partials and makes a late partial be dropped.
  _loaded = true;
  if (_cancelled) return;
  std::weak_ptr<ZQWebImageOperation> weak = sharedFromThis<ZQWebImageOperation>();
  dispatch::async(nextImageQueue(), [weak] {
    if (auto self = weak.lock()) self->decodeDownload();
  });
  // Decremented here because the connection has ended, under the same condition as the increment.
  if (!isFileURL() && showsNetworkActivity()) ZQWebImageManager::decrementNetworkActivityCount();
}

void ZQWebImageOperation::decodeDownload() {
  cg::DataRef data;
  {
    std::lock_guard guard(_lock);
    // The download is complete: its bytes are handed on as they are rather than copied, unless an
    // announced length left much more room reserved than arrived.
    if (_data) {
      // Shrinks when the spare room exceeds an eighth of the data plus 65,536. For example,
      // 1,000,000 bytes in a 1,300,000 reservation leaves 300,000 spare, over 190,536, so it is
      // shrunk.
      if (_data->capacity() - _data->size() > _data->size() / 8 + 65536) _data->shrink_to_fit();
      // Moving out leaves _data empty, so late partials and showPartial see no buffer.
      data = std::move(_data);
    }
  }
  // A download with no bytes still goes through decoding and deliverDownload, so the request still
  // ends with a report.
  if (!data) data = cg::makeData(ns::Bytes());
  std::weak_ptr<ZQWebImageOperation> weak = sharedFromThis<ZQWebImageOperation>();
  decodeWithinBudget(data, false, [weak, data](const ZQPicture& picture) {
    if (auto self = weak.lock()) self->deliverDownload(picture, data);
  });
}

void ZQWebImageOperation::decodeWithinBudget(cg::DataRef data, bool partial,
                                             std::function<void(const ZQPicture& picture)> then) {
  ZQPictureRequest request;
  request.scale = ui::mainScreenScale();
  request.pixelSize = _pixelSize;
  request.shape = partial ? ZQPictureShape::Partial : ZQImageLoadShape(_options);
  request.decodeForDisplay = !(_options & ZQImageLoadOptionNoDisplayDecode);
  // The plan's workingBytes is the amount asked of the decode budget.
  const ZQImageFitPlan plan = ZQPlanPicture(data, request);
  std::weak_ptr<ZQWebImageOperation> weak = sharedFromThis<ZQWebImageOperation>();
  auto pending = std::make_shared<PendingDecode>();
  {
    std::lock_guard guard(_lock);
    if (_cancelled) return;
    // Expired entries are pruned, so the list holds only decodes that are still alive.
    _pendingDecodes.erase(std::remove_if(_pendingDecodes.begin(), _pendingDecodes.end(),
                                         [](const std::weak_ptr<PendingDecode>& p) { return p.expired(); }),
                          _pendingDecodes.end());
    _pendingDecodes.push_back(pending);
  }
  auto& budget = ZQImageDecodeBudget::shared();
  const ZQImageDecodeBudget::Ticket ticket = budget.whenAvailable(
      plan.workingBytes, [weak, data, request, plan, then, pending](const ZQImageDecodeBudget::GrantRef& grant) {
        {
          // Withdrawn meanwhile: the grant goes back at once.
          std::lock_guard guard(pending->lock);
          // Withdrawn before the grant came: returning drops the grant at once.
          if (pending->withdrawn) return;
          pending->grant = grant;
        }
        dispatch::async(nextImageQueue(), [weak, data, request, plan, then, pending] {
          // The bytes stay taken until the decode is over, unless a cancel took them back first.
          ZQImageDecodeBudget::GrantRef grant;
          {
            std::lock_guard guard(pending->lock);
            // Taking the grant out means a concurrent withdraw finds none; the grant is held until
            // this block returns.
            grant = std::move(pending->grant);
          }
          auto self = weak.lock();
          if (!grant || !self || self->isCancelled()) return;
          // Everything the decoders allocate counts against the grant, and they stop at their
          // next row, chunk or frame once the request is cancelled or gone.
          io::DecodeMeter meter(grant->bytes(), [weak] {
            auto operation = weak.lock();
            return operation && !operation->isCancelled();
          });
          // then runs on this image queue; each caller moves its result to the network thread
          // itself.
          then(ZQDecodePicture(data, request, plan, meter));
        });
      });
  bool withdrawn = false;
  {
    std::lock_guard guard(pending->lock);
    pending->ticket = ticket;
    withdrawn = pending->withdrawn;
  }
  // Covers a withdraw that ran before the ticket was stored: it found no ticket to withdraw, so
  // the withdraw is made here.
  if (withdrawn && ticket) budget.withdraw(ticket);
}

void ZQWebImageOperation::deliverDownload(const ZQPicture& picture, cg::DataRef data) {
  ui::ImageRef image = picture.image;
  const ZQImageType type = ZQImageTypeFromData(data);
  // A picture made smaller for this view, or only the still frame of an animated one, is not the
  // picture: the disk keeps the bytes that were downloaded, which any view can be decoded from,
  // or nothing.
  const bool whole = picture.asIs;
  // Bytes are kept for the disk for JPEG and PNG, for animated GIF or WebP, and for any picture
  // not decoded as it is. Otherwise the disk gets the image itself.
  bool keepData = type == ZQImageTypeJPEG || type == ZQImageTypePNG ||
                  ((type == ZQImageTypeGIF || type == ZQImageTypeWebP) && picture.animated) || !whole;
  if (!keepData) data = nullptr;
  if (isCancelled()) return;
  if (image && _transform) {
    ui::ImageRef transformed = _transform(image, _request->URL());
    // A transform that returns a different image makes the bytes no longer match. The disk then
    // gets the transformed image if the picture was whole, or its entry is removed.
    if (transformed != image) data = nullptr;
    image = transformed;
    if (isCancelled()) return;
  }
  // An answer the URL cache gave is on its disk already: writing the picture again for every 304
  // would cost the disk the whole picture for each hundred bytes received.
  const bool kept = answeredByURLCache();
  auto self = sharedFromThis<ZQWebImageOperation>();
  performOnNetworkThread([self, image, data, whole, kept] {
    std::lock_guard guard(self->_lock);
    if (self->_cancelled) return;
    // The cache is updated when there is an image, or on reload. A reload with no image removes
    // the stale memory and disk entries.
    if (self->_cache && (image || (self->_options & ZQImageLoadOptionReload))) {
      auto cache = self->_cache;
      auto memoryKey = self->_memoryKey;
      auto diskKey = self->_cacheKey;
      const bool disk = !(self->_options & ZQImageLoadOptionMemoryOnly);
      dispatch::async(nextImageQueue(), [cache, image, data, memoryKey, diskKey, disk, whole, kept] {
        // Memory holds what this view shows, under its size; the disk the picture, under its address.
        if (image) {
          cache->setImage(image, nullptr, memoryKey, ZQImageCacheTypeMemory);
        } else {
          cache->removeImageForKey(memoryKey, ZQImageCacheTypeMemory);
        }
        if (!disk) return;
        if (data || (image && whole)) {
          // Answers from the URL cache are not written again, although they still count as stored,
          // so the disk entry is not removed.
          if (!kept) cache->setImage(image, data, diskKey, ZQImageCacheTypeDisk);
        } else {
          cache->removeImageForKey(diskKey, ZQImageCacheTypeDisk);
        }
      });
    }
    self->_data.reset();
    self->didReceiveImageFromWeb(image);
  });
}

void ZQWebImageOperation::didReceiveImageFromWeb(const ui::ImageRef& image) {
  ns::ErrorRef error;
  if (!image) {
    error = decodeError();
    // A failed decode is recorded. A URL already in the set reports the failed-URL error instead
    // of the decode error.
    if (_options & ZQImageLoadOptionSkipFailedURLs) {
      if (failedURLSetContains(_request->URL())) {
        error = failedURLError();
      } else {
        recordFailedURL(_request->URL());
      }
    }
  }
  report(image, ZQImageSourceNetwork, ZQImageLoadStageFinished, error);
  finish();
}

void ZQWebImageOperation::connectionDidFailWithError(ns::URLConnection&, const ns::ErrorRef& error) {
  std::lock_guard guard(_lock);
  if (_cancelled) return;
  ns::log(ns::requestFailureLine("ZQWebImageOperation", _request->URL(), error));
  // The failure is reported before finish, so the completion runs while the operation is not yet
  // marked finished.
  report(nullptr, ZQImageSourceNone, ZQImageLoadStageFinished, error);
  _connection.reset();
  _data.reset();
  if (!isFileURL() && showsNetworkActivity()) ZQWebImageManager::decrementNetworkActivityCount();
  finish();
  // Only lasting failures are recorded: an HTTP status error qualifies, as does a null error,
  // while a time-out or lost connection does not.
  if ((_options & ZQImageLoadOptionSkipFailedURLs) && !(error && isTransientFailure(error->code())))
    recordFailedURL(_request->URL());
}
