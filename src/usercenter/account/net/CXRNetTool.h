// The connection-based user-center client: posts a CodedBody over a platform URL connection and
// reads the plain gzip-JSON answer. The sub-account list and adding a sub-account use it.
//
// Each request keeps its own callbacks, gathers the answer body to its end and then calls exactly
// one of them: success with the decoded object (nil when the body does not decode), or failure
// with the connection's error, or -1103 when the body inflates past ns::kMaxInflatedAnswerLength.
// The body is decoded on the answer-decoding queue; callbacks arrive on the run loop of the
// thread that posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/net/URLRequest.h"

class CXRNetTool : public objc::Object {
 public:
  using Success = std::function<void(const ns::Value& reply)>;
  using Failure = std::function<void(const ns::ErrorRef& error)>;

  static constexpr double kTimeoutInterval = 10;
  // The most bytes an answer may have (after decoding): a longer one fails the request (-1103).
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 4 << 20;

  // The single instance, made on first use under a lock on the class.
  static std::shared_ptr<CXRNetTool> sharedInstance();
  static void distroyInstance();

  // Posts the parameters as a CodedBody ("Content-Type: text/html", local cache ignored, 10 s
  // time-out between bytes) to the full address. A body that cannot be coded goes out empty. The
  // whole answer must be in within `answerDeadline` seconds of the call, or failure hears -1001.
  void POST(const std::string& url, const ns::Value& parameters, Success success, Failure failure,
            double answerDeadline = ns::URLRequest::kServiceAnswerDeadline);

  std::int64_t maximumAnswerLength() const { return maximumAnswerLength_; }
  void setMaximumAnswerLength(std::int64_t bytes) { maximumAnswerLength_ = bytes; }

  std::string className() const override { return "CXRNetTool"; }

 private:
  std::int64_t maximumAnswerLength_ = kDefaultMaximumAnswerLength;
};
