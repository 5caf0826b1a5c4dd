// The user-center SDK's main client: posts a CodedBody to the user-center server and decodes the
// coded answer into a dictionary (UserCenterReply), which it hands over unjudged. The account API,
// the login window's accelerator query and the pay and user-centre screens use it.
//
// Any answer that carries a body reaches success, whatever its status — an error status with a
// coded body included — with the decoded dictionary, or nil when the body does not decode (the
// reason is logged). Only a transport failure, with no answer at all, and an answer that inflates
// past ns::kMaxInflatedAnswerLength (-1103, as an answer past the answer limit) reach failure.
// Answers are decoded on the answer-decoding queue, never on the main thread. Requests
// go over https with the default security policy unless the configuration names http.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/http/SDPURLSessionManager.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/net/URLRequest.h"

class NetWorkManager : public SDPURLSessionManager {
 public:
  OBJC_CLASS(NetWorkManager)
  using Success = std::function<void(const ns::Value& reply)>;
  using Failure = std::function<void(const ns::ErrorRef& error)>;

  static constexpr double kTimeoutInterval = 10;
  // The answer limit the shared manager starts with (its setMaximumAnswerLength changes it).
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 4 << 20;

  // The single instance: the default session configuration and a raw-data response serializer
  // accepting "application/json", "text/html", "text/json", "text/javascript" and "text/plain".
  static std::shared_ptr<NetWorkManager> sharedInstance();

  // The API base followed by the relative path.
  void PostCouponURL(const std::string& path, const ns::Value& parameters, Success success, Failure failure,
                     double answerDeadline = ns::URLRequest::kServiceAnswerDeadline);
  // Posts to the full address: the parameters as a CodedBody (none when they cannot be coded),
  // "Content-Type: text/html", a 10-second time-out between bytes. The whole answer must be in
  // within `answerDeadline` seconds of the call (platform clock), or failure hears -1001.
  // Callbacks run on the main queue.
  void POST(const std::string& URLString, const ns::Value& parameters, Success success, Failure failure,
            double answerDeadline = ns::URLRequest::kServiceAnswerDeadline);
};
