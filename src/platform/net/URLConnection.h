// A URL connection loads one request and tells its delegate what happens, in order, on the run
// loop of the thread that started it (or on a chosen queue): redirects, authentication
// challenges, the response, data chunks, upload progress, and then finishing or failing. While it
// runs it keeps itself and its delegate alive, so a caller may drop it after starting it; it lets
// go of both when it finishes, fails or is cancelled. Cancelling ends it silently. The whole answer
// must be in within the request's answer deadline (URLRequest::kDefaultAnswerDeadline when it names
// none), however steadily its bytes come; past it the connection fails with -1001.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/CachedURLResponse.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLTransfer.h"

namespace ns {

class URLConnection;
class OperationQueue;

// The connection's delegate. Every callback is optional: the defaults behave as if the delegate
// did not implement it.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;

  // Before the first request (redirectResponse null) and before following each redirect. Return
  // the request to send (the given one, a changed one) or null: for a redirect, null stops there
  // and the redirect response becomes the answer; for the first request, null cancels the load.
  virtual URLRequestRef connectionWillSendRequest(URLConnection& connection, const URLRequestRef& request,
                                                  const URLResponseRef& redirectResponse) {
    return request;
  }
  virtual void connectionDidReceiveResponse(URLConnection& connection, const URLResponseRef& response) {}
  virtual void connectionDidReceiveData(URLConnection& connection, const Bytes& data) {}
  virtual void connectionDidSendBodyData(URLConnection& connection, long bytesWritten, long totalBytesWritten,
                                         long totalBytesExpectedToWrite) {}
  // Offered for a cacheable answer before it finishes; return null to keep it out of the cache.
  virtual CachedURLResponseRef connectionWillCacheResponse(URLConnection& connection,
                                                           const CachedURLResponseRef& cachedResponse) {
    return cachedResponse;
  }
  virtual void connectionDidFinishLoading(URLConnection& connection) {}
  virtual void connectionDidFailWithError(URLConnection& connection, const ErrorRef& error) {}
};

// A delegate that answers authentication challenges derives from this instead. Override either
// connectionWillSendRequestForAuthenticationChallenge, or the older pair
// connectionCanAuthenticateAgainstProtectionSpace + connectionDidReceiveAuthenticationChallenge.
// Each challenge must be answered through challenge->sender(), now or later, from any thread.
class URLConnectionAuthenticationDelegate : public URLConnectionDelegate {
 public:
  virtual void connectionWillSendRequestForAuthenticationChallenge(URLConnection& connection,
                                                                   const URLAuthenticationChallengeRef& challenge);
  // Unless overridden: yes, except for server trust and client certificates, which then get the
  // default handling.
  virtual bool connectionCanAuthenticateAgainstProtectionSpace(URLConnection& connection,
                                                               const URLProtectionSpaceRef& protectionSpace);
  virtual void connectionDidReceiveAuthenticationChallenge(URLConnection& connection,
                                                           const URLAuthenticationChallengeRef& challenge);
  virtual bool connectionShouldUseCredentialStorage(URLConnection& connection) { return true; }
};

class URLConnection : public objc::Object {
 public:
  using CompletionHandler =
      std::function<void(const URLResponseRef& response, const std::optional<Bytes>& data, const ErrorRef& error)>;

  // initWithRequest:delegate:startImmediately: — with startImmediately the connection is scheduled
  // on the calling thread's run loop in the default mode and started.
  static std::shared_ptr<URLConnection> create(const URLRequestRef& request,
                                               std::shared_ptr<URLConnectionDelegate> delegate,
                                               bool startImmediately = true);
  static std::shared_ptr<URLConnection> connectionWithRequest(const URLRequestRef& request,
                                                              std::shared_ptr<URLConnectionDelegate> delegate) {
    return create(request, std::move(delegate), true);
  }
  static bool canHandleRequest(const URLRequestRef& request);

  // Where the delegate hears the events: a run loop in one or more modes (before start), or a
  // queue (which then takes the place of the run loop).
  void scheduleInRunLoop(const std::shared_ptr<RunLoop>& runLoop, const RunLoopMode& mode);
  void unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const RunLoopMode& mode);
  void setDelegateQueue(const std::shared_ptr<OperationQueue>& queue);
  void setDelegateQueue(const dispatch::QueueRef& queue);

  // Starts loading (once). Unscheduled, it schedules itself on the calling thread's run loop in
  // the default mode.
  void start();
  // Stops loading; the delegate hears nothing more and is released.
  void cancel();

  URLRequestRef originalRequest() const;
  URLRequestRef currentRequest() const;

  // Loads the request on the URL-loading thread and waits for it, without running the calling
  // thread's run loop (so it is safe on the main thread). Returns the body, or nullopt on failure.
  // Once the process's exit has stopped the loading thread, a load not ended fails with -999
  // (cancelled), and one asked for later fails so at once, without a request.
  static std::optional<Bytes> sendSynchronousRequest(const URLRequestRef& request, URLResponseRef* response,
                                                     ErrorRef* error);
  // Loads the request and calls the handler once on the queue with the response and body, or the error.
  static void sendAsynchronousRequest(const URLRequestRef& request, const std::shared_ptr<OperationQueue>& queue,
                                      CompletionHandler handler);
  static void sendAsynchronousRequest(const URLRequestRef& request, const dispatch::QueueRef& queue,
                                      CompletionHandler handler);

  std::string className() const override { return "NSURLConnection"; }

  URLConnection(URLRequestRef request, std::shared_ptr<URLConnectionDelegate> delegate);
  ~URLConnection() override;

 private:
  class Client;
  friend class Client;

  void enqueue(std::function<void()> event);
  void drain();
  void beginTransfer(URLRequestRef request);
  void release();
  std::shared_ptr<URLConnectionDelegate> delegate() const;

  mutable std::mutex mutex_;
  URLRequestRef original_;
  URLRequestRef current_;
  std::shared_ptr<URLConnectionDelegate> delegate_;  // held while running, as the original does
  std::shared_ptr<URLConnection> self_;              // keeps the connection alive while running
  std::shared_ptr<RunLoop> runLoop_;
  std::vector<RunLoopMode> modes_;
  dispatch::QueueRef dispatchQueue_;
  std::shared_ptr<OperationQueue> operationQueue_;
  URLTransferRef transfer_;
  std::shared_ptr<URLCache> cache_;  // the shared cache when the transfer began
  std::deque<std::function<void()>> pending_;
  bool drainScheduled_ = false;
  bool started_ = false;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ended_{false};
  // The body of a cacheable answer, kept to offer it to connectionWillCacheResponse.
  std::optional<Bytes> cacheable_;
};

}  // namespace ns
