// The HTTP operation the gateway client runs: it accepts the JSON family of types and
// octet-stream, and its "JSON" value is the answer's bytes themselves, unparsed, because the
// gateway answers with a byte envelope that is opened later.
#pragma once

#include "payclient/transport/APHTTPRequestOperation.h"

class APJSONRequestOperation : public APHTTPRequestOperation {
 public:
  OBJC_CLASS(APJSONRequestOperation)

  using JSONSuccessBlock = std::function<void(const ns::URLRequestRef& request, const ns::HTTPURLResponseRef& response,
                                              const ns::Value& JSON)>;
  using JSONFailureBlock = std::function<void(const ns::URLRequestRef& request, const ns::HTTPURLResponseRef& response,
                                              const ns::ErrorRef& error, const ns::Value& JSON)>;
  using OperationSuccessBlock =
      std::function<void(const std::shared_ptr<APJSONRequestOperation>& operation, const ns::Value& JSON)>;
  using OperationFailureBlock =
      std::function<void(const std::shared_ptr<APJSONRequestOperation>& operation, const ns::ErrorRef& error)>;

  using APHTTPRequestOperation::APHTTPRequestOperation;

  // An operation whose completion calls success or failure (either may be empty) on the main queue.
  static std::shared_ptr<APJSONRequestOperation> JSONRequestOperationWithRequest(const ns::URLRequestRef& request,
                                                                                JSONSuccessBlock success,
                                                                                JSONFailureBlock failure);

  // The answer's bytes as a data value, once the operation has finished with a non-empty body;
  // nil otherwise.
  ns::Value responseJSON();
  ns::ErrorRef error() override;
  unsigned long JSONReadingOptions() const { return JSONReadingOptions_; }
  void setJSONReadingOptions(unsigned long options) { JSONReadingOptions_ = options; }

  // "application/json", "text/json", "text/javascript", "text/html", "application/octet-stream",
  // "text/plain", and whatever this class was widened with.
  static std::optional<APContentTypeSet> acceptableContentTypes();
  static void addAcceptableContentTypes(const APContentTypeSet& types);
  // The HTTP operation's codes unless this class was widened on its own.
  static std::optional<APStatusCodeSet> acceptableStatusCodes();
  static void addAcceptableStatusCodes(const APStatusCodeSet& codes);
  // A ".json" address, or an "Accept" header naming one of the accepted types.
  static bool canProcessRequest(const ns::URLRequestRef& request);

  // Success gets the value of responseJSON, read on the JSON processing queue first.
  void setCompletionBlockWithSuccess(OperationSuccessBlock success, OperationFailureBlock failure);

  // The concurrent queue where answers are read before success is called.
  static dispatch::QueueRef processingQueue();

 protected:
  std::optional<APStatusCodeSet> statusCodesOfClass() const override { return acceptableStatusCodes(); }
  std::optional<APContentTypeSet> contentTypesOfClass() const override { return acceptableContentTypes(); }

 private:
  ns::Value responseJSON_;
  ns::ErrorRef JSONError_;
  unsigned long JSONReadingOptions_ = 0;
};
