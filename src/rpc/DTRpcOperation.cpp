/*
 * Implements the gateway call in four steps. The constructor builds the form POST, adding
 * If-None-Match when the cache holds an answer for the same body. readAnswer moves decoding onto
 * the answer queue. decodeAnswer wraps transport errors, takes a 304 answer from the cache or
 * stores a fresh one, then reads the envelope through resultJSON and decodes the result.
 * responseJSON and resultJSON each compute once and keep their value under the operation's lock,
 * recording failures with setError for didFinish and the caller.
 */
#include "rpc/DTRpcOperation.h"

#include <cctype>
#include <cstdint>

#include "platform/core/Log.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/core/Uuid.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/CachedURLResponse.h"
#include "platform/net/URLError.h"
#include "rpc/DTJsonDecoder.h"
#include "rpc/DTJsonEncoder.h"
#include "rpc/DTRpcErrors.h"
#include "rpc/DTURLCache.h"

namespace {

// Every byte other than the unreserved ASCII letters, digits and "-._~" as %XX.
void appendPercentEncoded(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    // '+', '=' and '&' are encoded too, so the JSON can never break the form's fields.
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low one: a space (0x20) becomes %20 and '{' (0x7B)
      // becomes %7B.
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
}

std::optional<std::string> textOf(const ns::Value& v) { return ns::answerText(v); }

}  // namespace

// --- the answer envelope ------------------------------------------------------------------------

ns::Value DTRpcBaseOperation::responseJSON() {
  std::lock_guard lock(lock_);
  // The first read decides for good: later calls return the stored value, which stays nil after a
  // failure.
  if (responseJSONRead_) return responseJSON_;
  responseJSONRead_ = true;
  // A transport error that is already set wins, and the envelope is not read.
  if (error()) return {};
  // A response that is not HTTP skips the status check.
  if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response()); http && http->statusCode() != 200) {
    setError(DTRpcMakeError(DTRpcErrorNetwork, ns::format("服务器返回的 HTTP 状态码: %ld", http->statusCode()),
                            "系统错误，请稍候再试。"));
    return {};
  }
  auto text = responseString();
  auto body = responseData();
  // Both the decoded text and the raw bytes must exist; the text is also missing when the answer's
  // charset is unknown (see responseString).
  if (!text || !body) {
    setError(DTRpcMakeError(DTRpcErrorEmptyResponse, "服务端返回的数据为空。", "服务端返回的数据为空。"));
    return {};
  }
  // Parsed only when the text can make no more values than one reply needs.
  ns::AnswerForm form;
  form.options = ns::NSJSONReadingMutableContainers;
  ns::Value json = ns::decodeAnswerBody(ns::Bytes(text->begin(), text->end()), form).json;
  // Only an object can be an envelope; anything else is as malformed as text that is not JSON.
  if (!json.isDictionary()) {
    setError(DTRpcMakeError(DTRpcErrorMalformedResponse, ns::format("The response string: %@", *text),
                            "服务端返回的数据格式不正确。"));
    return {};
  }
  responseJSON_ = json;
  return responseJSON_;
}

void DTRpcBaseOperation::setResponseJSON(ns::Value json) {
  std::lock_guard lock(lock_);
  responseJSON_ = std::move(json);
  responseJSONRead_ = true;
  resultJSON_ = ns::Value();
  resultJSONRead_ = false;
}

ns::Value DTRpcBaseOperation::resultJSON() {
  std::lock_guard lock(lock_);
  if (resultJSONRead_) return resultJSON_;
  ns::Value envelope = responseJSON();
  // An unreadable envelope leaves resultJSONRead_ false, so a later call tries again; responseJSON
  // then returns its stored nil.
  if (envelope.isNil()) return {};
  resultJSONRead_ = true;
  // Read wholly as a code: "1000abc", " 1000x" or 1000.7 is no success. What is no code, or no
  // code an error can carry (past 32 bits), is 0, as a missing status is.
  const std::int64_t status = ns::answerCode(envelope["resultStatus"]).value_or(0);
  // Example: a status of 4294967296 is outside 32 bits and becomes 0, while -5 stays -5.
  const long code = status >= INT32_MIN && status <= INT32_MAX ? static_cast<long>(status) : 0;
  // Only exactly 1000 succeeds; a success with no "result" gives nil and sets no error.
  if (code == DTRpcResultStatusSuccess) {
    resultJSON_ = envelope["result"];
    return resultJSON_;
  }
  auto memo = textOf(envelope["memo"]);
  auto tips = textOf(envelope["tips"]);
  std::string description;
  // Tips win over memo. {"memo":"x","tips":""} gives the description "x"; with neither present,
  // status 2000 gives "2000".
  if (tips && !tips->empty()) description = *tips;
  else if (memo && !memo->empty()) description = *memo;
  else description = ns::format("%ld", code);
  // The gateway's status becomes the error code itself, and memo becomes the failure reason
  // (stored as "" when absent).
  setError(DTRpcMakeError(code, memo, description));
  return {};
}

// --- the call -----------------------------------------------------------------------------------

ns::Bytes DTRpcOperation::buildRequestDataWithMethod(const DTRpcMethod& method, const std::optional<ns::Array>& params) {
  // The operation type is appended unencoded. If the encoder writes [1], type a.b gives
  // operationType=a.b&requestData=%5B1%5D.
  std::string body = "operationType=";
  body += method.operationType;
  body += "&requestData=";
  std::string json;
  if (params) {
    DTJsonEncoder encoder;
    json = encoder.encodeObject(ns::Value(*params));
  }
  // No parameters, or an encoder that yields nothing, sends a literal, unencoded [].
  if (json.empty()) body += "[]";
  else appendPercentEncoded(body, json);
  return ns::Bytes(body.begin(), body.end());
}

DTRpcOperation::DTRpcOperation(ns::URLRef url, std::shared_ptr<DTRpcMethod> method, std::optional<ns::Array> params,
                               double timeout)
    : url_(std::move(url)), method_(std::move(method)), params_(std::move(params)) {
  // A null method is replaced by an empty one, so later reads of method_ never meet null; its
  // operation type is then empty.
  if (!method_) method_ = std::make_shared<DTRpcMethod>();
  auto request = ns::MutableURLRequest::requestWithURL(url_, ns::NSURLRequestUseProtocolCachePolicy, timeout);
  request->setHTTPMethod("POST");
  ns::Bytes body = buildRequestDataWithMethod(*method_, params_);
  // The length is taken before the body is moved into the request; openConnection may later
  // replace both when it compresses the body.
  std::size_t length = body.size();
  request->setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
  std::string uuid = ns::makeUUIDString();
  // The uuid header is lower-cased and made fresh for each construction.
  for (char& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request->setValue(uuid, "uuid");
  request->setValue("Keep-Alive", "Connection");
  request->setValue(std::to_string(length), "Content-Length");
  request->setHTTPBody(std::move(body));
  // The cache key is made from this body, so this lookup must come after setHTTPBody; a hit lets
  // the gateway answer 304.
  if (auto etag = DTURLCache::sharedCache()->ETagForRequest(request); etag && !etag->empty())
    request->setValue(*etag, "If-None-Match");
  setRequest(request);
}

std::shared_ptr<DTRpcOperation> DTRpcOperation::copy() const {
  // Shares the method object and URL with this operation; only the request is rebuilt.
  return std::make_shared<DTRpcOperation>(url_, method_, params_);
}

void DTRpcOperation::start() {
  // Only an answer present before sending finishes the operation here (the connection is then
  // never made). Not under the operation's lock: starting announces states to observers.
  bool answered = response() != nullptr;
  DTURLRequestOperation::start();
  // The state check keeps a start that did not reach executing (not ready, or beaten by another
  // start) from finishing here.
  if (answered && state() == StateExecuting) finish();
}

ns::Value DTRpcOperation::resultObject() const {
  std::lock_guard lock(lock_);
  return resultObject_;
}

void DTRpcOperation::readAnswer(std::function<void()> then) {
  // Every answer is read by the one decoding step on its own queue, never on the network thread
  // the gateway's calls share.
  auto self = sharedFromThis<DTRpcOperation>();
  // Capturing self keeps the operation alive until decoding and the continuation have run.
  dispatch::async(ns::answerDecodingQueue(), [self, then] {
    self->decodeAnswer();
    then();
  });
}

void DTRpcOperation::decodeAnswer() {
  std::lock_guard lock(lock_);
  // Transport failures, including the cancel error that cancel() stores, are rewrapped with the
  // original as their cause; the answer is then not read.
  if (ns::ErrorRef transport = error()) {
    if (transport->code() == ns::NSURLErrorCancelled)
      setError(DTRpcMakeCausedError(DTRpcErrorCancelled, "网络已取消", "网络已取消", transport));
    else
      setError(DTRpcMakeCausedError(DTRpcErrorNetwork, "网络无法连接", "网络无法连接", transport));
    return;
  }
  if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response())) {
    if (http->statusCode() == 304) {
      auto cached = DTURLCache::sharedCache()->cachedResponseForRequest(request());
      // The cached answer replaces the empty 304 one; with no cache entry the response is cleared,
      // which responseJSON then reports as an empty answer.
      if (cached) setResponse(cached->response(), cached->data());
      else setResponse(nullptr, std::nullopt);
      // The stored text is dropped so that it is decoded again from the data just swapped in.
      clearResponseString();
    } else {
      // Every other HTTP answer, non-200 included, is offered to the cache, which keeps it only
      // when its ETag matches its body; a missing body is offered as empty.
      auto body = responseData();
      DTURLCache::sharedCache()->storeCachedResponse(
          std::make_shared<ns::CachedURLResponse>(http, body.value_or(ns::Bytes())), request());
    }
  }
  ns::Value result = resultJSON();
  // Nil means either a failure with the error set, or a success with no result, which ends with
  // neither a result nor an error.
  if (result.isNil()) return;
  ns::ErrorRef decodeError;
  ns::Value decoded =
      DTJsonDecoder().decodeWithClassName(method_->returnType, method_->elementClass, result, &decodeError);
  if (decodeError) {
    // A result the model cannot take is this call's failure, not the network thread's.
    setError(DTRpcMakeCausedError(DTRpcErrorUnmappableResult, decodeError->localizedDescription(),
                                  "服务端返回的数据格式不正确。", decodeError));
  } else {
    resultObject_ = decoded;
  }
}

void DTRpcOperation::didFinish() {
  // Logs only failed calls; the body may be absent, for example after a 304 with no cache entry.
  if (ns::ErrorRef failure = error()) {
    ns::Log("operationType=%@", method_->operationType);
    ns::Log("error.code=%ld", failure->code());
    ns::Log("error.userInfo=%@", failure->userInfo());
    auto body = responseData();
    ns::Log("responseData=%@", body ? ns::Value::data(*body) : ns::Value());
  }
  // The base hook runs after the logging and switches the activity indicator off when it was
  // switched on.
  DTURLRequestOperation::didFinish();
}
