/*
 * Runs a URL connection over a URLTransfer. Client turns each engine callback into an event, and
 * enqueue appends it to pending_. drain then runs the events in order on the chosen operation
 * queue, dispatch queue or run loop, skipping everything once cancelled_ is set. While data
 * streams in, a cacheable GET body is copied into cacheable_ so that, without a cache, the
 * delegate can still be offered it at finish. start holds self_ and shows the delegate the first
 * request before any transfer exists; cancel and release drop self_, the delegate and the
 * transfer. The one-shot forms use CollectingClient instead and never reach a delegate.
 */
#include "platform/net/URLConnection.h"

#include <cctype>

#include <map>
#include <mutex>

#include "platform/core/Clock.h"
#include "platform/core/ExitProducers.h"
#include "platform/foundation/Operation.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLCacheLoad.h"
#include "platform/net/URLError.h"

namespace ns {

namespace {

// Caps the body collected for connectionWillCacheResponse: the declared length must be below it,
// and transferDidReceiveData drops the buffer once the received total would pass it.
constexpr std::size_t kMaxCacheableBody = 1024 * 1024;

// Only a 200 answer to a GET qualifies. The request must not use the ignore-local-and-remote
// policy, and Cache-Control must not contain no-store anywhere in its value (matched after
// lowercasing).
bool isCacheable(const URLRequestRef& request, const URLResponseRef& response) {
  auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
  if (!http || http->statusCode() != 200 || request->HTTPMethod() != "GET") return false;
  if (request->cachePolicy() == NSURLRequestReloadIgnoringLocalAndRemoteCacheData) return false;
  if (auto control = http->valueForHTTPHeaderField("Cache-Control")) {
    std::string c = *control;
    for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (c.find("no-store") != std::string::npos) return false;
  }
  return http->expectedContentLength() < static_cast<long long>(kMaxCacheableBody);
}

}  // namespace

// --- the older challenge callbacks -----------------------------------------------------------------

void URLConnectionAuthenticationDelegate::connectionWillSendRequestForAuthenticationChallenge(
    URLConnection& connection, const URLAuthenticationChallengeRef& challenge) {
  // Routes through the older pair: a protection space the delegate declines gets the sender's
  // default handling instead of connectionDidReceiveAuthenticationChallenge.
  if (connectionCanAuthenticateAgainstProtectionSpace(connection, challenge->protectionSpace()))
    connectionDidReceiveAuthenticationChallenge(connection, challenge);
  else
    challenge->sender()->performDefaultHandling(*challenge);
}

bool URLConnectionAuthenticationDelegate::connectionCanAuthenticateAgainstProtectionSpace(
    URLConnection&, const URLProtectionSpaceRef& space) {
  const std::string& method = space->authenticationMethod();
  return method != NSURLAuthenticationMethodServerTrust && method != NSURLAuthenticationMethodClientCertificate;
}

void URLConnectionAuthenticationDelegate::connectionDidReceiveAuthenticationChallenge(
    URLConnection&, const URLAuthenticationChallengeRef& challenge) {
  challenge->sender()->performDefaultHandling(*challenge);
}

// --- what the transfer reports, handed to the delegate's thread ------------------------------------

class URLConnection::Client : public URLTransferClient {
 public:
  // handlesChallenges is decided once, when the transfer begins. connection_ is weak, so a Client
  // never keeps the connection alive by itself.
  Client(std::weak_ptr<URLConnection> connection, bool handlesChallenges)
      : connection_(std::move(connection)), handlesChallenges_(handlesChallenges) {}

  bool transferHandlesChallenges() const override { return handlesChallenges_; }

  void transferWillRedirect(URLTransfer& transfer, const HTTPURLResponseRef& response,
                            const URLRequestRef& proposed) override {
    // The event holds the transfer so followRedirect can still reach it after the delegate answers
    // on the delegate's thread.
    auto t = transfer.shared_from_this();
    post([t, response, proposed](URLConnection& c) {
      URLRequestRef next = proposed;
      if (auto d = c.delegate()) next = d->connectionWillSendRequest(c, proposed, response);
      // A cancel made inside connectionWillSendRequest has already cancelled the transfer, so
      // nothing more is sent to it.
      if (c.cancelled_) return;
      // A null next leaves current_ at the previous request; passed to followRedirect, it stops at
      // the redirect.
      if (next) {
        std::lock_guard lock(c.mutex_);
        c.current_ = next->copy();
      }
      t->followRedirect(next);
    });
  }

  void transferDidReceiveChallenge(URLTransfer&, const URLAuthenticationChallengeRef& challenge) override {
    post([challenge](URLConnection& c) {
      auto auth = std::dynamic_pointer_cast<URLConnectionAuthenticationDelegate>(c.delegate());
      if (auth)
        auth->connectionWillSendRequestForAuthenticationChallenge(c, challenge);
      else
        challenge->sender()->performDefaultHandling(*challenge);
    });
  }

  void transferDidReceiveResponse(URLTransfer&, const URLResponseRef& response) override {
    post([response](URLConnection& c) {
      {
        std::lock_guard lock(c.mutex_);
        // Each response restarts collection: a cacheable one starts an empty buffer, and any other
        // discards whatever an earlier response left.
        if (isCacheable(c.current_, response))
          c.cacheable_ = Bytes();
        else
          c.cacheable_.reset();
      }
      if (auto d = c.delegate()) d->connectionDidReceiveResponse(c, response);
    });
  }

  void transferDidReceiveData(URLTransfer&, Bytes&& data) override {
    auto shared = std::make_shared<Bytes>(std::move(data));
    post([shared](URLConnection& c) {
      {
        std::lock_guard lock(c.mutex_);
        if (c.cacheable_) {
          // Past the cap, collection stops for the rest of this response, because later chunks
          // find cacheable_ empty. Example: 1,000,000 bytes held plus a 60,000-byte chunk exceeds
          // 1,048,576, so nothing is offered.
          if (c.cacheable_->size() + shared->size() > kMaxCacheableBody)
            c.cacheable_.reset();
          else
            c.cacheable_->insert(c.cacheable_->end(), shared->begin(), shared->end());
        }
      }
      if (auto d = c.delegate()) d->connectionDidReceiveData(c, *shared);
    });
  }

  void transferDidSendBodyData(URLTransfer&, std::int64_t written, std::int64_t total,
                               std::int64_t expected) override {
    post([=](URLConnection& c) {
      if (auto d = c.delegate())
        d->connectionDidSendBodyData(c, static_cast<long>(written), static_cast<long>(total), static_cast<long>(expected));
    });
  }

  void transferDidFinish(URLTransfer& transfer) override {
    // Read from the transfer here, in the engine callback, and carried into the event rather than
    // looked up later on the delegate's thread.
    auto response = transfer.response();
    auto proposal = transfer.proposedCachedResponse();
    auto asked = transfer.originalRequest();
    post([response, proposal, asked](URLConnection& c) {
      std::optional<Bytes> body;
      std::shared_ptr<URLCache> cache;
      {
        std::lock_guard lock(c.mutex_);
        // Moving out of an optional leaves it engaged; the reset after it makes cacheable_ truly
        // empty.
        body = std::move(c.cacheable_);
        c.cacheable_.reset();
        cache = c.cache_;
      }
      auto d = c.delegate();
      if (cache) {
        // The delegate decides what the cache keeps: the answer, another one, or nothing.
        if (proposal) {
          // With a cache, the transfer's proposal is offered, not the collected body. Whatever the
          // delegate returns, null included, goes to URLCacheLoad::store.
          CachedURLResponseRef kept = d ? d->connectionWillCacheResponse(c, proposal) : proposal;
          if (c.cancelled_) return;
          URLCacheLoad::store(*cache, asked, kept);
        }
      } else if (d && body && response) {
        // Without a cache the delegate still gets its say, as it would.
        d->connectionWillCacheResponse(c, std::make_shared<CachedURLResponse>(response, std::move(*body)));
        // A cancel from inside connectionWillCacheResponse ends the load here. No finish callback
        // follows, and cancel has already dropped self_ and the delegate.
        if (c.cancelled_) return;
      }
      // After release drops self_, the strong reference held by the running drain keeps the
      // connection alive until this event returns.
      c.ended_ = true;
      if (d) d->connectionDidFinishLoading(c);
      c.release();
    });
  }

  void transferDidFail(URLTransfer&, const ErrorRef& error) override {
    post([error](URLConnection& c) {
      c.ended_ = true;
      if (auto d = c.delegate()) d->connectionDidFailWithError(c, error);
      c.release();
    });
  }

 private:
  // An event for a connection already gone is dropped. The queued lambda holds it only weakly and
  // skips the event if a cancel came first, so a cancel silences everything still in flight.
  void post(std::function<void(URLConnection&)> event) {
    auto c = connection_.lock();
    if (!c) return;
    std::weak_ptr<URLConnection> weak = c;
    c->enqueue([weak, event = std::move(event)] {
      if (auto conn = weak.lock())
        if (!conn->cancelled_) event(*conn);
    });
  }

  std::weak_ptr<URLConnection> connection_;
  bool handlesChallenges_;
};

// --- the connection --------------------------------------------------------------------------------

URLConnection::URLConnection(URLRequestRef request, std::shared_ptr<URLConnectionDelegate> delegate)
    : original_(request ? request->copy() : nullptr), current_(original_), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() {
  // A connection that goes away takes its load with it.
  if (transfer_) transfer_->cancel();
}

std::shared_ptr<URLConnection> URLConnection::create(const URLRequestRef& request,
                                                     std::shared_ptr<URLConnectionDelegate> delegate,
                                                     bool startImmediately) {
  // Must be made through make_shared, since start, enqueue and beginTransfer all call
  // shared_from_this.
  auto c = std::make_shared<URLConnection>(request, std::move(delegate));
  if (startImmediately) {
    c->scheduleInRunLoop(RunLoop::current(), NSDefaultRunLoopMode);
    c->start();
  }
  return c;
}

// A null request, URL or scheme is refused; the scheme is compared in lowercase.
bool URLConnection::canHandleRequest(const URLRequestRef& request) {
  if (!request || !request->URL() || !request->URL()->scheme()) return false;
  std::string s = *request->URL()->scheme();
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s == "http" || s == "https" || s == "file" || s == "data";
}

void URLConnection::scheduleInRunLoop(const std::shared_ptr<RunLoop>& runLoop, const RunLoopMode& mode) {
  std::lock_guard lock(mutex_);
  if (runLoop_ && runLoop_ != runLoop) modes_.clear();  // one run loop at a time
  runLoop_ = runLoop;
  for (const auto& m : modes_)
    if (m == mode) return;
  modes_.push_back(mode);
}

void URLConnection::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const RunLoopMode& mode) {
  std::lock_guard lock(mutex_);
  // Calls naming another run loop are ignored. Removing the last mode leaves runLoop_ set with no
  // modes, and enqueue then falls back to the default mode.
  if (runLoop_ != runLoop) return;
  std::erase(modes_, mode);
}

// When more than one target is set, enqueue prefers the operation queue, then the dispatch queue,
// then the run loop.
void URLConnection::setDelegateQueue(const std::shared_ptr<OperationQueue>& queue) {
  std::lock_guard lock(mutex_);
  operationQueue_ = queue;
}

void URLConnection::setDelegateQueue(const dispatch::QueueRef& queue) {
  std::lock_guard lock(mutex_);
  dispatchQueue_ = queue;
}

std::shared_ptr<URLConnectionDelegate> URLConnection::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

URLRequestRef URLConnection::originalRequest() const {
  std::lock_guard lock(mutex_);
  return original_;
}

URLRequestRef URLConnection::currentRequest() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// start runs once and is refused after cancel. self_ keeps the connection alive until release or
// cancel. With nothing scheduled, it takes the caller's run loop in the default mode, so every
// event runs there.
void URLConnection::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_ || cancelled_) return;
    started_ = true;
    self_ = std::static_pointer_cast<URLConnection>(shared_from_this());
    if (!runLoop_ && !dispatchQueue_ && !operationQueue_) {
      runLoop_ = RunLoop::current();
      modes_ = {NSDefaultRunLoopMode};
    }
  }
  // The delegate sees the first request before it goes out, as it sees each redirect.
  enqueue([this] {
    if (cancelled_) return;
    URLRequestRef request = currentRequest();
    if (auto d = delegate()) {
      request = d->connectionWillSendRequest(*this, request, nullptr);
      if (cancelled_) return;
      // A null first request cancels, which also drops self_ and the delegate.
      if (!request) {
        cancel();
        return;
      }
      std::lock_guard lock(mutex_);
      current_ = request->copy();
    }
    beginTransfer(currentRequest());
  });
}

void URLConnection::beginTransfer(URLRequestRef request) {
  // The delegate's type, tested once here, decides for the whole load whether challenges reach the
  // delegate.
  bool handlesChallenges = std::dynamic_pointer_cast<URLConnectionAuthenticationDelegate>(delegate()) != nullptr;
  auto client = std::make_shared<Client>(std::static_pointer_cast<URLConnection>(shared_from_this()), handlesChallenges);
  auto transfer = URLTransfer::create(request, client);
  transfer->setChallengeCancelledErrorCode(NSURLErrorUserCancelledAuthentication);
  auto cache = URLCache::sharedURLCache();
  // cache_ remembers this cache, so transferDidFinish stores into the same one even if the shared
  // cache is later replaced.
  transfer->setURLCache(cache, true);
  {
    std::lock_guard lock(mutex_);
    // A cancel that landed while the transfer was being built wins: the transfer is dropped
    // without starting.
    if (cancelled_) return;
    transfer_ = transfer;
    cache_ = cache;
  }
  transfer->start();
}

void URLConnection::cancel() {
  // The exchange makes cancel run only once. keep and delegate are destroyed when this function
  // returns, after the mutex is unlocked, so the connection's own last reference never dies while
  // mutex_ is held.
  if (cancelled_.exchange(true)) return;
  std::shared_ptr<URLConnection> keep;
  std::shared_ptr<URLConnectionDelegate> delegate;
  URLTransferRef transfer;
  {
    std::lock_guard lock(mutex_);
    keep = std::move(self_);
    delegate = std::move(delegate_);
    transfer = std::move(transfer_);
    pending_.clear();
  }
  if (transfer) transfer->cancel();
}

// Same hand-off as cancel without cancelling. It is used after the final callback, when the
// transfer has ended and only needs dropping.
void URLConnection::release() {
  std::shared_ptr<URLConnection> keep;
  std::shared_ptr<URLConnectionDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    keep = std::move(self_);
    delegate = std::move(delegate_);
    transfer_.reset();
  }
}

// Only the first event since the last drain schedules one; later events just join pending_. So at
// most one drain is outstanding, and events keep their arrival order. The target is read under the
// lock and scheduled after it is released.
void URLConnection::enqueue(std::function<void()> event) {
  std::shared_ptr<RunLoop> loop;
  std::vector<RunLoopMode> modes;
  dispatch::QueueRef queue;
  std::shared_ptr<OperationQueue> opQueue;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(event));
    if (drainScheduled_) return;
    drainScheduled_ = true;
    loop = runLoop_;
    modes = modes_;
    queue = dispatchQueue_;
    opQueue = operationQueue_;
  }
  auto self = std::static_pointer_cast<URLConnection>(shared_from_this());
  // The drain block holds the connection strongly, keeping it (and the raw this in queued events)
  // alive until the drain ends.
  auto drainBlock = [self] { self->drain(); };
  if (opQueue)
    opQueue->addOperationWithBlock(drainBlock);
  else if (queue)
    dispatch::async(queue, drainBlock);
  else if (loop)
    loop->perform(drainBlock, modes.empty() ? std::vector<RunLoopMode>{NSDefaultRunLoopMode} : modes);
}

void URLConnection::drain() {
  // One drain at a time, events in arrival order, whatever queue runs it.
  for (;;) {
    std::function<void()> event;
    {
      std::lock_guard lock(mutex_);
      // Finding the queue empty and clearing drainScheduled_ happen in one locked step, so an
      // enqueue racing with the end schedules a fresh drain instead of being lost. Once cancelled,
      // remaining events are discarded.
      if (pending_.empty() || cancelled_) {
        pending_.clear();
        drainScheduled_ = false;
        return;
      }
      event = std::move(pending_.front());
      pending_.pop_front();
    }
    event();
  }
}

// --- one-shot forms --------------------------------------------------------------------------------

namespace {

struct Collected {
  URLResponseRef response;
  Bytes data;
  ErrorRef error;
};

// Collects a transfer's answer for the one-shot forms, following redirects and applying the
// default trust handling on the loading thread.
class CollectingClient : public URLTransferClient {
 public:
  explicit CollectingClient(std::function<void(Collected&&)> done) : done_(std::move(done)) {}
  void transferDidReceiveResponse(URLTransfer&, const URLResponseRef& response) override { result_.response = response; }
  // The first chunk is moved in whole; later ones are appended.
  void transferDidReceiveData(URLTransfer&, Bytes&& data) override {
    if (result_.data.empty())
      result_.data = std::move(data);
    else
      result_.data.insert(result_.data.end(), data.begin(), data.end());
  }
  void transferDidFinish(URLTransfer&) override { done_(std::move(result_)); }
  // On failure any body so far is dropped, so callers get the error with no data.
  void transferDidFail(URLTransfer&, const ErrorRef& error) override {
    result_.error = error;
    result_.data.clear();
    done_(std::move(result_));
  }

 private:
  std::function<void(Collected&&)> done_;
  Collected result_;
};

// Synchronous loads under way. The exit stops the loading thread with the services; a load it has
// not ended by then never will, so its caller is let go with -999, and a load asked for later
// fails so at once.
class SynchronousLoads {
 public:
  static SynchronousLoads& shared() {
    static SynchronousLoads* made = [] {
      auto* loads = new SynchronousLoads;  // never destroyed: callers may be let go while the process ends
      // The exit producer is registered once, when the registry is first used, so stop runs when
      // the process exits.
      core::addJoinedExitProducer([loads] { loads->stop(); }, [](double) { return true; });
      return loads;
    }();
    return *made;
  }
  // Registers how to let a caller go; 0 (nothing registered) once the loading thread stopped.
  std::uint64_t add(std::function<void()> release) {
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    // Ids start at 1, leaving 0 free to mean refused.
    const std::uint64_t id = next_++;
    waiting_.emplace(id, std::move(release));
    return id;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
  }

 private:
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Each release takes only its waiter's own condition mutex. Entries stay in the map until
    // their caller removes them.
    for (auto& [id, release] : waiting_) release();
  }

  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> waiting_;
  std::uint64_t next_ = 1;
  bool stopped_ = false;
};

}  // namespace

std::optional<Bytes> URLConnection::sendSynchronousRequest(const URLRequestRef& request, URLResponseRef* response,
                                                           ErrorRef* error) {
  struct Wait {
    core::Condition condition;
    bool done = false;
    bool letGo = false;  // by the exit, before the load ended
    Collected result;
  };
  auto wait = std::make_shared<Wait>();
  auto client = std::make_shared<CollectingClient>([wait](Collected&& result) {
    std::lock_guard lock(wait->condition.mutex());
    wait->result = std::move(result);
    wait->done = true;
    wait->condition.notifyAll();
  });
  // Two paths can end the wait: the collecting client on finish or failure, and the exit's
  // release. Whichever runs first under the condition mutex sets done; the release checks done, so
  // it never overwrites a real result.
  const std::uint64_t waiter = SynchronousLoads::shared().add([wait, request] {
    std::lock_guard lock(wait->condition.mutex());
    if (wait->done) return;
    wait->result = Collected{nullptr, {}, makeURLError(NSURLErrorCancelled, request ? request->URL() : nullptr)};
    wait->done = true;
    wait->letGo = true;
    wait->condition.notifyAll();
  });
  if (!waiter) {
    // The loading thread has stopped for good: the load is not made.
    if (response) *response = nullptr;
    if (error) *error = makeURLError(NSURLErrorCancelled, request ? request->URL() : nullptr);
    return std::nullopt;
  }
  auto transfer = URLTransfer::create(request, client);
  transfer->setURLCache(URLCache::sharedURLCache());
  transfer->start();
  {
    // The engine ends every transfer (at the latest by its time-out on the platform clock), so
    // this wait has an end without running anyone's run loop; once the exit stops the engine,
    // the load is let go.
    std::unique_lock lock(wait->condition.mutex());
    while (!wait->done) wait->condition.wait(lock);
  }
  SynchronousLoads::shared().remove(waiter);
  // A load let go by the exit may still be running in the engine, so it is cancelled here.
  if (wait->letGo) transfer->cancel();
  if (response) *response = wait->result.response;
  if (error) *error = wait->result.error;
  // On failure, nullopt is returned even when a response arrived; *response still receives it.
  if (wait->result.error) return std::nullopt;
  return std::move(wait->result.data);
}

void URLConnection::sendAsynchronousRequest(const URLRequestRef& request, const dispatch::QueueRef& queue,
                                            CompletionHandler handler) {
  // The client fires on the loading thread. The result moves into a shared block so the copyable
  // queued lambda can carry it, and data stays empty when there is an error.
  auto client = std::make_shared<CollectingClient>([queue, handler](Collected&& result) {
    auto shared = std::make_shared<Collected>(std::move(result));
    dispatch::async(queue, [handler, shared] {
      std::optional<Bytes> data;
      if (!shared->error) data = std::move(shared->data);
      handler(shared->response, data, shared->error);
    });
  });
  auto transfer = URLTransfer::create(request, client);
  transfer->setURLCache(URLCache::sharedURLCache());
  transfer->start();
}

void URLConnection::sendAsynchronousRequest(const URLRequestRef& request, const std::shared_ptr<OperationQueue>& queue,
                                            CompletionHandler handler) {
  // Same as the dispatch-queue form, except the handler runs as an operation on the given queue.
  auto client = std::make_shared<CollectingClient>([queue, handler](Collected&& result) {
    auto shared = std::make_shared<Collected>(std::move(result));
    queue->addOperationWithBlock([handler, shared] {
      std::optional<Bytes> data;
      if (!shared->error) data = std::move(shared->data);
      handler(shared->response, data, shared->error);
    });
  });
  auto transfer = URLTransfer::create(request, client);
  transfer->setURLCache(URLCache::sharedURLCache());
  transfer->start();
}

}  // namespace ns
