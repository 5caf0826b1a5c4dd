/*
 * Builds the shared user-center client once and sends every request as a POST whose body is the
 * parameters' CodedBody. The response serializer set in sharedInstance decodes each answer on the
 * session's processing queue into a UserCenterDecodedAnswer. The completion in POST then only
 * sorts that result into success or failure, so the serializer and POST have to be changed
 * together.
 */
#include "usercenter/account/net/NetWorkManager.h"

#include <mutex>

#include "net/http/SDPURLRequestSerialization.h"
#include "net/http/SDPURLResponseSerialization.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionConfiguration.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/UserCenterAnswerSerializer.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"

OBJC_REGISTER(NetWorkManager, SDPURLSessionManager) {}

std::shared_ptr<NetWorkManager> NetWorkManager::sharedInstance() {
  // call_once gives concurrent first callers the same manager, and NoDestructor keeps it alive
  // through program exit.
  static std::once_flag once;
  static core::NoDestructor<std::shared_ptr<NetWorkManager>> instance;
  std::call_once(once, [] {
    auto manager = std::make_shared<NetWorkManager>();
    auto configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    manager->initWithSessionConfiguration(configuration);
    // In the Coded form every body is read as a CodedBody, gzip or not.
    auto serializer = UserCenterAnswerSerializer::serializer(UserCenterAnswerSerializer::Forms::Coded);
    serializer->setAcceptableContentTypes(
        std::set<std::string>{"application/json", "text/html", "text/json", "text/javascript", "text/plain"});
    manager->setResponseSerializer(serializer);
    manager->setMaximumAnswerLength(kDefaultMaximumAnswerLength);
    *instance = manager;
  });
  return *instance;
}

void NetWorkManager::PostCouponURL(const std::string& path, const ns::Value& parameters, Success success,
                                   Failure failure, double answerDeadline) {
  POST(UserCenterEndpoints::url(path), parameters, std::move(success), std::move(failure), answerDeadline);
}

void NetWorkManager::POST(const std::string& URLString, const ns::Value& parameters, Success success,
                          Failure failure, double answerDeadline) {
  // The body is coded before the request is built. When coding fails it is nullopt, and the
  // request still goes out without a body.
  auto body = DecodeGzipBase64::codingJSON(parameters);
  ns::ErrorRef error;
  auto request = SDPHTTPRequestSerializer::serializer()->requestWithMethod("POST", URLString, ns::Value(), &error);
  if (!request) {
    // An address that does not form a request: reported like a failed transfer, after returning.
    dispatch::async(dispatch::main(), [failure, error] {
      if (failure) failure(error);
    });
    return;
  }
  request->setTimeoutInterval(kTimeoutInterval);
  request->setValue(std::string("text/html"), "Content-Type");
  request->setHTTPBody(body);
  request->setAnswerDeadline(answerDeadline);
  auto task = dataTaskWithRequest(
      request, nullptr, nullptr,
      [success, failure, URLString](const ns::URLResponseRef&, const ns::Value& responseObject, const ns::ErrorRef& error) {
        // Decoded on the session's processing queue; an answer that inflates past its cap fails
        // as one longer than the answer limit does.
        auto answer = UserCenterAnswerSerializer::decodedAnswer(responseObject);
        // Form None means the serializer saw no body at all, so such an answer takes the failure
        // path with the transport error.
        if (answer && answer->form != UserCenterDecodedAnswer::Form::None && !answer->tooLarge()) {
          // An empty body reaches success with nil without a log line; only a non-empty body that
          // failed to decode is logged.
          if (answer->reply.isNil() && !answer->emptyBody)
            ns::Log("NetWorkManager: the answer of %@ did not decode", URLString);
          if (success) success(answer->reply);
        } else {
          // For an oversized answer, the serializer's -1103 error replaces whatever the transport
          // reported.
          ns::ErrorRef failed = answer && answer->tooLarge() ? answer->error : error;
          ns::log(ns::requestFailureLine("NetWorkManager", ns::URL::URLWithString(URLString), failed));
          if (failure) failure(failed);
        }
      });
  // When no task could be made, neither callback runs.
  if (task) task->resume();
}
