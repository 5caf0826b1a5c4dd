// A URL load request: the URL, the HTTP method, header fields (looked up ignoring case, kept in
// the case first given), a body, the time-out interval and cache policy. URLRequest is read-only;
// MutableURLRequest adds the setters. Copies are cheap and independent.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/Stream.h"
#include "platform/foundation/URL.h"

namespace ns {

enum URLRequestCachePolicy : unsigned long {
  NSURLRequestUseProtocolCachePolicy = 0,
  NSURLRequestReloadIgnoringLocalCacheData = 1,
  NSURLRequestReturnCacheDataElseLoad = 2,
  NSURLRequestReturnCacheDataDontLoad = 3,
  NSURLRequestReloadIgnoringLocalAndRemoteCacheData = 4,
  NSURLRequestReloadRevalidatingCacheData = 5,
};
inline constexpr URLRequestCachePolicy NSURLRequestReloadIgnoringCacheData = NSURLRequestReloadIgnoringLocalCacheData;

enum URLRequestNetworkServiceType : unsigned long {
  NSURLNetworkServiceTypeDefault = 0,
  NSURLNetworkServiceTypeVoIP = 1,
  NSURLNetworkServiceTypeVideo = 2,
  NSURLNetworkServiceTypeBackground = 3,
  NSURLNetworkServiceTypeVoice = 4,
};

using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

class MutableURLRequest;
class URLRequest;
using URLRequestRef = std::shared_ptr<URLRequest>;
using MutableURLRequestRef = std::shared_ptr<MutableURLRequest>;

class URLRequest : public objc::Object {
 public:
  static constexpr double kDefaultTimeoutInterval = 60.0;
  // The deadline for the whole answer of every load whose client names none: a session
  // configuration's resource limit and the deadline of a connection's (or any other) load whose
  // request carries none. A client whose answers may take longer says so on its session or request.
  static constexpr double kDefaultAnswerDeadline = 60.0;
  // The deadline the app's own service clients (the game-service and user-center requests) put on
  // each request whose caller names none, so that it holds on any session.
  static constexpr double kServiceAnswerDeadline = kDefaultAnswerDeadline;
  // The most bytes of one answer a load reads when its request names no limit: as large as the
  // largest any client names (pictures, pages, the HTTP client library), so a load built without
  // one (a plain session task or connection) is bounded all the same.
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 16 << 20;
  // Named as a request's limit (setMaximumAnswerLength), the load reads its answer whatever its
  // length. For a load meant to take answers of any size; none of the app's does.
  static constexpr std::int64_t kNoAnswerLimit = std::numeric_limits<std::int64_t>::max();

  static URLRequestRef requestWithURL(URLRef url);
  static URLRequestRef requestWithURL(URLRef url, URLRequestCachePolicy cachePolicy, double timeoutInterval);

  URLRequest() = default;
  URLRequest(const URLRequest&) = default;

  const URLRef& URL() const { return url_; }
  const std::string& HTTPMethod() const { return method_; }
  // The field's value (ignoring the name's case), nullopt when absent.
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // The fields as a dictionary (names as first given), or an empty one.
  Dictionary allHTTPHeaderFields() const;
  // The fields in the order they were first set.
  const HTTPHeaderFields& headerFields() const { return headers_; }
  // The body, or nullopt when the request has none.
  const std::optional<Bytes>& HTTPBody() const { return body_; }
  // A body read while it is sent (instead of HTTPBody), or null. Its length is the request's
  // "Content-Length" when given; otherwise the body goes out in chunks.
  const InputStreamRef& HTTPBodyStream() const { return bodyStream_; }
  double timeoutInterval() const { return timeout_; }
  URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  bool HTTPShouldHandleCookies() const { return handleCookies_; }
  bool HTTPShouldUsePipelining() const { return pipelining_; }
  bool allowsCellularAccess() const { return cellular_; }
  URLRequestNetworkServiceType networkServiceType() const { return serviceType_; }
  const URLRef& mainDocumentURL() const { return mainDocumentURL_; }
  // The most bytes the answer's body may have, counted after decoding (gzip, deflate); a longer
  // answer, or one whose Content-Length says so, fails with -1103 before it is read or at that
  // point. 0: none named, so the load has kDefaultMaximumAnswerLength; kNoAnswerLimit: none at
  // all. The limit of the request a load starts with holds for the whole load: what every hop
  // reads (a redirect's answer, one to a refused credential) counts toward one total.
  std::int64_t maximumAnswerLength() const { return maximumAnswerLength_; }
  // The limit a load of this request holds to: the one named, else the default.
  std::int64_t answerLimit() const {
    return maximumAnswerLength_ > 0 ? maximumAnswerLength_ : kDefaultMaximumAnswerLength;
  }
  // Whether a redirect from https to http fails the load (-1022) instead of being followed. The
  // setting of the request a load starts with holds for every hop.
  bool refusesInsecureRedirects() const { return refusesInsecureRedirects_; }
  // Whether a redirect that sends the body again (307 and 308, or 301 and 302 but for a POST) may
  // take it on to another origin (scheme, host or port). Not unless the client says so: such a
  // redirect is not followed, and its own answer is the answer. Whatever this says, the fields
  // that speak for the client (its cookies and credentials) never go on to another origin. The
  // setting of the request a load starts with holds for every hop.
  bool allowsBodyAcrossOrigins() const { return allowsBodyAcrossOrigins_; }
  // Seconds from when the load was asked for (a load waiting for a connection counts its wait) by
  // which the whole answer must have arrived, however steadily its bytes come; past it the load
  // fails with -1001. A session's resource limit applies too: the shorter one holds. 0: none named,
  // so a connection's load has kDefaultAnswerDeadline and a session task its session's limit;
  // infinity: no deadline of the request's own (only the session's limit and the idle time-out).
  double answerDeadline() const { return answerDeadline_; }
  // Whether a web page brought this load about (its document, scripts and requests). Pages' loads
  // have connection slots of their own, apart from the app's and the picture loader's.
  bool isPageLoad() const { return pageLoad_; }
  // Whether the picture loader asked for this load: a picture at an address a server or a page
  // named, fetched for the app's screens rather than as the app's own work. The picture loader's
  // loads have connection slots of their own too.
  bool isPictureLoad() const { return pictureLoad_; }
  // Whether the load gives way to the app's own (the SDKs' requests): a page's or a picture's.
  // However many of them hang on a slow server, they hold none of the app's slots, and the app's
  // own loads go first.
  bool yieldsToAppLoads() const { return pageLoad_ || pictureLoad_; }

  virtual bool isMutable() const { return false; }
  URLRequestRef copy() const;
  MutableURLRequestRef mutableCopy() const;

  std::string className() const override { return isMutable() ? "NSMutableURLRequest" : "NSURLRequest"; }
  // "<NSMutableURLRequest: 0x...> { URL: http://... }"
  std::string description() const override;
  // Same URL, method, fields, body, time-out and policy.
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

 protected:
  URLRef url_;
  std::string method_ = "GET";
  HTTPHeaderFields headers_;
  std::optional<Bytes> body_;
  InputStreamRef bodyStream_;
  double timeout_ = kDefaultTimeoutInterval;
  URLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
  bool handleCookies_ = true;
  bool pipelining_ = false;
  bool cellular_ = true;
  URLRequestNetworkServiceType serviceType_ = NSURLNetworkServiceTypeDefault;
  URLRef mainDocumentURL_;
  std::int64_t maximumAnswerLength_ = 0;
  bool refusesInsecureRedirects_ = false;
  bool allowsBodyAcrossOrigins_ = false;
  double answerDeadline_ = 0;
  bool pageLoad_ = false;
  bool pictureLoad_ = false;
};

class MutableURLRequest : public URLRequest {
 public:
  static MutableURLRequestRef requestWithURL(URLRef url);
  static MutableURLRequestRef requestWithURL(URLRef url, URLRequestCachePolicy cachePolicy, double timeoutInterval);

  MutableURLRequest() = default;
  explicit MutableURLRequest(const URLRequest& other) : URLRequest(other) {}

  bool isMutable() const override { return true; }

  void setURL(URLRef url) { url_ = std::move(url); }
  // An empty method is ignored (the request keeps its method).
  void setHTTPMethod(std::string method);
  // Sets (or with nullopt removes) a field, keeping the name's first spelling.
  void setValue(std::optional<std::string> value, std::string_view field);
  // Appends to an existing field with ", ", or sets it.
  void addValue(const std::string& value, std::string_view field);
  // Replaces every field; entries whose key or value is not a string are skipped.
  void setAllHTTPHeaderFields(const Dictionary& fields);
  // Setting a body removes a body stream, and the other way round.
  void setHTTPBody(std::optional<Bytes> body) {
    body_ = std::move(body);
    if (body_) bodyStream_.reset();
  }
  void setHTTPBodyStream(InputStreamRef stream) {
    bodyStream_ = std::move(stream);
    if (bodyStream_) body_.reset();
  }
  void setTimeoutInterval(double seconds) { timeout_ = seconds; }
  void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
  void setHTTPShouldHandleCookies(bool handle) { handleCookies_ = handle; }
  void setHTTPShouldUsePipelining(bool pipelining) { pipelining_ = pipelining; }
  void setAllowsCellularAccess(bool allows) { cellular_ = allows; }
  void setNetworkServiceType(URLRequestNetworkServiceType type) { serviceType_ = type; }
  void setMainDocumentURL(URLRef url) { mainDocumentURL_ = std::move(url); }
  // 0 or less names none: the load has the default.
  void setMaximumAnswerLength(std::int64_t bytes) { maximumAnswerLength_ = bytes > 0 ? bytes : 0; }
  void setRefusesInsecureRedirects(bool refuses) { refusesInsecureRedirects_ = refuses; }
  void setAllowsBodyAcrossOrigins(bool allows) { allowsBodyAcrossOrigins_ = allows; }
  void setAnswerDeadline(double seconds) { answerDeadline_ = seconds > 0 ? seconds : 0; }
  void setPageLoad(bool page) { pageLoad_ = page; }
  void setPictureLoad(bool picture) { pictureLoad_ = picture; }
};

// Case-insensitive comparison of header names.
bool headerNameEquals(std::string_view a, std::string_view b);

}  // namespace ns
