#include "usercenter/account/net/CXRSdpNetTool.h"

#include <mutex>

#include "net/http/SDPURLResponseSerialization.h"
#include "platform/core/Log.h"
#include "platform/net/URLSessionConfiguration.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"

OBJC_REGISTER(CXRSdpNetTool, SDPHTTPSessionManager) {}

std::shared_ptr<CXRSdpNetTool> CXRSdpNetTool::sharedTool() {
  static std::once_flag once;
  static std::shared_ptr<CXRSdpNetTool> instance;
  std::call_once(once, [] {
    auto tool = std::make_shared<CXRSdpNetTool>();
    auto configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    configuration->setTimeoutIntervalForResource(kAnswerDeadline);
    tool->initWithBaseURL(nullptr, configuration);
    auto serializer = SDPJSONResponseSerializer::serializer();
    std::set<std::string> types = serializer->acceptableContentTypes().value_or(std::set<std::string>());
    types.insert("text/html");
    serializer->setAcceptableContentTypes(types);
    tool->setResponseSerializer(serializer);
    tool->setMaximumAnswerLength(kDefaultMaximumAnswerLength);
    instance = tool;
  });
  return instance;
}

void CXRSdpNetTool::requestWithURLString(const std::string& URLString, const ns::Value& parameters, long method,
                                         Success success, Failure failure) {
  auto succeeded = [success](const ns::URLSessionDataTaskRef&, const ns::Value& responseObject) {
    if (success) success(responseObject);
  };
  if (method == 0) {
    POST(URLString, parameters, ProgressBlock(), succeeded, [failure](const ns::URLSessionDataTaskRef&, const ns::ErrorRef& error) {
      ns::Log("error = %@", UserCenterReply::redactedErrorDescription(error));
      if (failure) failure(error);
    });
  } else if (method == 1) {
    GET(URLString, parameters, ProgressBlock(), succeeded, [failure](const ns::URLSessionDataTaskRef&, const ns::ErrorRef& error) {
      ns::Log("%@", UserCenterReply::redactedErrorDescription(error));
      if (failure) failure(error);
    });
  }
}

void CXRSdpNetTool::PostWithURLString(const std::string& path, const ns::Value& parameters, Success success,
                                      Failure failure) {
  requestWithURLString(UserCenterEndpoints::url(path), parameters, 0, std::move(success),
                       [failure](const ns::ErrorRef& error) {
                         ns::Log("error = %@", UserCenterReply::redactedErrorDescription(error));
                         if (failure) failure(error);
                       });
}
