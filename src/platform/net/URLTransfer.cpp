// URLTransfer: a front end's handle on one load, which it drives by posting to the engine.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/net/URLCacheLoad.h"
#include "platform/net/URLLoadingEngine.h"

namespace ns {

namespace {

// Guards the default User-Agent; both the setter and the getter lock it.
std::mutex gUserAgentMutex;
std::string& userAgentStorage() {
  // Never destroyed: the loading thread may still configure a transfer while the process exits.
  static auto* ua = new std::string(std::string(program_invocation_short_name) + "/1.0");
  return *ua;
}

}  // namespace

// Without a request stream, nullptr is provided, which fails the load with -1021.
void URLTransferClient::transferNeedNewBodyStream(URLTransfer& transfer) {
  const InputStreamRef& stream = transfer.originalRequest()->HTTPBodyStream();
  transfer.provideBodyStream(stream ? stream->copyStream() : nullptr);
}

void URLTransferClient::transferWillRedirect(URLTransfer& transfer, const HTTPURLResponseRef&,
                                             const URLRequestRef& proposedRequest) {
  transfer.followRedirect(proposedRequest);
}

// Answers with no credential.
void URLTransferClient::transferDidReceiveChallenge(URLTransfer&, const URLAuthenticationChallengeRef& challenge) {
  challenge->answer(NSURLSessionAuthChallengePerformDefaultHandling);
}

URLTransfer::URLTransfer(URLRequestRef request, std::shared_ptr<URLTransferClient> client)
    : original_(request), current_(request), impl_(std::make_unique<Impl>()) {
  impl_->client = std::move(client);
  // The connection owner is taken only when the client judges server trust. Otherwise it stays
  // null, so such connections are not shared.
  impl_->handlesChallenges = impl_->client && impl_->client->transferHandlesChallenges();
  if (impl_->handlesChallenges) impl_->connectionOwner = impl_->client->transferConnectionOwner();
  if (request) {
    expectedToSend_ = expectedBodyLength(*request);
    impl_->maxAnswer = request->answerLimit();
    // Page is checked before picture; everything else counts as an app load.
    impl_->slotClient = request->isPageLoad()      ? TransferSlots::Client::Page
                        : request->isPictureLoad() ? TransferSlots::Client::Picture
                                                   : TransferSlots::Client::App;
    // Every load has a deadline for its whole answer unless its client names a longer one (a
    // session sets its own limit later).
    impl_->resourceTimeout =
        request->answerDeadline() > 0 ? request->answerDeadline() : URLRequest::kDefaultAnswerDeadline;
  }
}

// A body in HTTPBody counts by its size, whatever Content-Length says. For a stream, "1234" gives
// 1234, while "", "12x" or "-5" give -1. No body gives 0.
std::int64_t URLTransfer::expectedBodyLength(const URLRequest& request) {
  if (request.HTTPBody()) return static_cast<std::int64_t>(request.HTTPBody()->size());
  if (!request.HTTPBodyStream()) return 0;
  if (auto length = request.valueForHTTPHeaderField("Content-Length")) {
    char* end = nullptr;
    long long n = std::strtoll(length->c_str(), &end, 10);
    if (!length->empty() && end && *end == '\0' && n >= 0) return n;
  }
  return -1;
}

URLTransfer::~URLTransfer() = default;

std::shared_ptr<URLTransfer> URLTransfer::create(URLRequestRef request, std::shared_ptr<URLTransferClient> client) {
  // The engine works on its own copy: a mutable request changed after the start changes nothing.
  URLRequestRef snapshot = request ? request->copy() : URLRequest::requestWithURL(nullptr);
  return std::make_shared<URLTransfer>(std::move(snapshot), std::move(client));
}

void URLTransfer::start() {
  // started_ makes only the first call do anything.
  if (started_.exchange(true)) return;
  impl_->postedAt = platformNow();
  // startedAt stays NaN unless setAskedAt set it, so a time given by the front end is kept.
  if (std::isnan(impl_->startedAt)) impl_->startedAt = impl_->postedAt;
  auto self = shared_from_this();
  URLRequestRef asked = currentRequest();
  // The cache is consulted only for a GET and only when setURLCache gave one.
  if (auto cache = asked && asked->HTTPMethod() == "GET" ? impl_->cache : nullptr) {
    auto decision = URLCacheLoad::decide(*asked, *cache, core::Clock::current().wallTime());
    // Serve and Unavailable are answered from the cached entry without going to the network.
    if (decision.plan == URLCacheLoad::Plan::Serve || decision.plan == URLCacheLoad::Plan::Unavailable) {
      impl_->cachedAnswer = decision.cached;
      URLLoadingEngine::shared().post([self] { URLLoadingEngine::shared().serveCached(self); });
      return;
    }
    if (decision.plan == URLCacheLoad::Plan::Revalidate) {
      // current_ is replaced under mutex_ because currentRequest reads it from other threads.
      std::lock_guard lock(mutex_);
      current_ = URLCacheLoad::conditionalRequest(*asked, *decision.cached);
    }
    // The client is wrapped so the network answer is handed to the cache; with frontEndStores it
    // is only proposed.
    impl_->client = URLCacheLoad::cachingClient(impl_->client, cache, asked, decision.cached, impl_->frontEndStores);
  }
  URLLoadingEngine::shared().post([self] { URLLoadingEngine::shared().begin(self); });
}

void URLTransfer::setURLCache(std::shared_ptr<URLCache> cache, bool frontEndStores) {
  impl_->cache = std::move(cache);
  impl_->frontEndStores = frontEndStores;
}

std::shared_ptr<CachedURLResponse> URLTransfer::proposedCachedResponse() const {
  std::lock_guard lock(mutex_);
  return proposal_;
}

void URLTransfer::cancel() {
  // Only the first call posts the abort.
  if (cancelled_.exchange(true)) return;
  auto self = shared_from_this();
  URLLoadingEngine::shared().post([self] { URLLoadingEngine::shared().abort(self); });
}

void URLTransfer::followRedirect(URLRequestRef request) {
  auto self = shared_from_this();
  // A null request passes through and means "stop at this redirect".
  URLRequestRef snapshot = request ? request->copy() : nullptr;
  URLLoadingEngine::shared().post([self, snapshot] { URLLoadingEngine::shared().follow(self, snapshot); });
}

void URLTransfer::provideBodyStream(InputStreamRef stream) {
  auto self = shared_from_this();
  URLLoadingEngine::shared().post(
      [self, stream = std::move(stream)] { URLLoadingEngine::shared().bodyStreamProvided(self, stream); });
}

void URLTransfer::setSuspended(bool suspended) {
  // idleHeld_ is set before the engine runs the posted suspend, so the idle time-out cannot fire
  // in between. Releasing does not clear it here.
  if (suspended) idleHeld_ = true;
  auto self = shared_from_this();
  URLLoadingEngine::shared().post([self, suspended] { URLLoadingEngine::shared().suspend(self, suspended); });
}

void URLTransfer::setResourceTimeout(double seconds) {
  // Example: a session limit of 60 and a request deadline of 30 give 30. A session limit of 0
  // becomes infinity, then 30. With no request deadline, 0 stays infinity.
  double limit = seconds > 0 ? seconds : std::numeric_limits<double>::infinity();
  // A deadline the request carries holds whatever the session allows.
  if (original_ && original_->answerDeadline() > 0) limit = std::min(limit, original_->answerDeadline());
  impl_->resourceTimeout = limit;
}

// start keeps this value instead of its own posting time, because startedAt is no longer NaN.
void URLTransfer::setAskedAt(double platformTime) { impl_->startedAt = platformTime; }

void URLTransfer::setCookieStorage(std::shared_ptr<HTTPCookieStorage> storage) { impl_->cookieStorage = std::move(storage); }

URLRequestRef URLTransfer::originalRequest() const {
  std::lock_guard lock(mutex_);
  return original_;
}

URLRequestRef URLTransfer::currentRequest() const {
  std::lock_guard lock(mutex_);
  return current_;
}

URLResponseRef URLTransfer::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}

void URLTransfer::setDefaultUserAgent(std::string userAgent) {
  std::lock_guard lock(gUserAgentMutex);
  userAgentStorage() = std::move(userAgent);
}

std::string URLTransfer::defaultUserAgent() {
  std::lock_guard lock(gUserAgentMutex);
  return userAgentStorage();
}

}  // namespace ns
