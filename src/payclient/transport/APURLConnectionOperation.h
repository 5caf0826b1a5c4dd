// One URL load as an operation that can sit on an operation queue: the connection runs on the
// payment client's one network thread, the answer collects in an output stream, and the
// operation can be cancelled, paused and resumed, archived and copied. Server trust is always
// evaluated (chain and host name), optionally pinned to the certificates the app carries.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Stream.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLConnection.h"
#include "platform/runtime/Class.h"
#include "platform/ui/BackgroundTask.h"

inline constexpr const char* APNetworkingErrorDomain = "APNetworkingErrorDomain";
inline constexpr const char* APNetworkingOperationFailingURLRequestErrorKey =
    "APNetworkingOperationFailingURLRequestErrorKey";
inline constexpr const char* APNetworkingOperationFailingURLResponseErrorKey =
    "APNetworkingOperationFailingURLResponseErrorKey";

// Posted on the main queue with the operation as sender.
inline constexpr const char* APNetworkingOperationDidStartNotification = "com.velmora.networking.operation.APstart";
inline constexpr const char* APNetworkingOperationDidFinishNotification = "1";

using APOperationState = std::int16_t;
inline constexpr APOperationState APOperationPausedState = -1;
inline constexpr APOperationState APOperationReadyState = 1;
inline constexpr APOperationState APOperationExecutingState = 2;
inline constexpr APOperationState APOperationFinishedState = 3;

using APURLConnectionOperationSSLPinningMode = std::int32_t;
inline constexpr APURLConnectionOperationSSLPinningMode APSSLPinningModeNone = 0;
inline constexpr APURLConnectionOperationSSLPinningMode APSSLPinningModePublicKey = 1;
inline constexpr APURLConnectionOperationSSLPinningMode APSSLPinningModeCertificate = 2;

class APURLConnectionOperation : public ns::Operation,
                                 public ns::URLConnectionAuthenticationDelegate,
                                 public ns::SecureCoding {
 public:
  OBJC_CLASS(APURLConnectionOperation)

  using ProgressBlock = std::function<void(std::int64_t bytes, std::int64_t totalBytes, std::int64_t totalBytesExpected)>;
  using AuthenticationChallengeBlock =
      std::function<void(ns::URLConnection& connection, const ns::URLAuthenticationChallengeRef& challenge)>;
  using CacheResponseBlock = std::function<ns::CachedURLResponseRef(ns::URLConnection& connection,
                                                                    const ns::CachedURLResponseRef& cachedResponse)>;
  using RedirectResponseBlock = std::function<ns::URLRequestRef(
      ns::URLConnection& connection, const ns::URLRequestRef& request, const ns::URLResponseRef& redirectResponse)>;

  // The most bytes an answer may have (after decoding) when the request sets no limit of its own:
  // a longer one ends the operation with -1103 before or while it is read.
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 8 << 20;

  // The one thread every connection of these operations runs on ("Quillbase").
  static std::shared_ptr<ns::Thread> networkRequestThread();
  // The DER of every ".cer" file at the top of the main bundle, read once per main bundle.
  static std::vector<ns::Bytes> pinnedCertificates();
  // The SubjectPublicKeyInfo of each pinned certificate that evaluates as a chain on its own.
  static std::vector<ns::Bytes> pinnedPublicKeys();

  // initWithRequest:
  explicit APURLConnectionOperation(ns::URLRequestRef request);
  // For the runtime (decoding, copying); the request comes later.
  APURLConnectionOperation();
  ~APURLConnectionOperation() override;

  void start() override;
  void cancel() override;
  virtual void pause();
  void resume();
  bool isAsynchronous() const override { return true; }
  bool isConcurrent() const { return true; }
  bool isPaused() const;
  bool isReady() const;
  bool isExecuting() const;
  bool isFinished() const;
  APOperationState state() const;

  // The block runs once when the operation finishes (on a global queue) and is then cleared.
  void setCompletionBlock(std::function<void()> block);
  // Keeps the application running in the background for the operation: a background task is
  // begun at the call (unless one is held already) and held until the operation is discarded.
  // Should the application's time run out first, the handler runs and the operation cancels.
  void setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler);
  // The background task held, or ui::UIBackgroundTaskInvalid.
  ui::BackgroundTaskIdentifier backgroundTaskIdentifier() const;

  ns::URLRequestRef request() const;
  ns::URLResponseRef response() const;
  virtual ns::ErrorRef error();
  std::optional<ns::Bytes> responseData() const;
  std::int64_t totalBytesRead() const;
  // The answer as text, made on first use when there are a response and data.
  std::optional<std::string> responseString();
  virtual ns::StringEncoding responseStringEncoding();

  // The request's body stream; setting one replaces the request by a copy carrying it.
  ns::InputStreamRef inputStream() const;
  void setInputStream(ns::InputStreamRef stream);
  // Where received bytes go: an in-memory stream unless set before the load.
  ns::OutputStreamRef outputStream();
  void setOutputStream(ns::OutputStreamRef stream);

  bool allowsInvalidSSLCertificate() const;
  std::int64_t maximumAnswerLength() const { return maximumAnswerLength_; }
  // Before start.
  void setMaximumAnswerLength(std::int64_t bytes) { maximumAnswerLength_ = bytes; }
  // Kept for archives and copies. It no longer lets a server through: every server's trust is
  // evaluated, whatever this says.
  void setAllowsInvalidSSLCertificate(bool allows);
  bool shouldUseCredentialStorage() const;
  void setShouldUseCredentialStorage(bool use);
  APURLConnectionOperationSSLPinningMode SSLPinningMode() const;
  void setSSLPinningMode(APURLConnectionOperationSSLPinningMode mode);
  ns::URLCredentialRef credential() const;
  void setCredential(ns::URLCredentialRef credential);
  ns::Dictionary userInfo() const;
  void setUserInfo(ns::Dictionary userInfo);
  std::vector<ns::RunLoopMode> runLoopModes() const;
  void setRunLoopModes(std::vector<ns::RunLoopMode> modes);

  void setUploadProgressBlock(ProgressBlock block);
  void setDownloadProgressBlock(ProgressBlock block);
  void setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallengeBlock block);
  void setCacheResponseBlock(CacheResponseBlock block);
  void setRedirectResponseBlock(RedirectResponseBlock block);

  // A new operation of the same class on the same request, with the blocks and the certificate
  // flag; no state, data or queues.
  virtual std::shared_ptr<APURLConnectionOperation> copy() const;

  // Archiving pauses the operation first; executing and paused are stored as ready. The request,
  // response and error are kept as dictionaries of their parts.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;

  std::string description() const override;

  // The connection's delegate (called on the network thread).
  ns::URLRequestRef connectionWillSendRequest(ns::URLConnection& connection, const ns::URLRequestRef& request,
                                              const ns::URLResponseRef& redirectResponse) override;
  void connectionDidReceiveResponse(ns::URLConnection& connection, const ns::URLResponseRef& response) override;
  void connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) override;
  void connectionDidSendBodyData(ns::URLConnection& connection, long bytesWritten, long totalBytesWritten,
                                 long totalBytesExpectedToWrite) override;
  ns::CachedURLResponseRef connectionWillCacheResponse(ns::URLConnection& connection,
                                                       const ns::CachedURLResponseRef& cachedResponse) override;
  void connectionDidFinishLoading(ns::URLConnection& connection) override;
  void connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) override;
  void connectionWillSendRequestForAuthenticationChallenge(ns::URLConnection& connection,
                                                           const ns::URLAuthenticationChallengeRef& challenge) override;
  bool connectionShouldUseCredentialStorage(ns::URLConnection& connection) override;

  // The state's key-value name: "isReady", "isExecuting", "isFinished", "isPaused", or "state".
  static std::string stateKey(APOperationState state);

 protected:
  // Guards state changes, the streams and the values made on first use.
  std::recursive_mutex& lock() const { return lock_; }
  void setRequest(ns::URLRequestRef request);
  // Called under the lock when a pause is about to take effect, before the state changes.
  virtual void prepareForPause() {}
  // The bytes an in-memory output stream holds (nullopt for other streams).
  std::optional<ns::Bytes> bytesWrittenToMemory();
  // Runs fn on the network thread in the operation's run-loop modes, without waiting.
  void performOnNetworkThread(std::function<void()> fn);

 private:
  void setState(APOperationState state);
  void operationDidStart();
  void cancelConnection();
  void finish();
  void beginBackgroundTask();
  void endBackgroundTask();
  // The connection's events count only while it is the operation's current connection.
  bool isCurrent(const ns::URLConnection& connection) const;
  void handleServerTrust(const ns::URLAuthenticationChallengeRef& challenge);
  ns::ErrorRef cancellationError() const;

  mutable std::recursive_mutex lock_;
  bool allowsInvalidSSLCertificate_ = false;
  bool shouldUseCredentialStorage_ = true;
  std::atomic<std::int64_t> maximumAnswerLength_{kDefaultMaximumAnswerLength};
  APOperationState state_ = APOperationReadyState;
  APURLConnectionOperationSSLPinningMode pinningMode_ = APSSLPinningModeNone;
  std::shared_ptr<ns::URLConnection> connection_;
  std::vector<ns::RunLoopMode> runLoopModes_;
  ns::URLRequestRef request_;
  ns::URLResponseRef response_;
  ns::ErrorRef error_;
  std::optional<ns::Bytes> responseData_;
  std::optional<std::string> responseString_;
  ns::StringEncoding responseStringEncoding_ = 0;
  std::int64_t totalBytesRead_ = 0;
  ns::OutputStreamRef outputStream_;
  ns::URLCredentialRef credential_;
  ns::Dictionary userInfo_;
  ProgressBlock uploadProgress_;
  ProgressBlock downloadProgress_;
  AuthenticationChallengeBlock authenticationChallenge_;
  CacheResponseBlock cacheResponse_;
  RedirectResponseBlock redirectResponse_;
  std::function<void()> backgroundTaskExpirationHandler_;
  ui::BackgroundTaskIdentifier backgroundTaskIdentifier_ = ui::UIBackgroundTaskInvalid;
};
