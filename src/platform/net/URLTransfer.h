// One URL load as the loading engine runs it, and what it tells its front end. The engine is a
// single thread that owns every network transfer of the process (one libcurl multi handle); a
// front end (a connection, a session task, a synchronous call) starts a transfer and hears, in
// order: redirects and challenges (which wait for its answer), the response head, data chunks,
// upload progress, and then exactly one of finish or failure — unless it cancels first, after
// which it hears nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/Stream.h"
#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

namespace ns {

class URLTransfer;
class HTTPCookieStorage;
class URLCache;
class CachedURLResponse;

// Implemented by front ends. Every call comes from the URL-loading thread, one at a time; a
// front end hands the event to its own thread or queue and must not block here.
class URLTransferClient {
 public:
  virtual ~URLTransferClient() = default;

  // Whether server-trust challenges go to the front end. When false the engine applies the
  // default handling itself (the chain must lead to a system or device anchor and match the host).
  virtual bool transferHandlesChallenges() const { return false; }
  // When the front end judges server trust, whose transfers may share connections: a connection
  // whose trust the owner accepted stays open for the owner's later transfers (the answer holds
  // for the connection, not for one request) and is never lent to anyone else. Null: every such
  // transfer makes a connection of its own and closes it afterwards.
  virtual std::shared_ptr<const void> transferConnectionOwner() const { return nullptr; }
  // A redirect response (its body already read). Answer with transfer.followRedirect(request),
  // possibly a changed request, or followRedirect(nullptr) to stop here, which delivers the
  // redirect response itself as the final answer. The default follows the proposed request.
  virtual void transferWillRedirect(URLTransfer& transfer, const HTTPURLResponseRef& response,
                                    const URLRequestRef& proposedRequest);
  // Answer through challenge->sender(), from any thread. The default performs default handling.
  virtual void transferDidReceiveChallenge(URLTransfer& transfer, const URLAuthenticationChallengeRef& challenge);
  virtual void transferDidReceiveResponse(URLTransfer& transfer, const URLResponseRef& response) = 0;
  virtual void transferDidReceiveData(URLTransfer& transfer, Bytes&& data) = 0;
  virtual void transferDidSendBodyData(URLTransfer& transfer, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                       std::int64_t totalBytesExpectedToWrite) {}
  // The body stream was read (in part) and the body has to go out again: a redirect that keeps
  // the body, a second connection after an authentication answer. Answer with
  // transfer.provideBodyStream(stream), from any thread; a null stream fails the load with -1021.
  // The default offers a copy of the request's stream when the stream can be copied.
  virtual void transferNeedNewBodyStream(URLTransfer& transfer);
  virtual void transferDidFinish(URLTransfer& transfer) = 0;
  virtual void transferDidFail(URLTransfer& transfer, const ErrorRef& error) = 0;
};

class URLTransfer : public std::enable_shared_from_this<URLTransfer> {
 public:
  // The transfer keeps its client until it finishes, fails or is cancelled.
  static std::shared_ptr<URLTransfer> create(URLRequestRef request, std::shared_ptr<URLTransferClient> client);
  ~URLTransfer();

  // Hands the transfer to the engine (once). Failures, even immediate ones (offline, a bad URL),
  // arrive later through the client, never inside this call.
  void start();
  // Stops the transfer; after this returns the client hears nothing more (a call already running
  // on the loading thread completes) and is released.
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  // The answer to transferWillRedirect.
  void followRedirect(URLRequestRef request);
  // The error code of a failure after a challenge was cancelled: -999 for sessions (the default),
  // -1012 for connections.
  void setChallengeCancelledErrorCode(long code) { cancelCode_ = code; }
  // The answer to transferNeedNewBodyStream.
  void provideBodyStream(InputStreamRef stream);
  // Holds (true) or lets go (false) the bytes in both directions, as a suspended session task
  // does; the idle time-out does not run while held. Any time, from any thread; a transfer held
  // before it starts stays held once it is on the wire.
  void setSuspended(bool suspended);
  // Before start(): the whole load must end within `seconds` on the platform clock, or it fails
  // with -1001 (0 or infinity: no limit). The request's answer deadline, when shorter, holds
  // instead. Unless this is called, the load has the request's answer deadline, or
  // URLRequest::kDefaultAnswerDeadline when the request names none.
  void setResourceTimeout(double seconds);
  // Before start(): when the load was asked for (platform clock), if before start(); the
  // whole-load limit counts from there, so a load its front end kept waiting counts the wait.
  void setAskedAt(double platformTime);
  // Before start(): the cookie jar this load reads and fills; null (the default) is the shared one.
  void setCookieStorage(std::shared_ptr<HTTPCookieStorage> storage);
  // Before start(): the URL cache a GET consults and fills under its request's cache policy;
  // null (the default) loads without one. A front end whose delegate has a say in what is kept
  // stores itself: the answer that may be kept is then only proposed (proposedCachedResponse,
  // set before transferDidFinish) and the front end stores it with URLCacheLoad::store.
  void setURLCache(std::shared_ptr<URLCache> cache, bool frontEndStores = false);
  std::shared_ptr<CachedURLResponse> proposedCachedResponse() const;

  URLRequestRef originalRequest() const;
  URLRequestRef currentRequest() const;
  URLResponseRef response() const;
  std::int64_t countOfBytesReceived() const { return bytesReceived_.load(); }
  std::int64_t countOfBytesSent() const { return bytesSent_.load(); }
  // The decoded body bytes one transfer is handed on in one pass of the loading thread (a piece
  // more at most: curl's pieces of up to 16 KB are not split).
  static constexpr std::int64_t kBodyShareOfAPass = 256 * 1024;
  // The most pieces (transferDidReceiveData calls) one transfer is handed in one pass, however
  // small they are. What a pass reads for a transfer is one piece, whatever its reads, TLS records
  // or chunks.
  static constexpr std::size_t kPiecesOfAPass = 64;
  // The most body bytes the loading thread handed on in one of its passes: it hands on a bounded
  // share per pass, so that its other transfers are served in between.
  std::int64_t largestReceivedInOnePass() const { return largestPassReceived_.load(); }
  // The body's length: the bytes of HTTPBody, a body stream's "Content-Length", -1 for a stream
  // of unknown length, 0 without a body.
  std::int64_t countOfBytesExpectedToSend() const { return expectedToSend_; }

  // What countOfBytesExpectedToSend answers for a request.
  static std::int64_t expectedBodyLength(const URLRequest& request);

  // The User-Agent sent when a request has none ("<program>/1.0" until set).
  static void setDefaultUserAgent(std::string userAgent);
  static std::string defaultUserAgent();

  struct Impl;  // the engine's per-transfer state (loading thread only)
  URLTransfer(URLRequestRef request, std::shared_ptr<URLTransferClient> client);

 private:
  friend class URLLoadingEngine;
  friend class URLCacheLoad;
  mutable std::mutex mutex_;
  URLRequestRef original_;
  URLRequestRef current_;
  URLResponseRef response_;
  std::shared_ptr<CachedURLResponse> proposal_;
  std::atomic<bool> started_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> idleHeld_{false};  // set at once by setSuspended(true): no idle time-out from then on
  std::atomic<std::int64_t> bytesReceived_{0};
  std::atomic<std::int64_t> bytesSent_{0};
  std::atomic<std::int64_t> largestPassReceived_{0};
  long cancelCode_ = -999;
  std::int64_t expectedToSend_ = 0;
  std::unique_ptr<Impl> impl_;
};

using URLTransferRef = std::shared_ptr<URLTransfer>;

}  // namespace ns
