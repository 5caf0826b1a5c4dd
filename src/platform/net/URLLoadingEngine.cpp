// The loading thread, starting transfers, taking them off the wire and their deadlines; see
// URLLoadingEngine.h for how the engine works.
#include "platform/net/URLLoadingEngine.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/core/ExitProducers.h"
#include "platform/core/Log.h"
#include "platform/dispatch/HandOffBatch.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/CrossOrigin.h"
#include "platform/net/HTTPToken.h"
#include "platform/net/URLCacheLoad.h"
#include "platform/net/URLError.h"
#include "platform/system/NetworkState.h"

namespace ns {

URLLoadingEngine::URLLoadingEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
  thread_ = std::thread([this] { run(); });
  watchdog_ = std::thread([this] { watch(); });
  loadingThread_ = thread_.get_id();
  // Both threads end together: at the process's exit, before its hooks (or, for an end that
  // skips those, when the TLS library's exit handler is about to run).
  core::addJoinedExitProducer([this] { stop(); }, [this](double seconds) { return join(seconds); });
  std::atexit([] { URLLoadingEngine::shared().parkForExit(); });
  sys::NetworkState::shared().addObserver([this] { post([this] { networkChanged(); }); });
}

void URLLoadingEngine::watch() {
  pthread_setname_np(pthread_self(), "URLLoadTimeouts");
  std::unique_lock lock(watchCondition_.mutex());
  for (;;) {
    if (watchStopped_) {
      watchEnded_ = true;
      lock.unlock();
      { std::lock_guard park(parkMutex_); }
      parkedCondition_.notify_all();
      return;
    }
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
  stop();
  join(2);
}

void URLLoadingEngine::stop() {
  {
    std::lock_guard lock(parkMutex_);
    parkRequested_ = true;
  }
  curl_multi_wakeup(multi_);
  {
    std::lock_guard lock(watchCondition_.mutex());
    watchStopped_ = true;
  }
  watchCondition_.notifyAll();
}

bool URLLoadingEngine::join(double seconds) {
  const bool here = std::this_thread::get_id() == loadingThread_;
  const bool watching = std::this_thread::get_id() == watchdog_.get_id();
  bool ended;
  {
    std::unique_lock lock(parkMutex_);
    ended = parkedCondition_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      return (parked_ || here) && (watchEnded() || watching);
    });
  }
  // Each thread has returned (or is about to): joined, it is gone.
  if (ended && !here && thread_.joinable()) thread_.join();
  if (ended && !watching && watchdog_.joinable()) watchdog_.join();
  return ended;
}

bool URLLoadingEngine::watchEnded() {
  std::lock_guard lock(watchCondition_.mutex());
  return watchEnded_;
}

void URLLoadingEngine::run() {
  pthread_setname_np(pthread_self(), "URLLoading");
  const std::thread::id self = std::this_thread::get_id();
  active_.ownedBy(self);
  byEasy_.ownedBy(self);
  slots_.ownedBy(self);
  scheduler_.ownedBy(self);
  piecesOfThePass_.ownedBy(self);
  pools_.ownedBy(self);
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
      scheduler_->startPass();
      {
        std::lock_guard lock(commandsMutex_);
        batch.swap(commands_);
      }
      for (auto& command : batch) command();
      batch.clear();
      resumePaced();

      // Everything that reached a socket before now is read in this pass (or was held back by
      // the engine, which is activity): deadlines are judged by this time, not by how long the
      // pass then took.
      const double readAt = platformNow();
      int running = 0;
      curl_multi_perform(multi_, &running);
      readBufferedRecords();
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE) completed(msg->easy_handle, msg->data.result);
      }
      handOnPieces();
      checkDeadlines(readAt);
      startWaiting();
      lastPassEndedAt_ = platformNow();
    }

    double earliest = std::numeric_limits<double>::infinity();
    for (auto& [raw, t] : *active_) earliest = std::min(earliest, t->impl_->earliestDeadline());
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
    if (timeoutMs < 0 || timeoutMs > 1000) timeoutMs = byEasy_->empty() ? 60000 : 1000;
    {
      std::lock_guard lock(commandsMutex_);
      if (!commands_.empty() || hasRunnablePaced() || readAgain_) timeoutMs = 0;
    }
    if (timeoutMs > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeoutMs), nullptr);
  }
}

// --- starting --------------------------------------------------------------------------------------

void URLLoadingEngine::begin(const URLTransferRef& t) {
  if (t->cancelled_) return;
  (*active_)[t.get()] = t;
  auto& im = *t->impl_;
  const double now = platformNow();
  // The time its start command waited for this thread to end the pass it was busy with is not the
  // load's (a command that found the thread idle waited for nothing).
  const double waitedForThread = std::isnan(im.postedAt) ? 0 : std::max(0.0, lastPassEndedAt_ - im.postedAt);
  double base = (std::isnan(im.startedAt) ? now : im.startedAt) + waitedForThread;
  if (std::isfinite(im.resourceTimeout)) im.resourceDeadline = base + im.resourceTimeout;
  // A load its front end kept waiting past its whole-load limit never goes out.
  if (platformNow() >= im.resourceDeadline) return failCode(t, NSURLErrorTimedOut);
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
  switch (slots_->acquire(t.get(), slotKey(im), im.slotClient)) {
    case TransferSlots::Turn::Now:
      break;
    case TransferSlots::Turn::Waiting:
      // Not started yet: its idle time begins when it goes on the wire.
      im.deadline = std::numeric_limits<double>::infinity();
      return;
    case TransferSlots::Turn::Refused:
      return refuseWaiting(t);
  }
  connect(t);
}

void URLLoadingEngine::refuseWaiting(const URLTransferRef& t) {
  std::string host = slotKey(*t->impl_);
  const long limit = static_cast<long>(TransferSlots::kWaitingPerHost);
  const long refused = static_cast<long>(slots_->refusals(host));
  // The first refusal toward a host says why; after it, a line each time the count doubles, so a
  // flood writes a handful of lines, not one a load.
  if (refused == 1)
    Log("URLLoading: a load toward %@ refused: %ld loads already wait for that host, the most that may wait", host,
        limit);
  else if ((refused & (refused - 1)) == 0)
    Log("URLLoading: %ld loads toward %@ refused so far (at most %ld may wait for one host)", refused, host, limit);
  failCode(t, NSURLErrorCannotConnectToHost,
           Dictionary{{NSLocalizedDescriptionKey,
                       format("Too many loads are waiting for %@: at most %ld may wait for one host.", host, limit)}});
}

std::string URLLoadingEngine::slotKey(const URLTransfer::Impl& im) {
  return im.scheme + "://" + lowercase(im.host) + ":" + std::to_string(im.port);
}

void URLLoadingEngine::startWaiting() {
  for (;;) {
    auto ready = slots_->takeReady();
    if (ready.empty()) return;
    for (TransferSlots::Id id : ready) {
      auto it = active_->find(static_cast<URLTransfer*>(const_cast<void*>(id)));
      if (it == active_->end()) {
        slots_->release(id);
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
  im.head.clear();
  im.answer.reset();
  im.headComplete = false;
  im.held = URLTransfer::Impl::Held::None;
  im.heldResponse.reset();
  im.heldBody.clear();
  // What earlier hops read stays counted: one limit holds for the whole load.
  im.wireBytesBeforeHop = im.wireBytes;
  im.overLimit = false;
  im.headRefused = false;
  im.chunkedAnswer = false;
  im.chunked.reset();
  im.framingRefused = false;
  im.bodyEnded = false;
  im.decoder.reset();
  im.unknownCoding = false;
  im.undecodable = false;
  im.receivePaused = false;
  im.endedWith.reset();
  im.lastUploaded = 0;
  im.pendingTrust.reset();
  im.pendingChain.clear();
  im.rejectedTrust.reset();
  if (!configure(t)) return failCode(t, NSURLErrorBadURL);
  (*byEasy_)[im.easy] = t.get();
  curl_multi_add_handle(multi_, im.easy);
  if (im.suspended) curl_easy_pause(im.easy, CURLPAUSE_ALL);
}

bool URLLoadingEngine::configure(const URLTransferRef& t) {
  auto& im = *t->impl_;
  URLRequestRef request = t->currentRequest();
  CURL* e = curl_easy_init();
  if (!e) return false;
  im.easy = e;
  // A new hop may read another connection: what the read-ahead saw of the last one says nothing.
  im.bufferedRecords = BufferedRecords();
  curl_easy_setopt(e, CURLOPT_URL, request->URL()->absoluteString().c_str());
  if (auto host = request->URL()->host()) {
    if (auto address = sys::NetworkState::shared().hostAddress(*host)) {
      if (im.connectTo) curl_slist_free_all(im.connectTo);
      im.connectTo = curl_slist_append(nullptr, (*host + "::" + *address + ":").c_str());
      curl_easy_setopt(e, CURLOPT_CONNECT_TO, im.connectTo);
    }
  }
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Wire-level trace on stderr, for diagnosing a transfer by hand.
  if (std::getenv("GAMEHOST_NET_TRACE")) curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // the emulated device has no proxy; ignore the host's
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects go through the front end
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  // Asked for, but undone here a share at a time (see the top of URLLoadingEngine.h).
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // curl still finds a chunked body's end, but hands on the framing as it came: the answer's
  // limit counts those bytes too, and ChunkedBody takes the framing off.
  curl_easy_setopt(e, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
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
  slots_->release(&t);
  if (im.easy) {
    byEasy_->erase(im.easy);
    curl_multi_remove_handle(multi_, im.easy);
    curl_easy_cleanup(im.easy);
    im.easy = nullptr;
  }
  leaveConnectionPool(im);
  if (im.headerList) {
    curl_slist_free_all(im.headerList);
    im.headerList = nullptr;
  }
  if (im.connectTo) {
    curl_slist_free_all(im.connectTo);
    im.connectTo = nullptr;
  }
}

CURLSH* URLLoadingEngine::joinConnectionPool(URLTransfer::Impl& im) {
  auto owner = im.connectionOwner.lock();
  if (!owner) return nullptr;
  auto it = pools_->find(owner);
  if (it == pools_->end()) {
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
      curl_share_cleanup(share);
      return nullptr;
    }
    it = pools_->emplace(std::weak_ptr<const void>(owner), ConnectionPool{share, 0}).first;
  }
  ++it->second.users;
  im.inPool = true;
  return it->second.share;
}

void URLLoadingEngine::leaveConnectionPool(URLTransfer::Impl& im) {
  if (!im.inPool) return;
  im.inPool = false;
  if (auto it = pools_->find(im.connectionOwner); it != pools_->end()) --it->second.users;
  // Close the pools of owners that are gone (their connections with them).
  for (auto it = pools_->begin(); it != pools_->end();) {
    if (it->second.users == 0 && it->first.expired()) {
      curl_share_cleanup(it->second.share);
      it = pools_->erase(it);
    } else {
      ++it;
    }
  }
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
  auto found = byEasy_->find(easy);
  if (found == byEasy_->end()) return;
  auto it = active_->find(found->second);
  if (it == active_->end()) return;
  URLTransferRef t = it->second;
  auto& im = *t->impl_;
  releaseEasy(*t);
  // What curl read is in, but not all of it decoded: the hop ends once the rest is handed on.
  if (im.decoder && im.decoder->hasBacklog() && !im.overLimit && !im.undecodable && !t->cancelled_) {
    im.endedWith = result;
    markPaced(*t);
    return;
  }
  hopEnded(t, result);
}

void URLLoadingEngine::hopEnded(const URLTransferRef& t, CURLcode result) {
  auto& im = *t->impl_;
  im.endedWith.reset();
  if (im.overLimit) return failCode(t, NSURLErrorDataLengthExceedsMaximum);
  if (im.undecodable) return failCode(t, NSURLErrorCannotDecodeContentData);
  if (im.headRefused || im.framingRefused) return failCode(t, NSURLErrorBadServerResponse);
  // curl and ChunkedBody each find where a chunked body ends (unless reading stopped at the end of
  // its coding): when one saw the end and the other did not, the framing cannot be trusted.
  if (im.chunked && !im.bodyEnded && (result == CURLE_OK) != im.chunked->ended())
    return failCode(t, NSURLErrorBadServerResponse);
  // The short count that stopped reading after the body's end is the end of the hop.
  if (result == CURLE_WRITE_ERROR && im.bodyEnded) result = CURLE_OK;
  // A coded body whose bytes stop before its codings end is cut short, as good as damaged.
  if (result == CURLE_OK && im.decoder && !im.decoder->complete())
    return failCode(t, NSURLErrorCannotDecodeContentData);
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
  handOnPiece(*t);
  if (im.answer) im.answer->setReceivedBodyLength(im.wireBytes - im.wireBytesBeforeHop);
  releaseEasy(*t);
  unpace(*t);
  stopPump(im);
  im.phase = TransferPhase::Done;
  auto client = std::move(im.client);
  active_->erase(t.get());
  if (client && !t->cancelled_) client->transferDidFinish(*t);
}

void URLLoadingEngine::fail(const URLTransferRef& t, const ErrorRef& error) {
  auto& im = *t->impl_;
  handOnPiece(*t);
  releaseEasy(*t);
  unpace(*t);
  stopPump(im);
  im.phase = TransferPhase::Done;
  auto client = std::move(im.client);
  active_->erase(t.get());
  if (client && !t->cancelled_) client->transferDidFail(*t, error);
}

void URLLoadingEngine::failCode(const URLTransferRef& t, long code, const Dictionary& extra) {
  fail(t, makeURLError(code, t->currentRequest()->URL(), extra));
}

void URLLoadingEngine::abort(const URLTransferRef& t) {
  auto& im = *t->impl_;
  im.passPiece.clear();
  releaseEasy(*t);
  unpace(*t);
  stopPump(im);
  im.phase = TransferPhase::Done;
  im.client.reset();
  active_->erase(t.get());
}

void URLLoadingEngine::checkDeadlines(double readAt) {
  if (active_->empty()) return;
  const double now = readAt;
  std::vector<URLTransferRef> late;
  for (auto& [raw, t] : *active_) {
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
  for (auto& [raw, t] : *active_)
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
  if (!isSameOrigin(*current->URL(), *target)) {
    // What the client set to speak for it to one server is not handed to another: a jar (the
    // engine's, or a client's own in its redirect hook) fills in what the new address may have.
    dropCredentialFields(*proposed);
    // A body goes only to the origin it was written for, unless the client lets it go on.
    if (sendsBody(*proposed) && !t->originalRequest()->allowsBodyAcrossOrigins()) return deliverHeld(t);
  }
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
  if (!isSameOrigin(*previous->URL(), *request->URL())) {
    im.authorization.clear();
    im.authFailures = 0;
  }
  startHop(t);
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
    bool waiting = slots_->isWaiting(t.get());
    im.deadline = suspended || waiting ? std::numeric_limits<double>::infinity() : platformNow() + im.timeout;
  }
  if (!suspended) t->idleHeld_ = false;
}

}  // namespace ns
