/*
 * Builds one shared session manager and sends user-center requests through it.
 * requestWithURLString maps a method code to POST or GET and serializes the parameters with the
 * manager's request serializer. It puts this call's deadline on the request and starts a data task
 * whose completion hands the answer or the error to the caller. Refusals found before any task
 * exists are delivered asynchronously, on the completion queue or else the main queue, so the
 * caller always hears of them after the call returns. PostWithURLString adds the API base and a
 * second failure log.
 */
#include "usercenter/account/net/CXRSdpNetTool.h"

#include <mutex>

#include "net/http/SDPURLResponseSerialization.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionConfiguration.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"

OBJC_REGISTER(CXRSdpNetTool, SDPHTTPSessionManager) {}

std::shared_ptr<CXRSdpNetTool> CXRSdpNetTool::sharedTool() {
  static std::once_flag once;
  // Held in a NoDestructor so the shared tool outlives static destruction; call_once makes
  // concurrent first callers share one setup.
  static core::NoDestructor<std::shared_ptr<CXRSdpNetTool>> instance;
  std::call_once(once, [] {
    auto tool = std::make_shared<CXRSdpNetTool>();
    auto configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    // No base address, so every URL passed in must already be complete, which PostWithURLString
    // ensures through UserCenterEndpoints::url.
    tool->initWithBaseURL(nullptr, configuration);
    auto serializer = SDPJSONResponseSerializer::serializer();
    // The serializer's existing content types are kept (an empty set when it has none) and
    // text/html is added beside them.
    std::set<std::string> types = serializer->acceptableContentTypes().value_or(std::set<std::string>());
    types.insert("text/html");
    serializer->setAcceptableContentTypes(types);
    tool->setResponseSerializer(serializer);
    tool->setMaximumAnswerLength(kDefaultMaximumAnswerLength);
    *instance = tool;
  });
  return *instance;
}

void CXRSdpNetTool::requestWithURLString(const std::string& URLString, const ns::Value& parameters, long method,
                                         Success success, Failure failure, double answerDeadline) {
  // The verbs of the session manager, with this call's deadline on the request (the serializer is
  // shared by every call, so the deadline never goes through it).
  auto failed = [failure, method](const ns::ErrorRef& error) {
    // Posts log with the "error = " prefix and gets log the bare description, both in the redacted
    // form.
    ns::Log(method == 0 ? "error = %@" : "%@", UserCenterReply::redactedErrorDescription(error));
    if (failure) failure(error);
  };
  if (method != 0 && method != 1) {
    // Nothing is sent; the caller still hears why, after returning, as for an address that forms
    // no request.
    auto refused = ns::makeURLError(
        ns::NSURLErrorUnsupportedURL, nullptr,
        ns::Dictionary{{ns::NSURLErrorFailingURLStringErrorKey, URLString},
                       {ns::NSLocalizedDescriptionKey, ns::format("unsupported method code %@", std::to_string(method))}});
    dispatch::async(completionQueue() ? completionQueue() : dispatch::main(), [failed, refused] { failed(refused); });
    return;
  }
  ns::ErrorRef error;
  auto request = requestSerializer()->requestWithMethod(method == 0 ? "POST" : "GET", URLString, parameters, &error);
  if (error || !request) {
    dispatch::async(completionQueue() ? completionQueue() : dispatch::main(), [failed, error] { failed(error); });
    return;
  }
  request->setAnswerDeadline(answerDeadline);
  auto task = dataTaskWithRequest(request, nullptr, nullptr,
                                  [success, failed](const ns::URLResponseRef&, const ns::Value& responseObject,
                                                    const ns::ErrorRef& error) {
                                    // An error wins even when a response object came with it;
                                    // success is skipped when the caller passed none.
                                    if (error) failed(error);
                                    else if (success) success(responseObject);
                                  });
  if (task) task->resume();
}

void CXRSdpNetTool::PostWithURLString(const std::string& path, const ns::Value& parameters, Success success,
                                      Failure failure, double answerDeadline) {
  requestWithURLString(
      UserCenterEndpoints::url(path), parameters, 0, std::move(success),
      [failure](const ns::ErrorRef& error) {
        ns::Log("error = %@", UserCenterReply::redactedErrorDescription(error));
        if (failure) failure(error);
      },
      answerDeadline);
}
