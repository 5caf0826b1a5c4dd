/*
 * Narrows the HTTP operation to JSON-family answers. Its accepted sets sit in the shared
 * class-keyed maps under its own name, falling back to six built-in types and to the base class's
 * status codes. Its completion checks error() first, then reads responseJSON on a shared
 * concurrent queue, checks error() again, and posts the value to the success queue.
 */
#include "payclient/transport/APJSONRequestOperation.h"

OBJC_REGISTER(APJSONRequestOperation, APHTTPRequestOperation) {}

namespace {
// This key is separate from "APHTTPRequestOperation", so widening this class never changes the
// base class's stored sets.
constexpr const char* kClassName = "APJSONRequestOperation";
}  // namespace

dispatch::QueueRef APJSONRequestOperation::processingQueue() {
  // Created on the first call, since function-local static initialization runs once even across
  // threads, and never freed.
  static auto* queue =
      new dispatch::QueueRef(dispatch::createConcurrent("com.velmora.networking.json-request.processing"));
  return *queue;
}

std::optional<APContentTypeSet> APJSONRequestOperation::acceptableContentTypes() {
  if (auto widened = widenedContentTypes(kClassName)) return widened;
  // Once widened, the stored set replaces these six whole. Widening starts from them.
  return APContentTypeSet{"application/json", "text/json",     "text/javascript", "text/html",
                          "application/octet-stream", "text/plain"};
}

void APJSONRequestOperation::addAcceptableContentTypes(const APContentTypeSet& types) {
  APContentTypeSet all = acceptableContentTypes().value_or(APContentTypeSet());
  all.insert(types.begin(), types.end());
  widenContentTypes(kClassName, std::move(all));
}

std::optional<APStatusCodeSet> APJSONRequestOperation::acceptableStatusCodes() {
  if (auto widened = widenedStatusCodes(kClassName)) return widened;
  // Until this class widens its own codes, it follows the base class's current codes, including
  // the base's widening. For example, if the base adds 304, this class accepts 200-299 and 304. If
  // this class then adds 404, it stores {200-299, 304, 404} as its own copy, and a later 500 added
  // to the base no longer reaches it.
  return APHTTPRequestOperation::acceptableStatusCodes();
}

void APJSONRequestOperation::addAcceptableStatusCodes(const APStatusCodeSet& codes) {
  APStatusCodeSet all = acceptableStatusCodes().value_or(APStatusCodeSet());
  all.insert(codes.begin(), codes.end());
  widenStatusCodes(kClassName, std::move(all));
}

bool APJSONRequestOperation::canProcessRequest(const ns::URLRequestRef& request) {
  // A ".json" path extension is enough, whatever the "Accept" header says.
  if (request && request->URL() && request->URL()->pathExtension() == "json") return true;
  return acceptsAnyOf(request, acceptableContentTypes());
}

ns::Value APJSONRequestOperation::responseJSON() {
  std::lock_guard guard(lock());
  // Filled only once the operation has finished with a non-empty body. An earlier call returns nil
  // and a later call fills the value. After that, the stored value is returned.
  if (responseJSON_.isNil() && isFinished() && !JSONError_) {
    std::optional<ns::Bytes> data = responseData();
    if (data && !data->empty()) responseJSON_ = ns::Value::data(*data);
  }
  return responseJSON_;
}

ns::ErrorRef APJSONRequestOperation::error() {
  std::lock_guard guard(lock());
  // A JSON error takes precedence over the HTTP judgment and the transport's error.
  if (JSONError_) return JSONError_;
  return APHTTPRequestOperation::error();
}

std::shared_ptr<APJSONRequestOperation> APJSONRequestOperation::JSONRequestOperationWithRequest(
    const ns::URLRequestRef& request, JSONSuccessBlock success, JSONFailureBlock failure) {
  auto operation = std::make_shared<APJSONRequestOperation>(request);
  operation->setCompletionBlockWithSuccess(
      [success](const std::shared_ptr<APJSONRequestOperation>& op, const ns::Value& JSON) {
        // The response is cast to HTTP, so for a non-HTTP response the block gets null.
        if (success)
          success(op->request(), std::dynamic_pointer_cast<ns::HTTPURLResponse>(op->response()), JSON);
      },
      [failure](const std::shared_ptr<APJSONRequestOperation>& op, const ns::ErrorRef& error) {
        // Failure also receives responseJSON, which is nil when the body was empty.
        if (failure)
          failure(op->request(), std::dynamic_pointer_cast<ns::HTTPURLResponse>(op->response()), error,
                  op->responseJSON());
      });
  return operation;
}

void APJSONRequestOperation::setCompletionBlockWithSuccess(OperationSuccessBlock success,
                                                           OperationFailureBlock failure) {
  auto self = sharedFromThis<APJSONRequestOperation>();
  setCompletionBlock([self, success = std::move(success), failure = std::move(failure)] {
    auto fail = [self, failure](const ns::ErrorRef& error) {
      if (failure) dispatch::async(self->callbackQueue(false), [self, failure, error] { failure(self, error); });
    };
    // An HTTP or transport error fails at once, without going through the processing queue.
    if (ns::ErrorRef error = self->error()) {
      fail(error);
      return;
    }
    dispatch::async(processingQueue(), [self, success, fail] {
      ns::Value JSON = self->responseJSON();
      // Error is checked again after reading the value, so any error present by then goes to
      // failure instead of success.
      if (ns::ErrorRef error = self->error()) {
        fail(error);
      } else if (success) {
        dispatch::async(self->callbackQueue(true), [self, success, JSON] { success(self, JSON); });
      }
    });
  });
}
