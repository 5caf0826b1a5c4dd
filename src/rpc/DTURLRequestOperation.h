// The transport under every gateway call: an operation for operation queues that sends one HTTP
// request over a URL connection and collects the answer. The queue only starts it; the
// connection runs on one network thread shared by all such operations, whose run loop delivers
// its events. Before sending it adds the RPC cookie jar's "Cookie" field and, when asked,
// gzip-compresses a body of 160 bytes or more; the cookies an answer sets go back to that jar. Its progress is published as the four states
// ready, executing, finished and paused, each change announced before and after it happens.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Stream.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

class DTURLRequestOperation : public ns::Operation, public ns::URLConnectionDelegate {
 public:
  enum : std::int32_t { StatePaused = -1, StateCreating = 0, StateReady = 1, StateExecuting = 2, StateFinished = 3 };
  // Hears every published change: `prior` true before the change, false after it. Called with no
  // lock of the operation held, so an observer may take locks of its own and ask the operation.
  using KeyPathObserver = std::function<void(const std::string& keyPath, bool prior)>;
  // Bodies shorter than this are never compressed.
  static constexpr std::size_t kGZipThreshold = 160;
  // The most bytes an answer may have (after decoding) when the request sets no limit of its own:
  // a longer one ends the operation with -1103. The gateway answers in small JSON documents.
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 4 << 20;

  // Without a request (a subclass sets one up).
  DTURLRequestOperation();
  // Collects the answer in memory.
  explicit DTURLRequestOperation(ns::MutableURLRequestRef request);
  DTURLRequestOperation(ns::MutableURLRequestRef request, ns::OutputStreamRef outputStream);
  ~DTURLRequestOperation() override;

  // --- the operation-queue protocol ---
  bool isAsynchronous() const override { return true; }
  bool isConcurrent() const { return true; }
  // Ready is state 1 with every dependency finished.
  bool isReady() const;
  // When ready: executing, and the connection is started on the running thread.
  void start() override;
  // Only a started, unfinished operation is cancelled: it ends with the URL error -999. A ready
  // operation is left as it is.
  void cancel() override;

  std::int32_t state() const;
  // Moves to `state` when the transition is valid (announcing the new state's key path and the
  // old one's before, the old and then the new after); an invalid one is ignored silently. The
  // observers hear it with no lock of this operation held.
  void setState(std::int32_t state);
  static std::string keyPathFromState(std::int32_t state);
  static bool stateTransitionIsValid(std::int32_t from, std::int32_t to, bool cancelled);
  int addKeyPathObserver(KeyPathObserver observer);
  void removeKeyPathObserver(int token);

  // The answer body decoded in the character set the response names (UTF-8 when none); formed
  // on first read, nullopt when there is no answer or it does not decode.
  std::optional<std::string> responseString();

  // Run when the connection starts and when the operation finishes (network activity indicator).
  virtual void didStart();
  virtual void didFinish();
  // readAnswer, then didFinish and the finished state (where readAnswer goes on). Runs once.
  void finish();
  // Reads what arrived before the operation finishes, then calls `then` (here: at once, on the
  // calling thread). A subclass that decodes its answer does it here, off the running thread.
  virtual void readAnswer(std::function<void()> then);
  // On the running thread.
  void startConnection();
  void cancelConnection();

  // --- the connection's delegate (on the running thread) ---
  // A redirect carries the cookies the gateway's own jar holds for its new address: the loading
  // engine takes the ones for the old one off when the origin changes.
  ns::URLRequestRef connectionWillSendRequest(ns::URLConnection& connection, const ns::URLRequestRef& request,
                                              const ns::URLResponseRef& redirectResponse) override;
  void connectionDidReceiveResponse(ns::URLConnection& connection, const ns::URLResponseRef& response) override;
  void connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) override;
  void connectionDidFinishLoading(ns::URLConnection& connection) override;
  void connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) override;

  // --- fields ---
  bool networkActivityIndicatorVisible() const { return indicatorVisible_; }
  void setNetworkActivityIndicatorVisible(bool visible) { indicatorVisible_ = visible; }
  bool requestBodyGZip() const { return requestBodyGZip_; }
  void setRequestBodyGZip(bool gzip) { requestBodyGZip_ = gzip; }
  std::int64_t maximumAnswerLength() const { return maximumAnswerLength_; }
  void setMaximumAnswerLength(std::int64_t bytes) { maximumAnswerLength_ = bytes; }
  ns::MutableURLRequestRef request() const;
  ns::URLResponseRef response() const;
  std::optional<ns::Bytes> responseData() const;
  ns::ErrorRef error() const;
  void setError(ns::ErrorRef error);
  ns::OutputStreamRef outputStream() const;
  // Carried for callers; the operation never reads it.
  ns::InputStreamRef inputStream() const;
  void setInputStream(ns::InputStreamRef stream);
  std::vector<ns::RunLoopMode> runLoopModes() const;
  void setRunLoopModes(std::vector<ns::RunLoopMode> modes);
  std::int64_t totalBytesRead() const { return totalBytesRead_; }
  // The thread whose run loop drives the connection; the shared network thread unless set.
  std::shared_ptr<ns::Thread> runningThread() const;
  void setRunningThread(std::shared_ptr<ns::Thread> thread);
  std::thread::id createdThread() const { return createdThread_; }
  std::shared_ptr<ns::URLConnection> connection() const;
  // Stored by subclasses; nil here.
  virtual ns::Value responseObject() const { return {}; }

  // The network thread every operation without a running thread of its own shares; the exit
  // stops and joins it.
  static std::shared_ptr<ns::Thread> URLRequestThread();
  // A process-wide queue for callers without one of their own.
  static std::shared_ptr<ns::OperationQueue> defaultOperationQueue();

  // The application's network activity indicator, switched by didStart / didFinish. The
  // application object is main-thread only, so the switch reaches `handler` on the main queue.
  static void setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler);
  // What the indicator was last switched to (the default handler's record).
  static bool isNetworkActivityIndicatorVisible();

  std::string className() const override { return "DTURLRequestOperation"; }

 protected:
  // Subclasses replace the answer (an answer served from a cache).
  void setResponse(ns::URLResponseRef response, std::optional<ns::Bytes> data);
  void clearResponseString();
  void setRequest(ns::MutableURLRequestRef request);

  mutable std::recursive_mutex lock_;  // "com.apay.ADTF.network.operation.lock"

 private:
  void commonInit();
  // setState's move; false when it was not valid or another move came first.
  bool moveTo(std::int32_t state);
  // Under lock_: makes and starts the connection of request_.
  void openConnection();
  void announce(const std::string& keyPath, bool prior);
  void endLoading(const ns::ErrorRef& error);
  static void switchNetworkActivityIndicator(bool visible);

  std::atomic<bool> indicatorVisible_{true};
  std::atomic<bool> requestBodyGZip_{false};
  std::atomic<std::int64_t> maximumAnswerLength_{kDefaultMaximumAnswerLength};
  std::int32_t state_ = StateCreating;
  ns::MutableURLRequestRef request_;
  ns::URLResponseRef response_;
  std::optional<ns::Bytes> responseData_;
  std::optional<std::string> responseString_;
  ns::ErrorRef error_;
  ns::InputStreamRef inputStream_;
  ns::OutputStreamRef outputStream_;
  std::vector<ns::RunLoopMode> runLoopModes_;
  std::atomic<std::int64_t> totalBytesRead_{0};
  std::shared_ptr<ns::Thread> runningThread_;
  std::thread::id createdThread_;
  std::shared_ptr<ns::URLConnection> connection_;
  std::atomic<bool> finishing_{false};
  bool cancelAnnounced_ = false;  // under lock_: one cancel is announced
  std::map<int, KeyPathObserver> observers_;
  int nextObserver_ = 1;
};
