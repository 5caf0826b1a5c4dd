// The request side of the HTTP client: a request serializer turns a method, a URL text and
// parameters into a mutable URL request, with the default headers every request carries
// ("Accept-Language", "User-Agent", optional Basic "Authorization") and the request properties
// its owner set. The base serializer writes parameters as a URL-encoded query (in the URL for
// GET, HEAD and DELETE, as a form body otherwise); the JSON and property-list serializers write
// bodies in those forms. Multipart bodies are built here too (SDPMultipartFormData.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/URLRequest.h"
#include "platform/runtime/Class.h"

class SDPMultipartFormData;

// Errors of request building (multipart file parts).
inline constexpr const char* SDPURLRequestSerializationErrorDomain = "com.velmora.error.serialization.request";

// The text for a key of the application's "SDPNetworking" strings table, or the key itself.
std::string SDPNetworkingLocalizedString(const std::string& key);

// What every request serializer does.
class SDPURLRequestSerialization {
 public:
  virtual ~SDPURLRequestSerialization() = default;
  // A mutable copy of the request with the default headers and the parameters applied; nullptr
  // with *error when serializing fails.
  virtual ns::MutableURLRequestRef requestBySerializingRequest(const ns::URLRequestRef& request,
                                                               const ns::Value& parameters, ns::ErrorRef* error) = 0;
};

// One name-value pair of a query text.
class SDPQueryStringPair : public objc::Object {
 public:
  OBJC_CLASS(SDPQueryStringPair)
  SDPQueryStringPair() = default;
  SDPQueryStringPair(ns::Value field, ns::Value value) : field(std::move(field)), value(std::move(value)) {}

  // "name=value" escaped, or the escaped name alone when the value is nil or null.
  std::string URLEncodedStringValue() const;

  ns::Value field;
  ns::Value value;
};

// The text of a value as a query or form holds it: a string as it is, a number as its decimal
// text (booleans 1 and 0), anything else its description.
std::string SDPQueryDescription(const ns::Value& value);
// Escapes everything but ASCII letters, digits and "-._~/?" as percent-escaped UTF-8.
std::string SDPPercentEscapedStringFromString(const std::string& text);
// The pairs of nested parameters: dictionary keys sorted by their text, "key[sub]" for nested
// dictionaries and "key[]" for array elements.
std::vector<SDPQueryStringPair> SDPQueryStringPairsFromKeyAndValue(const ns::Value& key, const ns::Value& value);
// The parameters as a query text ("a=1&b%5B%5D=2").
std::string SDPQueryStringFromParameters(const ns::Value& parameters);

enum SDPHTTPRequestQueryStringSerializationStyle : unsigned long {
  SDPHTTPRequestQueryStringDefaultStyle = 0,
};

// The six request properties a serializer copies onto each request once they were set, in order.
const std::vector<std::string>& SDPObservedRequestKeyPaths();

class SDPHTTPRequestSerializer : public objc::Object, public SDPURLRequestSerialization, public ns::SecureCoding {
 public:
  OBJC_CLASS(SDPHTTPRequestSerializer)
  using QueryStringSerialization = std::function<std::optional<std::string>(
      const ns::URLRequestRef& request, const ns::Value& parameters, ns::ErrorRef* error)>;
  using ConstructingBody = std::function<void(SDPMultipartFormData& formData)>;

  static std::shared_ptr<SDPHTTPRequestSerializer> serializer();
  // init: UTF-8, the default "Accept-Language" and "User-Agent", GET/HEAD/DELETE with the
  // parameters in the URL.
  SDPHTTPRequestSerializer();
  ~SDPHTTPRequestSerializer() override;

  ns::StringEncoding stringEncoding() const { return stringEncoding_; }
  void setStringEncoding(ns::StringEncoding encoding) { stringEncoding_ = encoding; }

  // The request properties. Each setter marks its property as set, even to the default value;
  // a property never set leaves the request's own default alone.
  bool allowsCellularAccess() const { return allowsCellularAccess_; }
  void setAllowsCellularAccess(bool value);
  ns::URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(ns::URLRequestCachePolicy value);
  bool HTTPShouldHandleCookies() const { return HTTPShouldHandleCookies_; }
  void setHTTPShouldHandleCookies(bool value);
  bool HTTPShouldUsePipelining() const { return HTTPShouldUsePipelining_; }
  void setHTTPShouldUsePipelining(bool value);
  ns::URLRequestNetworkServiceType networkServiceType() const { return networkServiceType_; }
  void setNetworkServiceType(ns::URLRequestNetworkServiceType value);
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double value);

  // The default headers (an immutable copy), in the order they were set.
  ns::Dictionary HTTPRequestHeaders() const { return mutableHTTPRequestHeaders_.copy(); }
  // Sets (nullopt removes) a default header.
  void setValue(std::optional<std::string> value, const std::string& field);
  // The default header (exact name), or nullopt.
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
  // "Authorization: Basic base64(user:password)".
  void setAuthorizationHeaderFieldWithUsername(const std::string& username, const std::string& password);
  void clearAuthorizationHeader();

  const std::set<std::string>& HTTPMethodsEncodingParametersInURI() const { return methodsInURI_; }
  void setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods) { methodsInURI_ = std::move(methods); }

  SDPHTTPRequestQueryStringSerializationStyle queryStringSerializationStyle() const { return style_; }
  // Sets the style and drops a custom query callback.
  void setQueryStringSerializationWithStyle(SDPHTTPRequestQueryStringSerializationStyle style);
  // A callback that builds the query text instead; an error it reports ends serialization.
  void setQueryStringSerializationWithBlock(QueryStringSerialization block);

  // A new request for the method and URL text (taken as it is), with the set request properties
  // and, through requestBySerializingRequest, the headers and parameters.
  ns::MutableURLRequestRef requestWithMethod(const std::string& method, const std::string& URLString,
                                             const ns::Value& parameters, ns::ErrorRef* error);
  // A multipart/form-data request: the parameters as form parts, then whatever the callback adds.
  ns::MutableURLRequestRef multipartFormRequestWithMethod(const std::string& method, const std::string& URLString,
                                                          const ns::Value& parameters, const ConstructingBody& block,
                                                          ns::ErrorRef* error);
  // Writes the request's multipart body into a file (in the background, reporting on the main
  // queue) and returns at once a copy of the request without body stream.
  ns::MutableURLRequestRef requestWithMultipartFormRequest(const ns::URLRequestRef& request, const ns::URLRef& fileURL,
                                                           std::function<void(const ns::ErrorRef&)> handler);

  ns::MutableURLRequestRef requestBySerializingRequest(const ns::URLRequestRef& request, const ns::Value& parameters,
                                                       ns::ErrorRef* error) override;

  // Which request properties were set (names of SDPObservedRequestKeyPaths).
  const std::set<std::string>& mutableObservedChangedKeyPaths() const { return changedKeyPaths_; }
  // False for the six request properties, whose setters announce their changes themselves.
  static bool automaticallyNotifiesObserversForKey(const std::string& key);
  int addObserver(const std::string& keyPath, ns::KeyValueObservingOptions options, ns::KeyValueObservers::Handler handler);
  void removeObserver(int token);

  // Coding keeps the default headers and the style; copying also keeps the query callback.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  virtual std::shared_ptr<SDPHTTPRequestSerializer> copyWithZone() const;
  static bool supportsSecureCoding() { return true; }

 protected:
  // Adds the default headers to the request where it has none.
  void applyDefaultHeaders(ns::MutableURLRequest& request) const;
  void copyStateTo(SDPHTTPRequestSerializer& other) const;

 private:
  void changed(const std::string& key, const ns::Value& oldValue, const ns::Value& newValue);

  ns::StringEncoding stringEncoding_ = ns::NSUTF8StringEncoding;
  bool allowsCellularAccess_ = false;
  ns::URLRequestCachePolicy cachePolicy_ = ns::NSURLRequestUseProtocolCachePolicy;
  bool HTTPShouldHandleCookies_ = false;
  bool HTTPShouldUsePipelining_ = false;
  ns::URLRequestNetworkServiceType networkServiceType_ = ns::NSURLNetworkServiceTypeDefault;
  double timeoutInterval_ = 0;
  std::set<std::string> methodsInURI_;
  std::set<std::string> changedKeyPaths_;
  ns::Dictionary mutableHTTPRequestHeaders_;
  SDPHTTPRequestQueryStringSerializationStyle style_ = SDPHTTPRequestQueryStringDefaultStyle;
  QueryStringSerialization queryStringSerialization_;
  ns::KeyValueObservers observers_;
  std::vector<int> selfObservations_;
};

class SDPJSONRequestSerializer : public SDPHTTPRequestSerializer {
 public:
  OBJC_CLASS(SDPJSONRequestSerializer)
  static std::shared_ptr<SDPJSONRequestSerializer> serializer();
  static std::shared_ptr<SDPJSONRequestSerializer> serializerWithWritingOptions(unsigned writingOptions);

  unsigned writingOptions() const { return writingOptions_; }
  void setWritingOptions(unsigned options) { writingOptions_ = options; }

  ns::MutableURLRequestRef requestBySerializingRequest(const ns::URLRequestRef& request, const ns::Value& parameters,
                                                       ns::ErrorRef* error) override;
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPHTTPRequestSerializer> copyWithZone() const override;

 private:
  unsigned writingOptions_ = 0;
};

class SDPPropertyListRequestSerializer : public SDPHTTPRequestSerializer {
 public:
  OBJC_CLASS(SDPPropertyListRequestSerializer)
  static std::shared_ptr<SDPPropertyListRequestSerializer> serializer();
  static std::shared_ptr<SDPPropertyListRequestSerializer> serializerWithFormat(ns::NSPropertyListFormat format,
                                                                                unsigned writeOptions);

  ns::NSPropertyListFormat format() const { return format_; }
  void setFormat(ns::NSPropertyListFormat format) { format_ = format; }
  unsigned writeOptions() const { return writeOptions_; }
  void setWriteOptions(unsigned options) { writeOptions_ = options; }

  ns::MutableURLRequestRef requestBySerializingRequest(const ns::URLRequestRef& request, const ns::Value& parameters,
                                                       ns::ErrorRef* error) override;
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPHTTPRequestSerializer> copyWithZone() const override;

 private:
  ns::NSPropertyListFormat format_ = ns::NSPropertyListXMLFormat_v1_0;
  unsigned writeOptions_ = 0;
};
