/*
 * Judges an HTTP answer against class-wide sets of accepted status codes and content types, and
 * turns a mismatch into an error that is cached on the operation. The sets live in two
 * process-wide maps keyed by class name and guarded by one mutex. A class that never widened falls
 * back to its built-in set, read through the virtual statusCodesOfClass and contentTypesOfClass,
 * so each subclass is judged by its own. error() feeds the completion block, which posts success
 * or failure to the chosen queue. prepareForPause rewrites the request so a resumed load asks only
 * for the missing bytes.
 */
#include "payclient/transport/APHTTPRequestOperation.h"

#include <map>

#include "platform/core/Description.h"
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"

OBJC_REGISTER(APHTTPRequestOperation, APURLConnectionOperation) {}

namespace {

// One mutex guards both maps. Every read returns a copy taken under it, so callers never hold
// references into the maps.
std::mutex gClassSetsMutex;
std::map<std::string, APStatusCodeSet>& statusCodeSets() {
  // Allocated once and never deleted, so the map is never destroyed and stays usable during static
  // destruction.
  static auto* sets = new std::map<std::string, APStatusCodeSet>();
  return *sets;
}
std::map<std::string, APContentTypeSet>& contentTypeSets() {
  static auto* sets = new std::map<std::string, APContentTypeSet>();
  return *sets;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The type part (before "/") of a Content-Type value, whitespace skipped.
std::string mediaType(const std::string& contentType) {
  std::size_t i = 0;
  while (i < contentType.size() && isSpace(contentType[i])) ++i;
  std::size_t start = i;
  while (i < contentType.size() && contentType[i] != '/' && contentType[i] != ';' && !isSpace(contentType[i])) ++i;
  // For " text/plain; charset=x" the leading space is skipped and scanning stops at "/", giving
  // "text". A value with no "/" or ";", such as "text", gives the whole word.
  return contentType.substr(start, i - start);
}

std::string localized(const std::string& key) {
  return ns::Bundle::mainBundle()->localizedStringForKey(key, "", "Quillbase");
}

}  // namespace

std::optional<APContentTypeSet> APContentTypesFromHTTPHeader(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  APContentTypeSet types;
  std::string_view text = *header;
  std::size_t start = 0;
  // A trailing comma leaves a final empty piece that is dropped. For example "text/html;q=0.9,
  // application/json," gives {"text/html","application/json"}. An empty header gives an empty set,
  // not nullopt.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t semicolon = piece.find(';');
    if (semicolon != std::string_view::npos) piece = piece.substr(0, semicolon);
    std::string type = trimmed(piece);
    if (!type.empty()) types.insert(type);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return types;
}

// -- Class-wide sets -----------------------------------------------------------------------------

std::optional<APStatusCodeSet> APHTTPRequestOperation::widenedStatusCodes(const std::string& className) {
  std::lock_guard lock(gClassSetsMutex);
  auto it = statusCodeSets().find(className);
  if (it == statusCodeSets().end()) return std::nullopt;
  return it->second;
}

void APHTTPRequestOperation::widenStatusCodes(const std::string& className, APStatusCodeSet codes) {
  std::lock_guard lock(gClassSetsMutex);
  statusCodeSets()[className] = std::move(codes);
}

std::optional<APContentTypeSet> APHTTPRequestOperation::widenedContentTypes(const std::string& className) {
  std::lock_guard lock(gClassSetsMutex);
  auto it = contentTypeSets().find(className);
  if (it == contentTypeSets().end()) return std::nullopt;
  return it->second;
}

void APHTTPRequestOperation::widenContentTypes(const std::string& className, APContentTypeSet types) {
  std::lock_guard lock(gClassSetsMutex);
  contentTypeSets()[className] = std::move(types);
}

std::optional<APStatusCodeSet> APHTTPRequestOperation::acceptableStatusCodes() {
  // A widened set replaces the default whole. The default is rebuilt on each call as the 100 codes
  // 200 through 299.
  if (auto widened = widenedStatusCodes("APHTTPRequestOperation")) return widened;
  APStatusCodeSet codes;
  for (long code = 200; code < 300; ++code) codes.insert(code);
  return codes;
}

void APHTTPRequestOperation::addAcceptableStatusCodes(const APStatusCodeSet& codes) {
  // Widening starts from the current set, so adding {304} to the default stores 200-299 plus 304,
  // and a second call keeps the earlier additions.
  APStatusCodeSet all = acceptableStatusCodes().value_or(APStatusCodeSet());
  all.insert(codes.begin(), codes.end());
  widenStatusCodes("APHTTPRequestOperation", std::move(all));
}

std::optional<APContentTypeSet> APHTTPRequestOperation::acceptableContentTypes() {
  return widenedContentTypes("APHTTPRequestOperation");
}

void APHTTPRequestOperation::addAcceptableContentTypes(const APContentTypeSet& types) {
  // This class has no built-in types, so the first widening starts from an empty set. After adding
  // {"text/xml"}, only that type is accepted, where before any type passed.
  APContentTypeSet all = acceptableContentTypes().value_or(APContentTypeSet());
  all.insert(types.begin(), types.end());
  widenContentTypes("APHTTPRequestOperation", std::move(all));
}

bool APHTTPRequestOperation::canProcessRequest(const ns::URLRequestRef&) { return true; }

bool APHTTPRequestOperation::acceptsAnyOf(const ns::URLRequestRef& request, const std::optional<APContentTypeSet>& types) {
  // A request with no "Accept" header also yields false, because the parser gives nullopt for it.
  if (!types || !request) return false;
  auto accepted = APContentTypesFromHTTPHeader(request->valueForHTTPHeaderField("Accept"));
  if (!accepted) return false;
  for (const auto& type : *accepted)
    if (types->count(type)) return true;
  return false;
}

std::string APHTTPRequestOperation::describeStatusCodes(const APStatusCodeSet& codes) {
  std::string out;
  for (auto it = codes.begin(); it != codes.end();) {
    long first = *it;
    long last = first;
    // Consecutive codes are folded into runs. For {200,201,202,300}, 200 extends to 202 and stops
    // at 300 because 300 is not 203, giving "200-202", and then 300 alone adds ",300".
    for (++it; it != codes.end() && *it == last + 1; ++it) last = *it;
    if (!out.empty()) out += ",";
    out += first == last ? ns::format("%lu", static_cast<unsigned long>(first))
                         : ns::format("%lu-%lu", static_cast<unsigned long>(first), static_cast<unsigned long>(last));
  }
  return out;
}

std::string APHTTPRequestOperation::describeContentTypes(const APContentTypeSet& types) {
  std::string out = "{(";
  bool first = true;
  for (const auto& type : types) {
    out += first ? "\n    " : ",\n    ";
    out += ns::defaultElementDescription(ns::Value(type), 1);
    first = false;
  }
  out += "\n)}";
  return out;
}

// -- Judging the answer --------------------------------------------------------------------------

bool APHTTPRequestOperation::hasAcceptableStatusCode() {
  ns::URLResponseRef r = response();
  if (!r) return false;
  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r);
  // A response that is not HTTP has no status and is judged as 200.
  long status = http ? http->statusCode() : 200;
  auto codes = statusCodesOfClass();
  // A nil set accepts every status.
  return !codes || codes->count(status) > 0;
}

bool APHTTPRequestOperation::hasAcceptableContentType() {
  ns::URLResponseRef r = response();
  if (!r) return false;
  // A response with no MIME type is judged as application/octet-stream, so it passes only if that
  // type is accepted or the set is nil.
  std::string type = r->MIMEType().value_or("application/octet-stream");
  auto types = contentTypesOfClass();
  return !types || types->count(type) > 0;
}

ns::ErrorRef APHTTPRequestOperation::error() {
  std::lock_guard guard(lock());
  ns::URLResponseRef r = response();
  // The answer is judged once. Once HTTPError_ is set, it is returned on every later call. With no
  // response yet, nothing is judged and the transport's error is given.
  if (!HTTPError_ && r) {
    bool statusOK = hasAcceptableStatusCode();
    bool typeOK = hasAcceptableContentType();
    std::optional<ns::Bytes> data = responseData();
    // Fills the user info with the response text, the failing URL, the request and the response,
    // then stores the error in HTTPError_.
    auto makeError = [&](long code, std::string description) {
      ns::Dictionary info;
      if (auto text = responseString()) info.setObject(*text, "NSLocalizedRecoverySuggestion");
      if (auto req = request(); req && req->URL()) info.setObject(ns::Value(req->URL()), ns::NSURLErrorFailingURLErrorKey);
      if (auto req = request()) info.setObject(ns::Value(req), APNetworkingOperationFailingURLRequestErrorKey);
      info.setObject(ns::Value(r), APNetworkingOperationFailingURLResponseErrorKey);
      info.setObject(description, ns::NSLocalizedDescriptionKey);
      HTTPError_ = ns::Error::make(APNetworkingErrorDomain, code, info);
    };
    // Status is checked first, so an answer wrong in both ways reports only -1011. A bad content
    // type fails only when the body is non-empty, so an empty answer passes whatever its type.
    if (!statusOK) {
      auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r);
      long status = http ? http->statusCode() : 200;
      makeError(-1011, ns::format(localized("Expected status code in (%@), got %d"),
                                  describeStatusCodes(statusCodesOfClass().value_or(APStatusCodeSet())), status));
    } else if (!typeOK && data && !data->empty()) {
      makeError(-1016, ns::format(localized("Expected content type %@, got %@"),
                                  describeContentTypes(contentTypesOfClass().value_or(APContentTypeSet())),
                                  r->MIMEType().value_or("application/octet-stream")));
    }
  }
  // The HTTP judgment takes precedence over the transport's own error.
  if (HTTPError_) return HTTPError_;
  return APURLConnectionOperation::error();
}

ns::StringEncoding APHTTPRequestOperation::responseStringEncoding() {
  ns::URLResponseRef r = response();
  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r);
  // Applies only when the HTTP answer names no text encoding and has data. For example "text/html"
  // with no charset gives ISO Latin 1, while "application/json" goes to the base class.
  if (http && !http->textEncodingName() && responseData()) {
    auto contentType = http->valueForHTTPHeaderField("Content-Type");
    if (contentType && mediaType(*contentType) == "text") return ns::NSISOLatin1StringEncoding;
  }
  return APURLConnectionOperation::responseStringEncoding();
}

void APHTTPRequestOperation::prepareForPause() {
  std::uint64_t offset = 0;
  // The offset is the output stream's file position when it writes to a file, otherwise the count
  // of bytes held in memory, and zero when neither is known.
  ns::Value fileOffset = outputStream()->propertyForKey("NSStreamFileCurrentOffsetKey");
  if (const ns::Number* n = fileOffset.number()) {
    offset = n->unsignedLongLongValue();
  } else if (auto memory = bytesWrittenToMemory()) {
    offset = memory->size();
  }
  ns::URLRequestRef current = request();
  // With no current request, a fresh empty one carries the range headers.
  auto resumed = current ? current->mutableCopy() : std::make_shared<ns::MutableURLRequest>();
  if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response()))
    if (auto tag = http->valueForHTTPHeaderField("ETag")) resumed->setValue(*tag, "If-Range");
  // After 1024 bytes received, this sets "bytes=1024-".
  resumed->setValue(ns::format("bytes=%llu-", static_cast<unsigned long long>(offset)), "Range");
  setRequest(resumed);
}

// -- Completion ----------------------------------------------------------------------------------

void APHTTPRequestOperation::setSuccessCallbackQueue(dispatch::QueueRef queue) {
  std::lock_guard guard(lock());
  // Queues are held weakly, so the operation does not keep them alive.
  successCallbackQueue_ = queue;
}

void APHTTPRequestOperation::setFailureCallbackQueue(dispatch::QueueRef queue) {
  std::lock_guard guard(lock());
  failureCallbackQueue_ = queue;
}

dispatch::QueueRef APHTTPRequestOperation::successCallbackQueue() const {
  std::lock_guard guard(lock());
  // Gives null once the queue has been released.
  return successCallbackQueue_.lock();
}

dispatch::QueueRef APHTTPRequestOperation::failureCallbackQueue() const {
  std::lock_guard guard(lock());
  return failureCallbackQueue_.lock();
}

dispatch::QueueRef APHTTPRequestOperation::callbackQueue(bool success) const {
  dispatch::QueueRef queue = success ? successCallbackQueue() : failureCallbackQueue();
  // An unset or released queue falls back to the main queue.
  return queue ? queue : dispatch::main();
}

void APHTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) {
  // The block holds the operation until it has run; the operation then drops the block.
  auto self = sharedFromThis<APHTTPRequestOperation>();
  setCompletionBlock([self, success = std::move(success), failure = std::move(failure)] {
    // error() is called when the completion runs, so the final response is judged. Failure gets
    // the error and success gets responseData. An empty block is skipped.
    if (ns::ErrorRef error = self->error()) {
      if (failure) dispatch::async(self->callbackQueue(false), [self, failure, error] { failure(self, error); });
    } else if (success) {
      dispatch::async(self->callbackQueue(true), [self, success] { success(self, self->responseData()); });
    }
  });
}
