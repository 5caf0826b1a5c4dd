/*
 * Builds POST requests for the payment gateway and runs them as JSON request operations on one
 * shared queue, turning their outcomes into success and failure callbacks. Without a URL,
 * postWithUrl uses the gateway address from the settings. An address that is no URL fails on the
 * main queue and no request is made.
 */
#include "payclient/transport/APayNetwork.h"

#include "payclient/transport/APJSONRequestOperation.h"
#include "payclient/APayGatewaySettings.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"

OBJC_REGISTER(APayNetwork, NSObject) {}

std::shared_ptr<APayNetwork> APayNetwork::defaultClient() {
  // The shared pointer is allocated and never deleted, so the client outlives static destruction
  // when the program exits.
  static auto* shared = new std::shared_ptr<APayNetwork>(std::make_shared<APayNetwork>());
  return *shared;
}

APayNetwork::APayNetwork() : operationQueue_(std::make_shared<ns::OperationQueue>()) {}

ns::MutableURLRequestRef APayNetwork::requestWithUrl(const std::string& url, const ns::Dictionary& headerDict,
                                                     const std::optional<ns::Bytes>& paramData) {
  auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url));
  request->setHTTPMethod("POST");
  request->setTimeoutInterval(kTimeoutInterval);
  request->setMaximumAnswerLength(kMaximumAnswerLength);
  request->setValue("application/octet-stream", "Content-Type");
  for (const auto& [name, value] : headerDict.entries())
    if (name.isString() && value.isString()) request->setValue(value.str(), name.str());
  if (paramData) request->setHTTPBody(*paramData);
  return request;
}

void APayNetwork::postWithUrl(const std::optional<std::string>& url, const ns::Dictionary& headerDict,
                              const std::optional<ns::Bytes>& paramData, SuccessBlock success, FailureBlock failure) {
  std::string address = url ? *url : APayGatewaySettings::gatewayURL();
  auto request = requestWithUrl(address, headerDict, paramData);
  if (!request->URL()) {
    // An address that is no URL fails like a request the loader refuses.
    auto error = ns::makeURLError(ns::NSURLErrorBadURL, nullptr,
                                  ns::Dictionary{{ns::NSURLErrorFailingURLStringErrorKey, address}});
    // The error is delivered asynchronously, so the failure block never runs inside postWithUrl
    // itself.
    dispatch::async(dispatch::main(), [failure, error] {
      if (failure) failure(error);
    });
    return;
  }
  auto operation = APJSONRequestOperation::JSONRequestOperationWithRequest(
      request,
      [success](const ns::URLRequestRef&, const ns::HTTPURLResponseRef& response, const ns::Value& JSON) {
        // A missing HTTP response gives the success block an empty header dictionary.
        if (success) success(JSON, response ? response->allHeaderFields() : ns::Dictionary());
      },
      [failure](const ns::URLRequestRef&, const ns::HTTPURLResponseRef&, const ns::ErrorRef& error, const ns::Value&) {
        if (failure) failure(error);
      });
  operationQueue_->addOperation(operation);
}
