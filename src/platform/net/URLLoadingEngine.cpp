// The URL-loading engine: one thread owning a libcurl multi handle runs every transfer of the
// process. Front ends talk to it only by posting commands (start, cancel, answers), so nothing
// they do blocks it and nothing it does waits for them.
//
// TLS trust is ours, not curl's: curl's own peer and host checks are off, and a certificate-verify
// callback installed on each connection's SSL_CTX turns the peer chain into a sec::Trust. Without
// a front end that judges trust, the callback applies the default handling on the spot (chain to
// a system or device anchor, host name). With one, the answer has to come from another thread, and
// the handshake cannot wait for it: this curl cannot suspend a handshake, and blocking the callback
// would stall every other transfer (and deadlock a synchronous request made from the thread that
// must answer). So the callback records the chain and fails that handshake before any request
// byte is sent; the transfer then waits, off the wire, for the answer. An accepted trust is
// remembered by the exact chain (a SHA-256 over its DER certificates) and the transfer connects
// again; the new handshake passes only if the server presents that same chain. TLS session
// resumption is off so that no connection skips the callback. A connection that default handling
// accepted is kept for later transfers under default handling; one an owner accepted goes back
// to that owner's own pool (a libcurl share handle holding only connections), never to the common
// one, and an owner that names no pool gets a new connection for each transfer.
//
// Connections are few whatever the callers start: TransferSlots lets a handful of transfers per
// host (and a few dozen in all) be on the wire, and the rest wait, in order, without a socket. A
// transfer holds its slot while it has a curl handle; one that waits for its front end (a
// redirect, a challenge, a new body stream) gives it up, so a front end that answers late (or a
// synchronous load on the thread that must answer) never blocks the others.
//
// Time-outs follow the platform clock: each transfer has an idle deadline (time-out interval after
// its last activity; a transfer waiting for a slot has not started and is not idle). Interim
// answers (1xx) are not activity: a server that sends "100 Continue" for ever still times out. A
// watchdog thread sleeps on a core::Condition until the earliest deadline (a manual clock wakes it
// when advanced) and then wakes the engine, which fails late transfers with -1001. The whole-load
// limit (setResourceTimeout) counts from start(), waiting included.
//
// A body stream (an upload produced while it is sent) is read by a pump thread of its own, never
// on the loading thread: a stream may take its time (a throttled multipart body pauses between
// reads on the platform clock). The pump fills a bounded buffer; curl's read callback takes from
// it and, when it is empty, pauses the upload until the pump has more.

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/dispatch/HandOffBatch.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/HTTPToken.h"
#include "platform/net/TransferSlots.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLCacheLoad.h"
#include "platform/net/URLError.h"
#include "platform/net/URLTransfer.h"
#include "platform/security/TrustOpenSSL.h"
#include "platform/system/NetworkState.h"

namespace ns {

namespace {

constexpr int kMaxRedirects = 16;
constexpr int kMaxTrustRetries = 3;

std::mutex gUserAgentMutex;
std::string& userAgentStorage() {
  // Never destroyed: the loading thread may still configure a transfer while the process exits.
  static auto* ua = new std::string(std::string(program_invocation_short_name) + "/1.0");
  return *ua;
}

std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A hop from https to http when the load's first request refuses that.
bool isDowngrade(const URLTransfer& t, const URLRequest& from, const URL& to) {
  auto fromScheme = from.URL() ? from.URL()->scheme() : std::nullopt;
  return t.originalRequest()->refusesInsecureRedirects() && fromScheme && lowercase(*fromScheme) == "https" &&
         lowercase(to.scheme().value_or("")) == "http";
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

double platformNow() { return core::Clock::current().now(); }

}  // namespace

enum class TransferPhase { Idle, Running, AwaitingRedirect, AwaitingChallenge, AwaitingBodyStream, Done };

// Reads a body stream on its own thread into a bounded buffer that curl's read callback drains.
struct BodyPump {
  static constexpr std::size_t kCapacity = 64 * 1024;
  static constexpr std::size_t kChunk = 16 * 1024;

  explicit BodyPump(InputStreamRef s) : stream(std::move(s)) {}

  InputStreamRef stream;
  core::Condition condition;  // guards everything below
  Bytes buffer;
  std::size_t offset = 0;
  bool eof = false;
  ErrorRef error;
  bool failed = false;
  bool stopped = false;
  bool started = false;
  bool curlWaiting = false;  // the read callback paused the upload for want of bytes
  std::int64_t handed = 0;   // bytes given to curl
  std::int64_t declared = -1;  // the length announced for the body, -1 when sent in chunks

  std::size_t buffered() const { return buffer.size() - offset; }

  // Starts the reader (once). `wake` runs, off every lock, when bytes arrive for a paused upload.
  void start(std::function<void()> wake) {
    {
      std::lock_guard lock(condition.mutex());
      if (started) return;
      started = true;
    }
    // The thread owns a share of the pump and ends on its own: a stream that waits (on the
    // platform clock) is never joined by the loading thread.
    std::thread([self = shared(), wake = std::move(wake)] { self->run(wake); }).detach();
  }

  void stop() {
    std::lock_guard lock(condition.mutex());
    stopped = true;
    condition.notifyAll();
  }

  // curl's read callback: bytes, 0 at the end, or a pause / abort signal.
  size_t take(char* out, size_t room) {
    std::lock_guard lock(condition.mutex());
    if (buffered() > 0) {
      std::size_t n = std::min(room, buffered());
      std::memcpy(out, buffer.data() + offset, n);
      offset += n;
      handed += static_cast<std::int64_t>(n);
      if (offset == buffer.size()) {
        buffer.clear();
        offset = 0;
      }
      condition.notifyAll();
      return n;
    }
    if (failed) return CURL_READFUNC_ABORT;
    if (eof) {
      // A stream that ends before its announced length would leave the server waiting for
      // the rest: the upload breaks off instead.
      if (declared >= 0 && handed < declared) {
        failed = true;
        return CURL_READFUNC_ABORT;
      }
      return 0;
    }
    curlWaiting = true;
    return CURL_READFUNC_PAUSE;
  }

  std::shared_ptr<BodyPump> shared();
  std::weak_ptr<BodyPump> weakSelf;

 private:
  void run(const std::function<void()>& wake) {
    pthread_setname_np(pthread_self(), "URLBodyStream");
    stream->open();
    Bytes chunk(kChunk);
    for (;;) {
      {
        std::unique_lock lock(condition.mutex());
        while (!stopped && buffered() >= kCapacity) condition.wait(lock);
        if (stopped) break;
      }
      long n = stream->streamStatus() == NSStreamStatusError ? -1 : stream->read(chunk.data(), chunk.size());
      bool notify = false, done = false;
      {
        std::lock_guard lock(condition.mutex());
        if (stopped) break;
        if (n > 0) {
          buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
        } else if (n == 0 && stream->streamStatus() != NSStreamStatusError) {
          eof = true;
          done = true;
        } else {
          failed = true;
          error = stream->streamError();
          done = true;
        }
        notify = curlWaiting;
        curlWaiting = false;
      }
      if (notify) wake();
      if (done) break;
    }
    stream->close();
  }
};

std::shared_ptr<BodyPump> BodyPump::shared() { return weakSelf.lock(); }

std::shared_ptr<BodyPump> makeBodyPump(InputStreamRef stream) {
  auto pump = std::make_shared<BodyPump>(std::move(stream));
  pump->weakSelf = pump;
  return pump;
}

struct URLTransfer::Impl {
  std::shared_ptr<URLTransferClient> client;
  TransferPhase phase = TransferPhase::Idle;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  Bytes body;  // what curl uploads; must outlive the easy handle
  std::string host;
  int port = 0;
  std::string scheme;
  bool handlesChallenges = false;
  std::weak_ptr<const void> connectionOwner;  // whose pool the connection comes from (judged by its owner)
  bool inPool = false;                        // the easy handle joined connectionOwner's pool
  double timeout = URLRequest::kDefaultTimeoutInterval;
  // Platform time when the owner started the transfer: time-outs count from there, not from when
  // the engine thread got round to it (a manual clock may move in between).
  double startedAt = std::numeric_limits<double>::quiet_NaN();
  double deadline = std::numeric_limits<double>::infinity();
  double resourceTimeout = std::numeric_limits<double>::infinity();
  double resourceDeadline = std::numeric_limits<double>::infinity();
  bool suspended = false;
  std::shared_ptr<HTTPCookieStorage> cookieStorage;  // null: the shared jar
  std::shared_ptr<URLCache> cache;                   // null: no cache
  bool frontEndStores = false;
  CachedURLResponseRef cachedAnswer;                 // served without a request
  std::shared_ptr<BodyPump> pump;
  curl_off_t streamLength = -1;

  double earliestDeadline() const { return std::min(deadline, resourceDeadline); }
  HTTPCookieStorage& cookies() const {
    return cookieStorage ? *cookieStorage : *HTTPCookieStorage::sharedHTTPCookieStorage();
  }

  // The response head being read.
  long status = 0;
  std::string httpVersion;
  HTTPHeaderFields headers;
  bool headComplete = false;
  // A redirect or an authentication request is held back (with its body) until the front end
  // decides whether to follow it or take it as the answer.
  enum class Held { None, Redirect, Authentication } held = Held::None;
  HTTPURLResponseRef heldResponse;
  Bytes heldBody;
  // HTTP authentication.
  std::string authorization;  // the Authorization field a credential gave
  long authFailures = 0;
  enum class Asking { Trust, Authentication } asking = Asking::Trust;
  int redirects = 0;
  // The answer-size limit of the original request (0: none), the decoded body bytes of this hop
  // so far, and whether the hop was stopped for passing the limit.
  std::int64_t maxAnswer = 0;
  std::int64_t answerBytes = 0;
  bool overLimit = false;

  // Upload progress.
  curl_off_t lastUploaded = 0;

  // Trust.
  std::string approvedChain;     // SHA-256 of the chain the owner or default handling accepted
  std::string pendingChain;      // the chain waiting for the owner's answer
  sec::TrustRef pendingTrust;
  sec::TrustRef rejectedTrust;   // default handling refused this chain
  int trustRetries = 0;
};

// -------------------------------------------------------------------------------------------------

class URLLoadingEngine {
 public:
  static URLLoadingEngine& shared() {
    // Made once and never destroyed: its threads serve the process until it exits.
    static URLLoadingEngine* engine = new URLLoadingEngine();
    return *engine;
  }

  void post(std::function<void()> command) {
    {
      std::lock_guard lock(commandsMutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

  // At exit: the loading thread finishes the step it is in and stops for good, so that nothing
  // uses the TLS library while its own exit handler (registered before ours, so run after it)
  // frees its tables. Waits a bounded real time: a step may be waiting for the exiting thread.
  void parkForExit();

  // Loading thread.
  void begin(const URLTransferRef& t);
  // A load the URL cache answers: its stored answer, or -1008 when there is none.
  void serveCached(const URLTransferRef& t);
  void abort(const URLTransferRef& t);
  void follow(const URLTransferRef& t, URLRequestRef request);
  void answerChallenge(const URLTransferRef& t, URLSessionAuthChallengeDisposition disposition,
                       const URLCredentialRef& credential);
  void bodyStreamProvided(const URLTransferRef& t, InputStreamRef stream);
  void suspend(const URLTransferRef& t, bool suspended);
  void bodyBytesArrived(const URLTransferRef& t);

 private:
  URLLoadingEngine();
  void run();
  void watch();
  void startHop(const URLTransferRef& t);
  void startNetwork(const URLTransferRef& t);
  // The transfer holds a slot: its curl handle goes on the wire.
  void connect(const URLTransferRef& t);
  // Waiting transfers whose turn has come go on the wire.
  void startWaiting();
  static std::string slotKey(const URLTransfer::Impl& im);
  void serveFile(const URLTransferRef& t);
  void serveData(const URLTransferRef& t);
  bool configure(const URLTransferRef& t);
  void releaseEasy(URLTransfer& t);
  // The share handle holding the connections of the transfer's owner (made on first use), or null.
  CURLSH* joinConnectionPool(URLTransfer::Impl& im);
  void leaveConnectionPool(URLTransfer::Impl& im);
  void completed(CURL* easy, CURLcode result);
  void finish(const URLTransferRef& t);
  void fail(const URLTransferRef& t, const ErrorRef& error);
  void failCode(const URLTransferRef& t, long code, const Dictionary& extra = Dictionary());
  void handleRedirect(const URLTransferRef& t);
  void deliverHeld(const URLTransferRef& t);
  void askForAuthentication(const URLTransferRef& t);
  void askForTrust(const URLTransferRef& t);
  void applyDefaultTrust(const URLTransferRef& t);
  void checkDeadlines();
  void networkChanged();

  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onData(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static size_t onRead(char* buffer, size_t size, size_t count, void* user);
  void stopPump(URLTransfer::Impl& im);
  static CURLcode onSSLContext(CURL* easy, void* sslContext, void* user);
  static int onVerify(X509_STORE_CTX* store, void* user);
  void headComplete(URLTransfer* t);

  CURLM* multi_ = nullptr;
  std::mutex commandsMutex_;
  std::vector<std::function<void()>> commands_;
  std::map<URLTransfer*, URLTransferRef> active_;  // loading thread only
  std::map<CURL*, URLTransfer*> byEasy_;
  TransferSlots slots_;  // loading thread only
  // Connections accepted by an owner that judges trust itself, per owner (loading thread only).
  // Keyed by the owner's control block, which the key keeps from being reused by a new owner; a
  // pool goes once its owner is gone and no easy handle uses it.
  struct ConnectionPool {
    CURLSH* share = nullptr;
    int users = 0;
  };
  std::map<std::weak_ptr<const void>, ConnectionPool, std::owner_less<std::weak_ptr<const void>>> pools_;

  core::Condition watchCondition_;
  double nextDeadline_ = std::numeric_limits<double>::infinity();
  // The deadline the watchdog sleeps until: only an earlier one needs to wake it.
  double watchingUntil_ = std::numeric_limits<double>::infinity();
  std::thread thread_;
  std::thread watchdog_;

  std::mutex parkMutex_;
  std::condition_variable parkedCondition_;
  bool parkRequested_ = false;
  bool parked_ = false;
  std::thread::id loadingThread_;
};

URLLoadingEngine::URLLoadingEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
  thread_ = std::thread([this] { run(); });
  watchdog_ = std::thread([this] { watch(); });
  loadingThread_ = thread_.get_id();
  thread_.detach();
  watchdog_.detach();
  std::atexit([] { URLLoadingEngine::shared().parkForExit(); });
  sys::NetworkState::shared().addObserver([this] { post([this] { networkChanged(); }); });
}

void URLLoadingEngine::watch() {
  pthread_setname_np(pthread_self(), "URLLoadTimeouts");
  std::unique_lock lock(watchCondition_.mutex());
  for (;;) {
    double deadline = nextDeadline_;
    if (platformNow() >= deadline) {
      nextDeadline_ = std::numeric_limits<double>::infinity();
      lock.unlock();
      curl_multi_wakeup(multi_);
      lock.lock();
      continue;
    }
    watchingUntil_ = deadline;
    watchCondition_.waitUntil(lock, deadline);
  }
}

void URLLoadingEngine::parkForExit() {
  std::unique_lock lock(parkMutex_);
  parkRequested_ = true;
  if (std::this_thread::get_id() == loadingThread_) return;
  curl_multi_wakeup(multi_);
  parkedCondition_.wait_for(lock, std::chrono::seconds(2), [this] { return parked_; });
}

void URLLoadingEngine::run() {
  pthread_setname_np(pthread_self(), "URLLoading");
  std::vector<std::function<void()>> batch;
  for (;;) {
    {
      std::lock_guard lock(parkMutex_);
      if (parkRequested_) {
        parked_ = true;
        parkedCondition_.notify_all();
        return;
      }
    }
    {
      // What one pass delivers (a response, its data, its end, for every transfer) wakes each
      // front end's queue or run loop once, when the pass is over.
      dispatch::HandOffBatch handOffs;
      {
        std::lock_guard lock(commandsMutex_);
        batch.swap(commands_);
      }
      for (auto& command : batch) command();
      batch.clear();

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE) completed(msg->easy_handle, msg->data.result);
      }
      checkDeadlines();
      startWaiting();
    }

    double earliest = std::numeric_limits<double>::infinity();
    for (auto& [raw, t] : active_) earliest = std::min(earliest, t->impl_->earliestDeadline());
    bool wakeWatchdog;
    {
      // Only a deadline earlier than the one the watchdog sleeps until needs its attention now; a
      // later one it finds when it wakes for the old one (deadlines move later with every byte
      // that arrives, and each new transfer's comes after those before it). So a steady stream
      // of requests does not wake it once a request.
      std::lock_guard lock(watchCondition_.mutex());
      nextDeadline_ = earliest;
      wakeWatchdog = earliest < watchingUntil_;
      if (wakeWatchdog) watchingUntil_ = earliest;
    }
    if (wakeWatchdog) watchCondition_.notifyAll();

    long timeoutMs = -1;
    curl_multi_timeout(multi_, &timeoutMs);
    if (timeoutMs < 0 || timeoutMs > 1000) timeoutMs = byEasy_.empty() ? 60000 : 1000;
    {
      std::lock_guard lock(commandsMutex_);
      if (!commands_.empty()) timeoutMs = 0;
    }
    if (timeoutMs > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeoutMs), nullptr);
  }
}

// --- starting --------------------------------------------------------------------------------------

void URLLoadingEngine::begin(const URLTransferRef& t) {
  if (t->cancelled_) return;
  active_[t.get()] = t;
  auto& im = *t->impl_;
  double base = std::isnan(im.startedAt) ? platformNow() : im.startedAt;
  if (std::isfinite(im.resourceTimeout)) im.resourceDeadline = base + im.resourceTimeout;
  startHop(t);
  if (im.phase == TransferPhase::Running && std::isfinite(im.deadline)) im.deadline = std::min(im.deadline, base + im.timeout);
}

void URLLoadingEngine::startHop(const URLTransferRef& t) {
  auto& im = *t->impl_;
  URLRequestRef request = t->currentRequest();
  im.timeout = request->timeoutInterval() > 0 ? request->timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
  im.deadline = im.suspended ? std::numeric_limits<double>::infinity() : platformNow() + im.timeout;
  im.phase = TransferPhase::Running;
  const URLRef& url = request->URL();
  if (!url || !url->scheme()) return failCode(t, NSURLErrorUnsupportedURL);
  im.scheme = lowercase(*url->scheme());
  if (im.scheme == "file") return serveFile(t);
  if (im.scheme == "data") return serveData(t);
  if (im.scheme != "http" && im.scheme != "https") return failCode(t, NSURLErrorUnsupportedURL);
  if (!url->host()) return failCode(t, NSURLErrorBadURL);
  im.host = *url->host();
  im.port = url->port().value_or(im.scheme == "https" ? 443 : 80);
  // The emulated device's network decides before any socket is opened.
  auto& network = sys::NetworkState::shared();
  if (network.isOffline()) return failCode(t, NSURLErrorNotConnectedToInternet);
  if (network.isHostUnreachable(im.host)) return failCode(t, NSURLErrorCannotFindHost);
  startNetwork(t);
}

void URLLoadingEngine::startNetwork(const URLTransferRef& t) {
  auto& im = *t->impl_;
  if (const InputStreamRef& stream = t->currentRequest()->HTTPBodyStream()) {
    std::string method = t->currentRequest()->HTTPMethod();
    if (method != "GET" && method != "HEAD") {
      if (!im.pump || im.pump->stream != stream) {
        if (im.pump) im.pump->stop();
        im.pump = makeBodyPump(stream);
      } else {
        bool used;
        {
          std::lock_guard lock(im.pump->condition.mutex());
          used = im.pump->handed > 0 || im.pump->failed;
        }
        if (used) {
          // Part of this stream already went out on an earlier connection: the body has to come
          // from the start, so the owner gives a new stream.
          im.phase = TransferPhase::AwaitingBodyStream;
          if (t->cancelled_ || !im.client) return;
          auto client = im.client;
          client->transferNeedNewBodyStream(*t);
          return;
        }
      }
    }
  } else {
    stopPump(im);
  }
  if (!slots_.acquire(t.get(), slotKey(im))) {
    // Not started yet: its idle time begins when it goes on the wire.
    im.deadline = std::numeric_limits<double>::infinity();
    return;
  }
  connect(t);
}

std::string URLLoadingEngine::slotKey(const URLTransfer::Impl& im) {
  return im.scheme + "://" + lowercase(im.host) + ":" + std::to_string(im.port);
}

void URLLoadingEngine::startWaiting() {
  for (;;) {
    auto ready = slots_.takeReady();
    if (ready.empty()) return;
    for (TransferSlots::Id id : ready) {
      auto it = active_.find(static_cast<URLTransfer*>(const_cast<void*>(id)));
      if (it == active_.end()) {
        slots_.release(id);
        continue;
      }
      URLTransferRef t = it->second;
      auto& im = *t->impl_;
      im.deadline = im.suspended ? std::numeric_limits<double>::infinity() : platformNow() + im.timeout;
      connect(t);
    }
  }
}

void URLLoadingEngine::connect(const URLTransferRef& t) {
  auto& im = *t->impl_;
  im.status = 0;
  im.httpVersion.clear();
  im.headers.clear();
  im.headComplete = false;
  im.held = URLTransfer::Impl::Held::None;
  im.heldResponse.reset();
  im.heldBody.clear();
  im.answerBytes = 0;
  im.overLimit = false;
  im.lastUploaded = 0;
  im.pendingTrust.reset();
  im.pendingChain.clear();
  im.rejectedTrust.reset();
  if (!configure(t)) return failCode(t, NSURLErrorBadURL);
  byEasy_[im.easy] = t.get();
  curl_multi_add_handle(multi_, im.easy);
  if (im.suspended) curl_easy_pause(im.easy, CURLPAUSE_ALL);
}

bool URLLoadingEngine::configure(const URLTransferRef& t) {
  auto& im = *t->impl_;
  URLRequestRef request = t->currentRequest();
  CURL* e = curl_easy_init();
  if (!e) return false;
  im.easy = e;
  curl_easy_setopt(e, CURLOPT_URL, request->URL()->absoluteString().c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Wire-level trace on stderr, for diagnosing a transfer by hand.
  if (std::getenv("GAMEHOST_NET_TRACE")) curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // the emulated device has no proxy; ignore the host's
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects go through the front end
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &URLLoadingEngine::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &URLLoadingEngine::onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &URLLoadingEngine::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  if (im.scheme == "https") {
    // Trust is decided by onVerify (see the top of this file), never "accept anything".
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &URLLoadingEngine::onSSLContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
    if (im.handlesChallenges) {
      // The owner judges each connection it uses: it never borrows one that default handling
      // (or another owner) accepted, and the one it accepts is not lent to anyone else.
      if (CURLSH* pool = joinConnectionPool(im)) {
        curl_easy_setopt(e, CURLOPT_SHARE, pool);
      } else {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
      }
    }
  }

  std::string method = request->HTTPMethod();
  if (!isHTTPToken(method)) return false;
  const auto& body = request->HTTPBody();
  bool sendsBody = method != "GET" && method != "HEAD" && (body.has_value() || method == "POST" || method == "PUT");
  im.body = body ? *body : Bytes();
  bool streams = im.pump && request->HTTPBodyStream() == im.pump->stream && method != "GET" && method != "HEAD";
  if (streams) {
    // The length curl announces: the request's Content-Length, or chunks when it has none.
    im.streamLength = -1;
    if (auto length = request->valueForHTTPHeaderField("Content-Length")) {
      char* end = nullptr;
      long long n = std::strtoll(length->c_str(), &end, 10);
      if (end && *end == '\0' && n >= 0 && !length->empty()) im.streamLength = n;
    }
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &URLLoadingEngine::onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, t.get());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, im.streamLength);
    {
      std::lock_guard lock(im.pump->condition.mutex());
      im.pump->declared = im.streamLength;
    }
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    std::weak_ptr<URLTransfer> weak = t;
    im.pump->start([weak] {
      if (auto strong = weak.lock())
        URLLoadingEngine::shared().post([strong] { URLLoadingEngine::shared().bodyBytesArrived(strong); });
    });
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    if (sendsBody) {
      static const char kEmpty[] = "";
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(im.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, im.body.empty() ? kEmpty : reinterpret_cast<const char*>(im.body.data()));
    }
    if (method != "POST" || !sendsBody) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* list = nullptr;
  bool hasUserAgent = false;
  for (const auto& [name, value] : request->headerFields()) {
    // A field that would split the request (line breaks) is not sent; curl counts the body
    // itself, so a stale Content-Length cannot disagree with it.
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value)) continue;
    if (headerNameEquals(name, "Content-Length")) continue;
    if (headerNameEquals(name, "User-Agent")) hasUserAgent = true;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!hasUserAgent) list = curl_slist_append(list, ("User-Agent: " + URLTransfer::defaultUserAgent()).c_str());
  if (!im.authorization.empty() && !request->valueForHTTPHeaderField("Authorization"))
    list = curl_slist_append(list, ("Authorization: " + im.authorization).c_str());
  if (request->HTTPShouldHandleCookies() && !request->valueForHTTPHeaderField("Cookie")) {
    auto cookies = im.cookies().cookiesForURL(request->URL());
    auto field = HTTPCookie::requestHeaderFieldsWithCookies(cookies)["Cookie"];
    if (auto text = field.string(); text && !hasLineBreak(*text)) list = curl_slist_append(list, ("Cookie: " + *text).c_str());
  }
  list = curl_slist_append(list, "Expect:");
  im.headerList = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  return true;
}

void URLLoadingEngine::releaseEasy(URLTransfer& t) {
  auto& im = *t.impl_;
  slots_.release(&t);
  if (im.easy) {
    byEasy_.erase(im.easy);
    curl_multi_remove_handle(multi_, im.easy);
    curl_easy_cleanup(im.easy);
    im.easy = nullptr;
  }
  leaveConnectionPool(im);
  if (im.headerList) {
    curl_slist_free_all(im.headerList);
    im.headerList = nullptr;
  }
}

CURLSH* URLLoadingEngine::joinConnectionPool(URLTransfer::Impl& im) {
  auto owner = im.connectionOwner.lock();
  if (!owner) return nullptr;
  auto it = pools_.find(owner);
  if (it == pools_.end()) {
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
      curl_share_cleanup(share);
      return nullptr;
    }
    it = pools_.emplace(std::weak_ptr<const void>(owner), ConnectionPool{share, 0}).first;
  }
  ++it->second.users;
  im.inPool = true;
  return it->second.share;
}

void URLLoadingEngine::leaveConnectionPool(URLTransfer::Impl& im) {
  if (!im.inPool) return;
  im.inPool = false;
  if (auto it = pools_.find(im.connectionOwner); it != pools_.end()) --it->second.users;
  // Close the pools of owners that are gone (their connections with them).
  for (auto it = pools_.begin(); it != pools_.end();) {
    if (it->second.users == 0 && it->first.expired()) {
      curl_share_cleanup(it->second.share);
      it = pools_.erase(it);
    } else {
      ++it;
    }
  }
}

void URLLoadingEngine::serveFile(const URLTransferRef& t) {
  const URLRef& url = t->currentRequest()->URL();
  std::string path = url->path();
  // Opened without waiting (a fifo or a terminal would hold this thread, and every transfer
  // with it) and read only when it is a regular file: a device or a pipe has no end to read to.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return failCode(t, NSURLErrorFileDoesNotExist);
    return failCode(t, NSURLErrorNoPermissionsToReadFile);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return failCode(t, directory ? NSURLErrorFileIsDirectory : NSURLErrorNoPermissionsToReadFile);
  }
  const std::int64_t maxAnswer = t->impl_->maxAnswer;
  if (maxAnswer > 0 && st.st_size > maxAnswer) {
    ::close(fd);
    return failCode(t, NSURLErrorDataLengthExceedsMaximum);
  }
  auto response = std::make_shared<URLResponse>(url, MIMETypeForPathExtension(url->pathExtension()),
                                                static_cast<long long>(st.st_size), std::nullopt);
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  auto client = t->impl_->client;
  if (!t->cancelled_ && client) client->transferDidReceiveResponse(*t, response);
  constexpr std::size_t kChunk = 256 * 1024;
  bool failed = false;
  while (!t->cancelled_) {
    Bytes chunk(kChunk);
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    chunk.resize(static_cast<std::size_t>(n));
    t->bytesReceived_ += static_cast<std::int64_t>(chunk.size());
    // A file that grows while it is read (or reports no size) still stops at the limit.
    if (maxAnswer > 0 && t->bytesReceived_ > maxAnswer) {
      ::close(fd);
      return failCode(t, NSURLErrorDataLengthExceedsMaximum);
    }
    if (client) client->transferDidReceiveData(*t, std::move(chunk));
  }
  ::close(fd);
  if (failed) return failCode(t, NSURLErrorResourceUnavailable);
  finish(t);
}

void URLLoadingEngine::serveCached(const URLTransferRef& t) {
  if (t->cancelled_) return;
  active_[t.get()] = t;
  auto& im = *t->impl_;
  im.phase = TransferPhase::Running;
  CachedURLResponseRef cached = std::move(im.cachedAnswer);
  if (!cached) return failCode(t, NSURLErrorResourceUnavailable);
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = cached->response();
  }
  auto client = im.client;
  if (!t->cancelled_ && client) {
    Bytes body = cached->data();
    client->transferDidReceiveResponse(*t, cached->response());
    t->bytesReceived_ += static_cast<std::int64_t>(body.size());
    if (!body.empty() && !t->cancelled_) client->transferDidReceiveData(*t, std::move(body));
  }
  finish(t);
}

void URLLoadingEngine::serveData(const URLTransferRef& t) {
  // data:[<media type>][;base64],<data>
  const URLRef& url = t->currentRequest()->URL();
  std::string specifier = url->resourceSpecifier();
  std::size_t comma = specifier.find(',');
  if (comma == std::string::npos) return failCode(t, NSURLErrorBadURL);
  std::string meta = specifier.substr(0, comma);
  bool isBase64 = meta.size() >= 7 && lowercase(meta.substr(meta.size() - 7)) == ";base64";
  if (isBase64) meta.erase(meta.size() - 7);
  std::optional<std::string> mime, charset;
  parseContentType(meta.empty() ? "text/plain;charset=US-ASCII" : meta, mime, charset);
  if (!mime) mime = "text/plain";
  auto decoded = stringByReplacingPercentEscapesUsingEncoding(specifier.substr(comma + 1), NSISOLatin1StringEncoding);
  std::string raw;
  if (decoded) {
    // Back to the bytes the escapes stood for (Latin-1 maps each byte to one character).
    raw = *encodeText(*decoded, NSISOLatin1StringEncoding);
  } else {
    return failCode(t, NSURLErrorBadURL);
  }
  Bytes body;
  if (isBase64) {
    std::string clean;
    for (char c : raw)
      if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
    if (clean.size() % 4) return failCode(t, NSURLErrorCannotDecodeRawData);
    body.resize(clean.size() / 4 * 3);
    int n = EVP_DecodeBlock(body.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return failCode(t, NSURLErrorCannotDecodeRawData);
    std::size_t pad = 0;
    if (!clean.empty() && clean.back() == '=') pad = clean.size() > 1 && clean[clean.size() - 2] == '=' ? 2 : 1;
    body.resize(static_cast<std::size_t>(n) - pad);
  } else {
    body.assign(raw.begin(), raw.end());
  }
  auto response = std::make_shared<URLResponse>(url, mime, static_cast<long long>(body.size()), charset);
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  auto client = t->impl_->client;
  if (!t->cancelled_ && client) {
    client->transferDidReceiveResponse(*t, response);
    t->bytesReceived_ += static_cast<std::int64_t>(body.size());
    if (!body.empty()) client->transferDidReceiveData(*t, std::move(body));
  }
  finish(t);
}

// --- curl callbacks (loading thread, inside curl_multi_perform) -----------------------------------

size_t URLLoadingEngine::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  bool statusLine = line.rfind("HTTP/", 0) == 0;
  if (statusLine) {
    im.headers.clear();
    im.headComplete = false;
    std::size_t sp = line.find(' ');
    im.httpVersion = line.substr(0, sp);
    im.status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
  }
  // An interim answer brings the real one no nearer: only lines of the real one count as activity.
  if (im.status < 100 || im.status >= 200) im.deadline = platformNow() + im.timeout;
  if (statusLine) return n;
  if (line.empty()) {
    if (im.status >= 100 && im.status < 200) return n;  // an interim answer; the real one follows
    if (!im.headComplete) {
      im.headComplete = true;
      URLLoadingEngine::shared().headComplete(t);
      // An answer that says it is longer than allowed is not read at all.
      if (im.overLimit) return 0;
    }
    return n;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !im.headers.empty()) {
    im.headers.back().second += " " + line.substr(line.find_first_not_of(" \t"));
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  std::size_t v = line.find_first_not_of(" \t", colon + 1);
  std::string value = v == std::string::npos ? std::string() : line.substr(v);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  im.headers.emplace_back(std::move(name), std::move(value));
  return n;
}

void URLLoadingEngine::headComplete(URLTransfer* t) {
  auto& im = *t->impl_;
  URLRequestRef request = t->currentRequest();
  auto response = HTTPURLResponse::create(request->URL(), im.status, im.httpVersion, im.headers);
  // (A HEAD answer's length is that of a body it does not have; 204 and 304 have none either.)
  bool hasBody = request->HTTPMethod() != "HEAD" && im.status != 204 && im.status != 304;
  if (im.maxAnswer > 0 && hasBody && response->expectedContentLength() > im.maxAnswer) {
    im.overLimit = true;
    return;
  }
  if (request->HTTPShouldHandleCookies()) {
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(im.headers, request->URL());
    if (!cookies.empty())
      im.cookies().setCookies(cookies, request->URL(), request->mainDocumentURL());
  }
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  long s = im.status;
  bool redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) &&
                  response->valueForHTTPHeaderField("Location").has_value();
  if (redirect) {
    im.held = URLTransfer::Impl::Held::Redirect;
    im.heldResponse = response;
    return;
  }
  if (s == 401 && im.handlesChallenges && response->valueForHTTPHeaderField("WWW-Authenticate")) {
    im.held = URLTransfer::Impl::Held::Authentication;
    im.heldResponse = response;
    return;
  }
  if (!t->cancelled_ && im.client) im.client->transferDidReceiveResponse(*t, response);
}

size_t URLLoadingEngine::onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  size_t n = size * count;
  im.deadline = platformNow() + im.timeout;
  if (t->cancelled_) return n;
  // Counted after curl's decoding, so a small compressed body stops inflating here at the limit
  // (a short count makes curl end the transfer).
  im.answerBytes += static_cast<std::int64_t>(n);
  if (im.maxAnswer > 0 && im.answerBytes > im.maxAnswer) {
    im.overLimit = true;
    return 0;
  }
  if (im.held != URLTransfer::Impl::Held::None) {
    im.heldBody.insert(im.heldBody.end(), data, data + n);
    return n;
  }
  t->bytesReceived_ += static_cast<std::int64_t>(n);
  if (im.client) im.client->transferDidReceiveData(*t, Bytes(data, data + n));
  return n;
}

int URLLoadingEngine::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  if (im.pump) {
    // curl counts chunk framing too; the body's own bytes are what the stream gave.
    std::lock_guard lock(im.pump->condition.mutex());
    ulnow = static_cast<curl_off_t>(im.pump->handed);
  }
  if (ulnow > im.lastUploaded) {
    curl_off_t written = ulnow - im.lastUploaded;
    im.lastUploaded = ulnow;
    im.deadline = platformNow() + im.timeout;
    t->bytesSent_ = ulnow;
    std::int64_t expected = im.pump ? static_cast<std::int64_t>(im.streamLength) : static_cast<std::int64_t>(im.body.size());
    if (!t->cancelled_ && im.client) im.client->transferDidSendBodyData(*t, written, ulnow, expected);
  }
  return 0;
}

size_t URLLoadingEngine::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  if (!im.pump) return 0;
  return im.pump->take(buffer, size * count);
}

void URLLoadingEngine::bodyBytesArrived(const URLTransferRef& t) {
  auto& im = *t->impl_;
  if (im.easy && !im.suspended) curl_easy_pause(im.easy, CURLPAUSE_CONT);
}

void URLLoadingEngine::stopPump(URLTransfer::Impl& im) {
  if (im.pump) im.pump->stop();
  im.pump.reset();
}

CURLcode URLLoadingEngine::onSSLContext(CURL*, void* sslContext, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // curl set VERIFY_NONE (its own checks are off); the peer mode makes our callback's answer
  // binding, and the callback replaces OpenSSL's chain building with sec::Trust.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &URLLoadingEngine::onVerify, user);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // The callback's transfer lives only as long as its first request; a connection kept for later
  // ones must never run it again (a server-started renegotiation would).
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  return CURLE_OK;
}

namespace {
std::string chainDigest(const sec::Trust& trust) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  for (const auto& cert : trust.certificates()) {
    const Bytes& der = cert->data();
    std::uint64_t length = der.size();
    EVP_DigestUpdate(md, &length, sizeof length);
    EVP_DigestUpdate(md, der.data(), der.size());
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, out, &len);
  EVP_MD_CTX_free(md);
  return std::string(reinterpret_cast<char*>(out), len);
}
}  // namespace

int URLLoadingEngine::onVerify(X509_STORE_CTX* store, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  auto trust = sec::Trust::fromStoreContext(store, im.host);
  if (!trust) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  std::string digest = chainDigest(*trust);
  if (!im.approvedChain.empty() && digest == im.approvedChain) return 1;
  if (!im.handlesChallenges) {
    if (sec::Trust::isTrustedResult(trust->evaluate())) {
      im.approvedChain = digest;
      return 1;
    }
    im.rejectedTrust = trust;
  } else {
    im.pendingTrust = trust;
    im.pendingChain = digest;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// --- completion ------------------------------------------------------------------------------------

namespace {
long codeForCurlResult(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return NSURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION: return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED: return NSURLErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return NSURLErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return NSURLErrorBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING: return NSURLErrorCannotDecodeContentData;
    case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED: return NSURLErrorDataLengthExceedsMaximum;
    default: return NSURLErrorUnknown;
  }
}
}  // namespace

void URLLoadingEngine::completed(CURL* easy, CURLcode result) {
  auto found = byEasy_.find(easy);
  if (found == byEasy_.end()) return;
  auto it = active_.find(found->second);
  if (it == active_.end()) return;
  URLTransferRef t = it->second;
  auto& im = *t->impl_;
  releaseEasy(*t);
  if (im.overLimit) return failCode(t, NSURLErrorDataLengthExceedsMaximum);
  if (result == CURLE_OK) {
    if (im.held == URLTransfer::Impl::Held::Redirect) return handleRedirect(t);
    if (im.held == URLTransfer::Impl::Held::Authentication) return askForAuthentication(t);
    if (!im.headComplete) return failCode(t, NSURLErrorBadServerResponse);
    return finish(t);
  }
  if (im.pump) {
    bool streamFailed;
    ErrorRef streamError;
    {
      std::lock_guard lock(im.pump->condition.mutex());
      streamFailed = im.pump->failed;
      streamError = im.pump->error;
    }
    if (streamFailed) {
      // The body could not be read: the upload broke off, with the stream's reason underneath.
      Dictionary extra;
      if (streamError) extra.setObject(Value(std::const_pointer_cast<Error>(streamError)), NSUnderlyingErrorKey);
      return failCode(t, NSURLErrorNetworkConnectionLost, extra);
    }
  }
  if (im.pendingTrust) return askForTrust(t);
  if (im.rejectedTrust)
    return failCode(t, NSURLErrorServerCertificateUntrusted,
                    Dictionary{{NSURLErrorFailingURLPeerTrustErrorKey, Value(im.rejectedTrust)}});
  long code = codeForCurlResult(result);
  // A connection that went away before the answer started is a lost connection, not a
  // malformed answer.
  if (code == NSURLErrorUnknown) code = NSURLErrorNetworkConnectionLost;
  failCode(t, code);
}

void URLLoadingEngine::finish(const URLTransferRef& t) {
  auto& im = *t->impl_;
  releaseEasy(*t);
  stopPump(im);
  im.phase = TransferPhase::Done;
  auto client = std::move(im.client);
  active_.erase(t.get());
  if (client && !t->cancelled_) client->transferDidFinish(*t);
}

void URLLoadingEngine::fail(const URLTransferRef& t, const ErrorRef& error) {
  auto& im = *t->impl_;
  releaseEasy(*t);
  stopPump(im);
  im.phase = TransferPhase::Done;
  auto client = std::move(im.client);
  active_.erase(t.get());
  if (client && !t->cancelled_) client->transferDidFail(*t, error);
}

void URLLoadingEngine::failCode(const URLTransferRef& t, long code, const Dictionary& extra) {
  fail(t, makeURLError(code, t->currentRequest()->URL(), extra));
}

void URLLoadingEngine::abort(const URLTransferRef& t) {
  auto& im = *t->impl_;
  releaseEasy(*t);
  stopPump(im);
  im.phase = TransferPhase::Done;
  im.client.reset();
  active_.erase(t.get());
}

void URLLoadingEngine::checkDeadlines() {
  if (active_.empty()) return;
  double now = platformNow();
  std::vector<URLTransferRef> late;
  for (auto& [raw, t] : active_) {
    const auto& im = *t->impl_;
    // The owner held the transfer: its idle deadline waits for the release (the hold itself
    // reaches this thread a moment later).
    double deadline = t->idleHeld_ ? im.resourceDeadline : im.earliestDeadline();
    if (now >= deadline) late.push_back(t);
  }
  for (auto& t : late) failCode(t, NSURLErrorTimedOut);
}

void URLLoadingEngine::networkChanged() {
  if (!sys::NetworkState::shared().isOffline()) return;
  // Going offline ends every network transfer in flight, as losing the radio would.
  std::vector<URLTransferRef> network;
  for (auto& [raw, t] : active_)
    if (t->impl_->scheme == "http" || t->impl_->scheme == "https") network.push_back(t);
  for (auto& t : network) failCode(t, NSURLErrorNotConnectedToInternet);
}

// --- redirects -------------------------------------------------------------------------------------

void URLLoadingEngine::handleRedirect(const URLTransferRef& t) {
  auto& im = *t->impl_;
  URLRequestRef current = t->currentRequest();
  auto response = im.heldResponse;
  std::string location = *response->valueForHTTPHeaderField("Location");
  URLRef target = URL::URLWithString(location, current->URL());
  if (!target) {
    if (auto escaped = stringByAddingPercentEscapesUsingEncoding(location, NSUTF8StringEncoding))
      target = URL::URLWithString(*escaped, current->URL());
  }
  if (!target) return deliverHeld(t);  // nowhere to go: the redirect answer is the answer
  if (im.redirects >= kMaxRedirects) return failCode(t, NSURLErrorHTTPTooManyRedirects);
  if (isDowngrade(*t, *current, *target)) return failCode(t, NSURLErrorAppTransportSecurityRequiresSecureConnection);
  auto proposed = current->mutableCopy();
  proposed->setURL(target->absoluteURL());
  long s = response->statusCode();
  std::string method = current->HTTPMethod();
  bool toGet = (s == 303 && method != "HEAD" && method != "GET") || ((s == 301 || s == 302) && method == "POST");
  if (toGet) {
    proposed->setHTTPMethod("GET");
    proposed->setHTTPBody(std::nullopt);
    proposed->setHTTPBodyStream(nullptr);
    proposed->setValue(std::nullopt, "Content-Type");
    proposed->setValue(std::nullopt, "Content-Length");
    proposed->setValue(std::nullopt, "Content-Encoding");
  }
  // Credentials meant for one server are not handed to another.
  auto oldHost = current->URL()->host(), newHost = target->host();
  if (lowercase(oldHost.value_or("")) != lowercase(newHost.value_or(""))) proposed->setValue(std::nullopt, "Authorization");
  im.phase = TransferPhase::AwaitingRedirect;
  if (t->cancelled_ || !im.client) return;
  auto client = im.client;
  client->transferWillRedirect(*t, response, proposed);
}

void URLLoadingEngine::deliverHeld(const URLTransferRef& t) {
  auto& im = *t->impl_;
  im.held = URLTransfer::Impl::Held::None;
  if (!t->cancelled_ && im.client) {
    im.client->transferDidReceiveResponse(*t, im.heldResponse);
    if (!im.heldBody.empty()) im.client->transferDidReceiveData(*t, std::move(im.heldBody));
  }
  finish(t);
}

void URLLoadingEngine::follow(const URLTransferRef& t, URLRequestRef request) {
  auto& im = *t->impl_;
  if (t->cancelled_ || im.phase != TransferPhase::AwaitingRedirect) return;
  if (!request) return deliverHeld(t);
  ++im.redirects;
  URLRequestRef previous = t->currentRequest();
  {
    std::lock_guard lock(t->mutex_);
    t->current_ = request;
  }
  auto scheme = request->URL() && request->URL()->scheme() ? lowercase(*request->URL()->scheme()) : std::string();
  // A server may not send the client to its own files.
  if (scheme != "http" && scheme != "https") return failCode(t, NSURLErrorUnsupportedURL);
  if (isDowngrade(*t, *previous, *request->URL()))
    return failCode(t, NSURLErrorAppTransportSecurityRequiresSecureConnection);
  if (lowercase(previous->URL()->host().value_or("")) != lowercase(request->URL()->host().value_or(""))) {
    im.authorization.clear();
    im.authFailures = 0;
  }
  startHop(t);
}

// --- challenges ------------------------------------------------------------------------------------

namespace {

class TransferChallengeSender : public URLAuthenticationChallengeSender {
 public:
  explicit TransferChallengeSender(std::weak_ptr<URLTransfer> transfer) : transfer_(std::move(transfer)) {}
  void useCredential(const URLCredentialRef& credential, const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengeUseCredential, credential);
  }
  void continueWithoutCredential(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  void cancelAuthenticationChallenge(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr);
  }
  void performDefaultHandling(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  void rejectProtectionSpaceAndContinue(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengeRejectProtectionSpace, nullptr);
  }

 private:
  void send(URLSessionAuthChallengeDisposition disposition, URLCredentialRef credential) {
    if (answered_.exchange(true)) return;
    auto t = transfer_.lock();
    if (!t) return;
    URLLoadingEngine::shared().post(
        [t, disposition, credential] { URLLoadingEngine::shared().answerChallenge(t, disposition, credential); });
  }
  std::weak_ptr<URLTransfer> transfer_;
  std::atomic<bool> answered_{false};
};

}  // namespace

void URLLoadingEngine::askForTrust(const URLTransferRef& t) {
  auto& im = *t->impl_;
  if (im.trustRetries >= kMaxTrustRetries) return failCode(t, NSURLErrorSecureConnectionFailed);
  im.phase = TransferPhase::AwaitingChallenge;
  im.asking = URLTransfer::Impl::Asking::Trust;
  auto space = std::make_shared<URLProtectionSpace>(im.host, im.port, NSURLProtectionSpaceHTTPS, std::nullopt,
                                                    NSURLAuthenticationMethodServerTrust, im.pendingTrust);
  auto challenge = std::make_shared<URLAuthenticationChallenge>(space, nullptr, 0, nullptr, nullptr,
                                                                std::make_shared<TransferChallengeSender>(t));
  if (t->cancelled_ || !im.client) return;
  auto client = im.client;
  client->transferDidReceiveChallenge(*t, challenge);
}

namespace {
// The scheme and realm of a WWW-Authenticate field ("Basic realm=\"api\"").
void parseAuthenticate(const std::string& field, std::string& scheme, std::optional<std::string>& realm) {
  std::size_t sp = field.find(' ');
  scheme = lowercase(field.substr(0, sp));
  std::string lowered = lowercase(field);
  std::size_t r = lowered.find("realm=");
  if (r == std::string::npos) return;
  std::string rest = field.substr(r + 6);
  if (!rest.empty() && rest[0] == '"') {
    std::size_t end = rest.find('"', 1);
    realm = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    realm = rest.substr(0, rest.find_first_of(", "));
  }
}

std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}
}  // namespace

void URLLoadingEngine::askForAuthentication(const URLTransferRef& t) {
  auto& im = *t->impl_;
  std::string scheme;
  std::optional<std::string> realm;
  parseAuthenticate(*im.heldResponse->valueForHTTPHeaderField("WWW-Authenticate"), scheme, realm);
  const char* method = scheme == "basic"    ? NSURLAuthenticationMethodHTTPBasic
                       : scheme == "digest" ? NSURLAuthenticationMethodHTTPDigest
                                            : NSURLAuthenticationMethodDefault;
  im.phase = TransferPhase::AwaitingChallenge;
  im.asking = URLTransfer::Impl::Asking::Authentication;
  auto space = std::make_shared<URLProtectionSpace>(im.host, im.port, im.scheme, realm, method);
  auto challenge = std::make_shared<URLAuthenticationChallenge>(space, nullptr, im.authFailures, im.heldResponse, nullptr,
                                                                std::make_shared<TransferChallengeSender>(t));
  if (t->cancelled_ || !im.client) return;
  auto client = im.client;
  client->transferDidReceiveChallenge(*t, challenge);
}

void URLLoadingEngine::applyDefaultTrust(const URLTransferRef& t) {
  auto& im = *t->impl_;
  auto trust = im.pendingTrust;
  if (trust && sec::Trust::isTrustedResult(trust->evaluate())) {
    im.approvedChain = im.pendingChain;
    ++im.trustRetries;
    return startNetwork(t);
  }
  failCode(t, NSURLErrorServerCertificateUntrusted,
           trust ? Dictionary{{NSURLErrorFailingURLPeerTrustErrorKey, Value(trust)}} : Dictionary());
}

void URLLoadingEngine::answerChallenge(const URLTransferRef& t, URLSessionAuthChallengeDisposition disposition,
                                       const URLCredentialRef& credential) {
  auto& im = *t->impl_;
  if (t->cancelled_ || im.phase != TransferPhase::AwaitingChallenge) return;
  im.deadline = platformNow() + im.timeout;
  if (im.asking == URLTransfer::Impl::Asking::Authentication) {
    if (disposition == NSURLSessionAuthChallengeCancelAuthenticationChallenge) return failCode(t, t->cancelCode_);
    bool basic = im.heldResponse && lowercase(im.heldResponse->valueForHTTPHeaderField("WWW-Authenticate").value_or(""))
                                            .rfind("basic", 0) == 0;
    if (disposition == NSURLSessionAuthChallengeUseCredential && credential && credential->user() && basic) {
      // Only Basic is answered here; other schemes see the server's refusal as the answer.
      im.authorization = "Basic " + base64(*credential->user() + ":" + credential->password().value_or(""));
      ++im.authFailures;
      return startNetwork(t);
    }
    return deliverHeld(t);
  }
  switch (disposition) {
    case NSURLSessionAuthChallengeUseCredential:
      if (credential && credential->serverTrust()) {
        // The owner vouched for this exact chain; the next handshake must present it again.
        im.approvedChain = im.pendingChain;
        ++im.trustRetries;
        return startNetwork(t);
      }
      return applyDefaultTrust(t);
    case NSURLSessionAuthChallengePerformDefaultHandling:
    case NSURLSessionAuthChallengeRejectProtectionSpace:
      return applyDefaultTrust(t);
    case NSURLSessionAuthChallengeCancelAuthenticationChallenge:
      return failCode(t, t->cancelCode_);
  }
}

void URLLoadingEngine::bodyStreamProvided(const URLTransferRef& t, InputStreamRef stream) {
  auto& im = *t->impl_;
  if (t->cancelled_ || im.phase != TransferPhase::AwaitingBodyStream) return;
  if (!stream) return failCode(t, NSURLErrorRequestBodyStreamExhausted);
  {
    std::lock_guard lock(t->mutex_);
    auto next = t->current_->mutableCopy();
    next->setHTTPBodyStream(stream);
    t->current_ = next;
  }
  stopPump(im);
  im.pump = makeBodyPump(std::move(stream));
  im.phase = TransferPhase::Running;
  startNetwork(t);
}

void URLLoadingEngine::suspend(const URLTransferRef& t, bool suspended) {
  auto& im = *t->impl_;
  if (im.phase == TransferPhase::Done) return;
  if (im.suspended != suspended) {
    im.suspended = suspended;
    if (im.easy) curl_easy_pause(im.easy, suspended ? CURLPAUSE_ALL : CURLPAUSE_CONT);
    // A held transfer is not idle through its own fault: its idle clock starts again on release.
    bool waiting = slots_.isWaiting(t.get());
    im.deadline = suspended || waiting ? std::numeric_limits<double>::infinity() : platformNow() + im.timeout;
  }
  if (!suspended) t->idleHeld_ = false;
}

// --- URLTransfer -----------------------------------------------------------------------------------

void URLTransferClient::transferNeedNewBodyStream(URLTransfer& transfer) {
  const InputStreamRef& stream = transfer.originalRequest()->HTTPBodyStream();
  transfer.provideBodyStream(stream ? stream->copyStream() : nullptr);
}

void URLTransferClient::transferWillRedirect(URLTransfer& transfer, const HTTPURLResponseRef&,
                                             const URLRequestRef& proposedRequest) {
  transfer.followRedirect(proposedRequest);
}

void URLTransferClient::transferDidReceiveChallenge(URLTransfer&, const URLAuthenticationChallengeRef& challenge) {
  challenge->answer(NSURLSessionAuthChallengePerformDefaultHandling);
}

URLTransfer::URLTransfer(URLRequestRef request, std::shared_ptr<URLTransferClient> client)
    : original_(request), current_(request), impl_(std::make_unique<Impl>()) {
  impl_->client = std::move(client);
  impl_->handlesChallenges = impl_->client && impl_->client->transferHandlesChallenges();
  if (impl_->handlesChallenges) impl_->connectionOwner = impl_->client->transferConnectionOwner();
  if (request) {
    expectedToSend_ = expectedBodyLength(*request);
    impl_->maxAnswer = request->maximumAnswerLength();
    if (request->answerDeadline() > 0) impl_->resourceTimeout = request->answerDeadline();
  }
}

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
  if (started_.exchange(true)) return;
  impl_->startedAt = platformNow();
  auto self = shared_from_this();
  URLRequestRef asked = currentRequest();
  if (auto cache = asked && asked->HTTPMethod() == "GET" ? impl_->cache : nullptr) {
    auto decision = URLCacheLoad::decide(*asked, *cache, core::Clock::current().wallTime());
    if (decision.plan == URLCacheLoad::Plan::Serve || decision.plan == URLCacheLoad::Plan::Unavailable) {
      impl_->cachedAnswer = decision.cached;
      URLLoadingEngine::shared().post([self] { URLLoadingEngine::shared().serveCached(self); });
      return;
    }
    if (decision.plan == URLCacheLoad::Plan::Revalidate) {
      std::lock_guard lock(mutex_);
      current_ = URLCacheLoad::conditionalRequest(*asked, *decision.cached);
    }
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
  if (cancelled_.exchange(true)) return;
  auto self = shared_from_this();
  URLLoadingEngine::shared().post([self] { URLLoadingEngine::shared().abort(self); });
}

void URLTransfer::followRedirect(URLRequestRef request) {
  auto self = shared_from_this();
  URLRequestRef snapshot = request ? request->copy() : nullptr;
  URLLoadingEngine::shared().post([self, snapshot] { URLLoadingEngine::shared().follow(self, snapshot); });
}

void URLTransfer::provideBodyStream(InputStreamRef stream) {
  auto self = shared_from_this();
  URLLoadingEngine::shared().post(
      [self, stream = std::move(stream)] { URLLoadingEngine::shared().bodyStreamProvided(self, stream); });
}

void URLTransfer::setSuspended(bool suspended) {
  if (suspended) idleHeld_ = true;
  auto self = shared_from_this();
  URLLoadingEngine::shared().post([self, suspended] { URLLoadingEngine::shared().suspend(self, suspended); });
}

void URLTransfer::setResourceTimeout(double seconds) {
  double limit = seconds > 0 ? seconds : std::numeric_limits<double>::infinity();
  // A deadline the request carries holds whatever the session allows.
  if (original_ && original_->answerDeadline() > 0) limit = std::min(limit, original_->answerDeadline());
  impl_->resourceTimeout = limit;
}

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
