// An HTTP load as an operation that judges its answer: a status code outside the accepted set
// (200-299 unless widened) or a content type outside the accepted types makes it fail with an
// error that says what was expected, and its completion runs success or failure on chosen
// queues.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "payclient/transport/APURLConnectionOperation.h"
#include "platform/dispatch/Queue.h"

using APStatusCodeSet = std::set<long>;
using APContentTypeSet = std::set<std::string>;

class APHTTPRequestOperation : public APURLConnectionOperation {
 public:
  OBJC_CLASS(APHTTPRequestOperation)

  using SuccessBlock = std::function<void(const std::shared_ptr<APHTTPRequestOperation>& operation,
                                          const std::optional<ns::Bytes>& responseObject)>;
  using FailureBlock =
      std::function<void(const std::shared_ptr<APHTTPRequestOperation>& operation, const ns::ErrorRef& error)>;

  using APURLConnectionOperation::APURLConnectionOperation;

  // The class's accepted status codes (200-299 unless widened) and content types (nil: any).
  static std::optional<APStatusCodeSet> acceptableStatusCodes();
  // Widens the set for this class, for the rest of the process.
  static void addAcceptableStatusCodes(const APStatusCodeSet& codes);
  static std::optional<APContentTypeSet> acceptableContentTypes();
  static void addAcceptableContentTypes(const APContentTypeSet& types);
  // True for every request.
  static bool canProcessRequest(const ns::URLRequestRef& request);

  bool hasAcceptableStatusCode();
  bool hasAcceptableContentType();
  // The transport's error, or the answer's: -1011 for a status outside the accepted codes,
  // -1016 for a type outside the accepted ones (only when the answer has a body).
  ns::ErrorRef error() override;
  // ISO Latin 1 for a "text/..." answer that names no character set.
  ns::StringEncoding responseStringEncoding() override;

  // Where the completion's blocks run (the main queue when unset).
  void setSuccessCallbackQueue(dispatch::QueueRef queue);
  void setFailureCallbackQueue(dispatch::QueueRef queue);
  dispatch::QueueRef successCallbackQueue() const;
  dispatch::QueueRef failureCallbackQueue() const;
  void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure);

  // The text of a set of codes as runs: "200-299", "200-206,300".
  static std::string describeStatusCodes(const APStatusCodeSet& codes);
  // The text of a set of types: "{(\n    text/html,\n    text/json\n)}".
  static std::string describeContentTypes(const APContentTypeSet& types);

 protected:
  // The sets of the operation's own class (subclasses answer theirs).
  virtual std::optional<APStatusCodeSet> statusCodesOfClass() const { return acceptableStatusCodes(); }
  virtual std::optional<APContentTypeSet> contentTypesOfClass() const { return acceptableContentTypes(); }
  // Asks for the rest of the body when the load resumes: "Range" from the bytes received so far
  // and "If-Range" with the answer's entity tag.
  void prepareForPause() override;
  dispatch::QueueRef callbackQueue(bool success) const;
  // The types of a request's "Accept" header shared with a class's accepted types.
  static bool acceptsAnyOf(const ns::URLRequestRef& request, const std::optional<APContentTypeSet>& types);
  // The set a class widened to (nullopt while it keeps the one it was built with).
  static std::optional<APStatusCodeSet> widenedStatusCodes(const std::string& className);
  static void widenStatusCodes(const std::string& className, APStatusCodeSet codes);
  static std::optional<APContentTypeSet> widenedContentTypes(const std::string& className);
  static void widenContentTypes(const std::string& className, APContentTypeSet types);

 private:
  ns::ErrorRef HTTPError_;
  std::weak_ptr<dispatch::Queue> successCallbackQueue_;
  std::weak_ptr<dispatch::Queue> failureCallbackQueue_;
};

// The media types of an "Accept" header: pieces between commas, parameters cut off, trimmed,
// empty ones dropped. nullopt for no header.
std::optional<APContentTypeSet> APContentTypesFromHTTPHeader(const std::optional<std::string>& header);
