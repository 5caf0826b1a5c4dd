/*
 * Builds the single shared pay client and sends each pay request through it, turning every outcome
 * into one Answer. A request that cannot be built reports its error asynchronously. A completed
 * transfer is judged by its status and by whether its body decoded in the form the request was
 * sent in.
 */
#include "usercenter/pay/net/ZQPayClient.h"

#include <mutex>

#include "net/http/SDPURLRequestSerialization.h"
#include "net/http/SDPURLResponseSerialization.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLError.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSessionConfiguration.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/net/UserCenterAnswerSerializer.h"
#include "usercenter/account/net/UserCenterEndpoints.h"

OBJC_REGISTER(ZQPayClient, SDPURLSessionManager) {}

std::shared_ptr<ZQPayClient> ZQPayClient::shared() {
  static std::once_flag once;
  static core::NoDestructor<std::shared_ptr<ZQPayClient>> instance;
  // call_once makes the first caller build and configure the client, and NoDestructor keeps the
  // instance alive past static destruction, so every later call gets this same configured client.
  std::call_once(once, [] {
    auto client = std::make_shared<ZQPayClient>();
    client->initWithSessionConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    // The raw bytes whatever their type or status: the answer is judged here, per body form.
    client->setResponseSerializer(
        UserCenterAnswerSerializer::serializer(UserCenterAnswerSerializer::Forms::CodedOrJSON));
    client->setMaximumAnswerLength(NetWorkManager::kDefaultMaximumAnswerLength);
    *instance = client;
  });
  return *instance;
}

ns::URLSessionDataTaskRef ZQPayClient::post(const std::string& path, const ns::Value& parameters, Body body,
                                            Done done) {
  const std::string address = UserCenterEndpoints::url(path);
  ns::ErrorRef error;
  ns::MutableURLRequestRef request;
  // A coded request carries no form parameters: the whole dictionary goes as the coded body under
  // a text/html type.
  if (body == Body::Coded) {
    request = SDPHTTPRequestSerializer::serializer()->requestWithMethod("POST", address, ns::Value(), &error);
    if (request) {
      request->setValue(std::string("text/html"), "Content-Type");
      request->setHTTPBody(DecodeGzipBase64::codingJSON(parameters));
    }
  } else {
    request = SDPHTTPRequestSerializer::serializer()->requestWithMethod("POST", address, parameters, &error);
  }
  // With no request there is no task. `done` still runs later on the main queue with only the
  // build error set, so `reached` stays false and callers handle it as any other failure.
  if (!request) {
    dispatch::async(dispatch::main(), [done, error] {
      Answer answer;
      answer.error = error;
      if (done) done(answer);
    });
    return nullptr;
  }
  request->setTimeoutInterval(kIdleTimeout);
  request->setAnswerDeadline(kAnswerDeadline);
  auto task = dataTaskWithRequest(
      request, nullptr, nullptr,
      [done, body, address](const ns::URLResponseRef& response, const ns::Value& object, const ns::ErrorRef& failure) {
        Answer answer;
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
        // Decoded on the session's processing queue, in the form the body came in.
        auto decoded = UserCenterAnswerSerializer::decodedAnswer(object);
        const auto form = body == Body::Coded ? UserCenterDecodedAnswer::Form::Coded : UserCenterDecodedAnswer::Form::JSON;
        // A transfer cut off (the deadline, a lost connection) is no answer, whatever came of it;
        // nor is one that inflates past its cap (the answer-limit error).
        answer.reached = http && !failure && !(decoded && decoded->tooLarge());
        if (!answer.reached) {
          answer.error = failure ? failure : decoded ? decoded->error : nullptr;
          ns::log(ns::requestFailureLine("ZQPayClient", ns::URL::URLWithString(address), answer.error));
        } else {
          answer.status = http->statusCode();
          // A reply needs a 2xx status and the body's form matching the request's: a 404 with
          // readable JSON, or a coded request answered in JSON, is reached but unreadable.
          if (decoded && decoded->form == form && answer.status >= 200 && answer.status < 300)
            answer.reply = decoded->reply;
          if (!answer.readable())
            ns::Log("ZQPayClient: the answer of %@ (status %ld) is no readable answer", address, answer.status);
        }
        if (done) done(answer);
      });
  // The task is started here, so callers get it already running and may only cancel it.
  if (task) task->resume();
  return task;
}
