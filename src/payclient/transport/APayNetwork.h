// The payment client's POST client for the provider's gateway and its log endpoint: sealed
// bytes out, the answer's bytes and header fields back on the main queue, or the error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/Operation.h"
#include "platform/net/URLRequest.h"
#include "platform/runtime/Class.h"

class APayNetwork : public objc::Object {
 public:
  OBJC_CLASS(APayNetwork)

  // The answer's bytes (a data value; nil for an empty body) and its header fields.
  using SuccessBlock = std::function<void(const ns::Value& JSON, const ns::Dictionary& headerFields)>;
  using FailureBlock = std::function<void(const ns::ErrorRef& error)>;

  static constexpr double kTimeoutInterval = 30;
  // The most bytes a gateway answer may have (after decoding): a longer one fails the post (-1103).
  static constexpr std::int64_t kMaximumAnswerLength = 4 << 20;

  static std::shared_ptr<APayNetwork> defaultClient();

  APayNetwork();

  // Has no effect: requests without an address always go to the configured gateway.
  void setUrl(const std::string& url) {}

  // POSTs the bytes to the address (the gateway when none) with the headers; returns at once.
  // Success and failure run on the main queue.
  void postWithUrl(const std::optional<std::string>& url, const ns::Dictionary& headerDict,
                   const std::optional<ns::Bytes>& paramData, SuccessBlock success, FailureBlock failure);

  // POST, 30 s, "Content-Type: application/octet-stream" then every string header of the
  // dictionary (replacing one of the same name), and the bytes as the body.
  static ns::MutableURLRequestRef requestWithUrl(const std::string& url, const ns::Dictionary& headerDict,
                                                 const std::optional<ns::Bytes>& paramData);

  const std::shared_ptr<ns::OperationQueue>& operationQueue() const { return operationQueue_; }

 private:
  std::shared_ptr<ns::OperationQueue> operationQueue_;
};
