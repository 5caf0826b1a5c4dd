// One gateway call: builds the form POST for an operation type and its parameters, sends it
// through the URL request operation, then reads the gateway's JSON answer envelope
// {"resultStatus", "result", "memo", "tips"}, turns a failed call into a "DTRpcErrorDomain"
// error and decodes the result into the method's return type. Answers carrying the quoted MD5 of
// their body as ETag are cached, so the next identical call can be answered with 304.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "rpc/DTRpcMethod.h"
#include "rpc/DTURLRequestOperation.h"

class DTRpcBaseOperation : public DTURLRequestOperation {
 public:
  using DTURLRequestOperation::DTURLRequestOperation;

  // The parsed answer object; on first read, and nil with `error` set when the answer is not a
  // 200 with a JSON object.
  ns::Value responseJSON();
  // Replaces the parsed answer and forgets the result read from it.
  void setResponseJSON(ns::Value json);
  // The envelope's "result" (nil when absent); nil with `error` set when the status is not 1000.
  ns::Value resultJSON();

  std::string className() const override { return "DTRpcBaseOperation"; }

 private:
  bool responseJSONRead_ = false;
  ns::Value responseJSON_;
  bool resultJSONRead_ = false;
  ns::Value resultJSON_;
};

class DTRpcOperation : public DTRpcBaseOperation {
 public:
  static constexpr double kDefaultTimeout = 10.0;

  // A ready operation posting the call to `url`; `params` nullopt sends no parameter array.
  DTRpcOperation(ns::URLRef url, std::shared_ptr<DTRpcMethod> method, std::optional<ns::Array> params,
                 double timeout = kDefaultTimeout);

  // "operationType=<type>&requestData=<percent-encoded JSON of the parameters>".
  static ns::Bytes buildRequestDataWithMethod(const DTRpcMethod& method, const std::optional<ns::Array>& params);

  // An operation that already holds an answer finishes at once without sending.
  void start() override;
  // The same call built afresh (new "uuid", new cache lookup, the default time-out).
  std::shared_ptr<DTRpcOperation> copy() const;
  // On the answer-decoding queue: reads the envelope and decodes the result, then goes on.
  void readAnswer(std::function<void()> then) override;
  // Logs a failed call, then the transport's finish hook.
  void didFinish() override;

  ns::Value resultObject() const;
  ns::Value responseObject() const override { return resultObject(); }
  const std::shared_ptr<DTRpcMethod>& method() const { return method_; }
  const std::optional<ns::Array>& params() const { return params_; }
  const ns::URLRef& URL() const { return url_; }
  // Free for callers.
  ns::Dictionary& userInfo() { return userInfo_; }
  // When the client queued the call, seconds since 1970.
  double startTime() const { return startTime_; }
  void setStartTime(double time) { startTime_ = time; }

  std::string className() const override { return "DTRpcOperation"; }

 private:
  // The answer's envelope and result, or the call's failure (any thread but the main one).
  void decodeAnswer();

  ns::URLRef url_;
  double startTime_ = 0;
  std::shared_ptr<DTRpcMethod> method_;
  std::optional<ns::Array> params_;
  ns::Value resultObject_;
  ns::Dictionary userInfo_;
};
