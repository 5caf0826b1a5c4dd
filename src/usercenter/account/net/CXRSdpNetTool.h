// The user-center SDK's plain client: form posts with JSON answers (also accepted when served as
// "text/html"), for the announcement and the wallet-app order. Parameters travel form-encoded,
// their keys in sorted order; answers outside 200-299 or not JSON reach failure.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/http/SDPHTTPSessionManager.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/net/URLRequest.h"

class CXRSdpNetTool : public SDPHTTPSessionManager {
 public:
  OBJC_CLASS(CXRSdpNetTool)
  using Success = std::function<void(const ns::Value& responseObject)>;
  using Failure = std::function<void(const ns::ErrorRef& error)>;

  // The answer limit the shared tool starts with (its setMaximumAnswerLength changes it).
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 4 << 20;

  // The single instance: no base address, JSON answers with "text/html" added.
  static std::shared_ptr<CXRSdpNetTool> sharedTool();

  // Method 0 posts, 1 gets; any other code sends nothing and fails (-1002, saying so). A failure is logged
  // (without the answer body) and passed on. The whole answer must be in within `answerDeadline`
  // seconds of the call (platform clock), or failure hears -1001.
  void requestWithURLString(const std::string& URLString, const ns::Value& parameters, long method, Success success,
                            Failure failure, double answerDeadline = ns::URLRequest::kServiceAnswerDeadline);
  // The API base followed by the relative path, posted; its failure is logged once more.
  void PostWithURLString(const std::string& path, const ns::Value& parameters, Success success, Failure failure,
                         double answerDeadline = ns::URLRequest::kServiceAnswerDeadline);
};
