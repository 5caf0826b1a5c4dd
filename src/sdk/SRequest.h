// One game-service request: a URL-encoded form sent over a platform URL connection with a
// 30-second time-out between bytes and a deadline for the whole answer, whose parsed JSON answer
// (or transport / parse failure as an SError) goes to a completion callback on the run loop of
// the thread that started it. The answer is parsed on the answer-decoding queue, and only when it
// makes at most ns::kRecordAnswerJSONValues JSON values (a longer one fails as unreadable, 3840).
// The HTTP status is not examined: the server's verdict is in the answer's envelope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/runtime/Class.h"
#include "sdk/SError.h"

enum SHttpMethod : unsigned long { SHttpMethodGet = 0, SHttpMethodPost = 1 };

class SRequest;
using SRequestRef = std::shared_ptr<SRequest>;

class SRequest : public objc::Object, public ns::URLConnectionDelegate {
 public:
  OBJC_CLASS(SRequest)

  using Success = std::function<void(const SRequestRef& request, const ns::Value& response)>;
  using Failure = std::function<void(const SRequestRef& request, const SErrorRef& error)>;

  static constexpr double kDefaultTimeoutInterval = 30.0;
  // The most bytes an answer may have (after decoding); a longer one fails the request with the
  // URL error -1103 before or while it is read. The game service answers in small JSON envelopes.
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 4 << 20;

  SRequest() = default;
  // initWithHttpMethod:URL:params:success:failure:
  SRequest(unsigned long method, std::string url, std::optional<ns::Dictionary> params, Success success,
           Failure failure);
  ~SRequest() override;

  // Starts the request on the calling thread's run loop (a running one is cancelled first). A
  // method that is neither GET nor POST sends nothing and fails (-1002, saying so) on that run loop.
  void asyncExecute();
  // Stops a running request; its callbacks are not called for it.
  void cancel();
  // cancel, and forget both callbacks.
  void cancelAndCleanCallback();

  // "k=v&k2=v2" in the dictionary's order, values percent-encoded; "" for none.
  static std::string dic2HttpStr(const std::optional<ns::Dictionary>& params);
  // Every UTF-8 byte but A-Z a-z 0-9 - . _ ~ as "%XX".
  static std::string urlEncoded(const std::string& text);

  unsigned long method() const { return method_; }
  void setMethod(unsigned long method) { method_ = method; }
  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  const std::optional<ns::Dictionary>& params() const { return params_; }
  void setParams(std::optional<ns::Dictionary> params) { params_ = std::move(params); }
  const Success& success() const { return success_; }
  void setSuccess(Success success) { success_ = std::move(success); }
  const Failure& failure() const { return failure_; }
  void setFailure(Failure failure) { failure_ = std::move(failure); }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  // Before asyncExecute: the most seconds (platform clock) the whole answer may take from the
  // start. The time-out above only bounds the pause between bytes, so an answer that drips never
  // meets it; past this deadline the request fails with the URL error -1001. Every request has
  // one (kServiceAnswerDeadline unless set); 0: no such limit.
  double answerDeadline() const { return answerDeadline_; }
  void setAnswerDeadline(double seconds) { answerDeadline_ = seconds; }
  std::int64_t maximumAnswerLength() const { return maximumAnswerLength_; }
  void setMaximumAnswerLength(std::int64_t bytes) { maximumAnswerLength_ = bytes; }
  const std::shared_ptr<ns::URLConnection>& connection() const { return connection_; }
  const ns::Bytes& receiveData() const { return receiveData_; }
  bool isRunning() const { return connection_ != nullptr; }

  // Called after the success or failure callback with whether an answer arrived (the retry
  // queue chains its replays on it); never copied to another request.
  void setCompletionHook(std::function<void(bool answered)> hook) { completionHook_ = std::move(hook); }

  // Whether the request is still worth sending again from the retry queue: a request made for a
  // login is not, once that login has ended (its events name an account that left). Unset: always.
  void setReplayWhile(std::function<bool()> wanted) { replayWhile_ = std::move(wanted); }
  bool replayWanted() const { return !replayWhile_ || replayWhile_(); }

  // ns::URLConnectionDelegate
  void connectionDidReceiveResponse(ns::URLConnection& connection, const ns::URLResponseRef& response) override;
  void connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) override;
  void connectionDidFinishLoading(ns::URLConnection& connection) override;
  void connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) override;

 private:
  void finish(const ns::Value& answer, const SErrorRef& error);
  // Logs why (the URL without its query) and finishes with the error.
  void fail(const ns::URLRef& url, const ns::ErrorRef& error);
  bool isCurrent(const ns::URLConnection& connection) const { return connection_.get() == &connection; }

  unsigned long method_ = SHttpMethodPost;
  std::string url_;
  std::optional<ns::Dictionary> params_;
  Success success_;
  Failure failure_;
  double timeoutInterval_ = kDefaultTimeoutInterval;
  double answerDeadline_ = ns::URLRequest::kServiceAnswerDeadline;
  std::int64_t maximumAnswerLength_ = kDefaultMaximumAnswerLength;
  std::shared_ptr<ns::URLConnection> connection_;
  ns::Bytes receiveData_;
  std::function<void(bool answered)> completionHook_;
  std::function<bool()> replayWhile_;
  std::uint64_t generation_ = 0;  // moves on with every cancel, so a pending bad-URL failure is dropped
};
