/*
 * Turns a method, a URL string and parameters into a URL request. The base serializer copies onto
 * the request only the request properties a caller has set, adds its default headers where the
 * request lacks them, then puts the parameters either into the URL as a query string (GET, HEAD
 * and DELETE by default) or into a form-encoded body. The JSON and property-list subclasses write
 * their own bodies for methods outside that set. Query strings come from flattening nested
 * dictionaries and arrays into sorted field/value pairs, which multipart requests also turn into
 * parts. Serializers can be archived and copied.
 */
#include "net/http/SDPURLRequestSerialization.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

#include "net/http/SDPMultipartFormData.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/URLError.h"
#include "platform/graphics/UIImage.h"
#include "platform/system/Device.h"

// Every user-facing text in the networking code, such as the file-URL error below, goes through
// the main bundle's "SDPNetworking" table.
std::string SDPNetworkingLocalizedString(const std::string& key) {
  return ns::Bundle::mainBundle()->localizedStringForKey(key, "", "SDPNetworking");
}

// --- query strings ------------------------------------------------------------------------------------

std::string SDPQueryDescription(const ns::Value& value) {
  // Strings are kept as they are and numbers use their string value, so 3 gives "3". Anything else
  // uses its description.
  if (const std::string* s = value.string()) return *s;
  if (const ns::Number* n = value.number()) return n->stringValue();
  return value.description();
}

std::string SDPPercentEscapedStringFromString(const std::string& text) {
  // Only unreserved characters, "/" and "?" stand as they are. The text is escaped character by
  // character from its UTF-8 form, so no character (a surrogate pair, a letter with combining
  // marks) is ever split into halves that escape on their own.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works byte by byte on the UTF-8 form. For example, "é" (bytes C3 A9) becomes "%C3%A9" and a
  // space becomes "%20", while "&" and "=" become "%26" and "%3D", so a value cannot break the
  // pair structure.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/' || c == '?';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high four bits, then the low four bits: byte 0xC3 gives 'C' then '3'.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string SDPQueryStringPair::URLEncodedStringValue() const {
  // A nil or null value gives the field alone, with no "=". For example, field "flag" with null
  // gives "flag", and field "a b" with 1 gives "a%20b=1".
  if (value.isNil() || value.isNull()) return SDPPercentEscapedStringFromString(SDPQueryDescription(field));
  return SDPPercentEscapedStringFromString(SDPQueryDescription(field)) + "=" +
         SDPPercentEscapedStringFromString(SDPQueryDescription(value));
}

namespace {

// The platform's default string order: by UTF-16 code unit.
bool descriptionLess(const ns::Value& a, const ns::Value& b) {
  // Keys are compared by their descriptions, so a number key 10 sorts before 9 because "10" < "9".
  return ns::toUTF16(SDPQueryDescription(a)) < ns::toUTF16(SDPQueryDescription(b));
}

}  // namespace

// Flattens nested values recursively. With a nil top key, {"user": {"name": "x", "age": 3},
// "tags": ["a", "b"]} gives tags[]=a, tags[]=b, user[age]=3, user[name]=x. Dictionary keys are
// sorted at every level, while array elements keep their order.
std::vector<SDPQueryStringPair> SDPQueryStringPairsFromKeyAndValue(const ns::Value& key, const ns::Value& value) {
  std::vector<SDPQueryStringPair> pairs;
  if (auto dictionary = value.dictionary()) {
    std::vector<ns::Value> keys;
    for (const auto& [k, v] : dictionary->entries()) keys.push_back(k);
    // Sorting makes the output independent of the dictionary's iteration order, so equal
    // parameters always give the same string.
    std::stable_sort(keys.begin(), keys.end(), descriptionLess);
    for (const auto& k : keys) {
      ns::Value nested = dictionary->objectForKey(k);
      if (nested.isNil()) continue;
      // At the top level the key stands alone. Deeper down it is nested in brackets, as in
      // "user[age]".
      ns::Value name = key.isNil() ? k : ns::Value(ns::format("%@[%@]", key, k));
      auto more = SDPQueryStringPairsFromKeyAndValue(name, nested);
      pairs.insert(pairs.end(), more.begin(), more.end());
    }
  } else if (auto array = value.array()) {
    for (const auto& element : array->values()) {
      auto more = SDPQueryStringPairsFromKeyAndValue(ns::format("%@[]", key), element);
      pairs.insert(pairs.end(), more.begin(), more.end());
    }
  } else {
    // Any value that is neither a dictionary nor an array becomes one pair, nulls included.
    pairs.emplace_back(key, value);
  }
  return pairs;
}

std::string SDPQueryStringFromParameters(const ns::Value& parameters) {
  std::string out;
  // Pairs are joined by "&", and brackets are escaped. The example above gives
  // "tags%5B%5D=a&tags%5B%5D=b&user%5Bage%5D=3&user%5Bname%5D=x". Empty parameters give an empty
  // string.
  for (const auto& pair : SDPQueryStringPairsFromKeyAndValue(ns::Value(), parameters)) {
    if (!out.empty()) out += "&";
    out += pair.URLEncodedStringValue();
  }
  return out;
}

const std::vector<std::string>& SDPObservedRequestKeyPaths() {
  // The six request properties that the serializer watches and copies onto requests, in this
  // order. The list is made once and never freed.
  static const std::vector<std::string>* keys = new std::vector<std::string>{
      "allowsCellularAccess", "cachePolicy", "HTTPShouldHandleCookies", "HTTPShouldUsePipelining",
      "networkServiceType", "timeoutInterval"};
  return *keys;
}

// --- default headers ---------------------------------------------------------------------------------------

namespace {

std::string acceptLanguage() {
  std::vector<std::string> parts;
  auto languages = ns::Bundle::preferredLanguages();
  for (std::size_t i = 0; i < languages.size(); ++i) {
    // Each language weighs 0.1 less than the one before: 1, 0.9, 0.8, and so on.
    float q = 1.0f + static_cast<float>(i) * -0.1f;
    // "%0.1g" prints 1.0 as "1" and 0.9 as "0.9", giving for example "en;q=1, fr;q=0.9".
    parts.push_back(ns::format("%@;q=%0.1g", languages[i], static_cast<double>(q)));
    // The language at q 0.5, the sixth, ends the list, so later languages are dropped.
    if (q <= 0.5f) break;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

bool isASCII(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> transliterateToASCII(const std::string& text) {
  static std::mutex mutex;
  static icu::Transliterator* transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Three steps run in order: any script to Latin letters, Latin to ASCII (so "é" becomes "e"),
    // then removal of whatever is still not ASCII.
    icu::Transliterator* t = icu::Transliterator::createInstance("Any-Latin; Latin-ASCII; [:^ASCII:] Remove",
                                                                  UTRANS_FORWARD, status);
    // If creation fails the result is nullptr, and every call then returns nullopt, leaving the
    // text unchanged.
    return U_SUCCESS(status) ? t : nullptr;
  }();
  if (!transliterator) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  {
    // The single shared transliterator is used under the mutex, so calls from several threads run
    // one at a time.
    std::lock_guard lock(mutex);
    transliterator->transliterate(u);
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string userAgent() {
  auto bundle = ns::Bundle::mainBundle();
  ns::Value executable = bundle->objectForInfoDictionaryKey(ns::kCFBundleExecutableKey);
  // Falls back to the bundle identifier when there is no executable name, and on the next line to
  // the build version when there is no short version.
  if (!executable.string()) executable = bundle->objectForInfoDictionaryKey(ns::kCFBundleIdentifierKey);
  ns::Value version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
  if (!version.string()) version = bundle->objectForInfoDictionaryKey(ns::kCFBundleVersionKey);
  auto device = sys::Device::currentDevice();
  // Gives "name/version (model; iOS system; Scale/s)", with the screen scale printed to two
  // decimals, for example 2 as "2.00".
  std::string text = ns::format("%@/%@ (%@; iOS %@; Scale/%0.2f)", executable, version, device->model(),
                                device->systemVersion(), ui::mainScreenScale());
  // Header values must be ASCII, so any other text is transliterated. If that fails, the text goes
  // out as it is.
  if (!isASCII(text)) {
    if (auto ascii = transliterateToASCII(text)) text = *ascii;
  }
  return text;
}

std::string uppercase(std::string s) {
  // Makes method matching case-insensitive, so "get" matches "GET".
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// --- the base serializer ---------------------------------------------------------------------------------

std::shared_ptr<SDPHTTPRequestSerializer> SDPHTTPRequestSerializer::serializer() {
  return std::make_shared<SDPHTTPRequestSerializer>();
}

SDPHTTPRequestSerializer::SDPHTTPRequestSerializer() {
  mutableHTTPRequestHeaders_.setObject(acceptLanguage(), "Accept-Language");
  mutableHTTPRequestHeaders_.setObject(userAgent(), "User-Agent");
  // Parameters of these methods go into the URL, and those of all other methods go into the body.
  methodsInURI_ = {"GET", "HEAD", "DELETE"};
  // The serializer watches its own request properties to learn which ones were set.
  for (const auto& key : SDPObservedRequestKeyPaths()) {
    // A non-null new value records the key as set and a null one forgets it. requestWithMethod
    // copies only recorded keys, so properties never set keep the request's own defaults.
    int token = observers_.add(key, ns::NSKeyValueObservingOptionNew,
                               [this](const std::string& keyPath, const ns::Dictionary& change) {
                                 if (change[ns::NSKeyValueChangeNewKey].isNull())
                                   changedKeyPaths_.erase(keyPath);
                                 else
                                   changedKeyPaths_.insert(keyPath);
                               });
    // The tokens are kept so the destructor can remove these observations, which capture this.
    selfObservations_.push_back(token);
  }
}

SDPHTTPRequestSerializer::~SDPHTTPRequestSerializer() {
  // The self-observations end with the serializer.
  for (int token : selfObservations_) observers_.remove(token);
}

bool SDPHTTPRequestSerializer::automaticallyNotifiesObserversForKey(const std::string& key) {
  const auto& keys = SDPObservedRequestKeyPaths();
  // Returns false for the six watched properties, whose setters report changes themselves through
  // changed(), and true for every other key.
  return std::find(keys.begin(), keys.end(), key) == keys.end();
}

int SDPHTTPRequestSerializer::addObserver(const std::string& keyPath, ns::KeyValueObservingOptions options,
                                          ns::KeyValueObservers::Handler handler) {
  return observers_.add(keyPath, options, std::move(handler));
}

void SDPHTTPRequestSerializer::removeObserver(int token) { observers_.remove(token); }

void SDPHTTPRequestSerializer::changed(const std::string& key, const ns::Value& oldValue, const ns::Value& newValue) {
  // This also reaches the constructor's self-observations, which is how each setter records its
  // key in changedKeyPaths_.
  observers_.didChange(key, oldValue, newValue);
}

void SDPHTTPRequestSerializer::setAllowsCellularAccess(bool value) {
  bool old = allowsCellularAccess_;
  allowsCellularAccess_ = value;
  changed("allowsCellularAccess", old, value);
}

void SDPHTTPRequestSerializer::setCachePolicy(ns::URLRequestCachePolicy value) {
  auto old = cachePolicy_;
  cachePolicy_ = value;
  // Enum values are reported as unsigned numbers, both old and new.
  changed("cachePolicy", static_cast<unsigned long>(old), static_cast<unsigned long>(value));
}

void SDPHTTPRequestSerializer::setHTTPShouldHandleCookies(bool value) {
  bool old = HTTPShouldHandleCookies_;
  HTTPShouldHandleCookies_ = value;
  changed("HTTPShouldHandleCookies", old, value);
}

void SDPHTTPRequestSerializer::setHTTPShouldUsePipelining(bool value) {
  bool old = HTTPShouldUsePipelining_;
  HTTPShouldUsePipelining_ = value;
  changed("HTTPShouldUsePipelining", old, value);
}

void SDPHTTPRequestSerializer::setNetworkServiceType(ns::URLRequestNetworkServiceType value) {
  auto old = networkServiceType_;
  networkServiceType_ = value;
  changed("networkServiceType", static_cast<unsigned long>(old), static_cast<unsigned long>(value));
}

void SDPHTTPRequestSerializer::setTimeoutInterval(double value) {
  double old = timeoutInterval_;
  timeoutInterval_ = value;
  changed("timeoutInterval", old, value);
}

void SDPHTTPRequestSerializer::setValue(std::optional<std::string> value, const std::string& field) {
  // nullopt removes the header, and any string replaces it.
  if (value)
    mutableHTTPRequestHeaders_.setObject(*value, field);
  else
    mutableHTTPRequestHeaders_.removeObjectForKey(field);
}

std::optional<std::string> SDPHTTPRequestSerializer::valueForHTTPHeaderField(const std::string& field) const {
  ns::Value v = mutableHTTPRequestHeaders_.objectForKey(field);
  // Gives nullopt both when the header is absent and when its value is not a string.
  if (const std::string* s = v.string()) return *s;
  return std::nullopt;
}

void SDPHTTPRequestSerializer::setAuthorizationHeaderFieldWithUsername(const std::string& username,
                                                                       const std::string& password) {
  // The header is "Basic " followed by the Base64 of "username:password". For example, "user" and
  // "pass" give "Basic dXNlcjpwYXNz".
  setValue("Basic " + ns::base64Encoded(username + ":" + password), "Authorization");
}

void SDPHTTPRequestSerializer::clearAuthorizationHeader() { mutableHTTPRequestHeaders_.removeObjectForKey("Authorization"); }

void SDPHTTPRequestSerializer::setQueryStringSerializationWithStyle(SDPHTTPRequestQueryStringSerializationStyle style) {
  style_ = style;
  // Choosing a style drops any custom block, since a block takes precedence over the style.
  queryStringSerialization_ = nullptr;
}

void SDPHTTPRequestSerializer::setQueryStringSerializationWithBlock(QueryStringSerialization block) {
  queryStringSerialization_ = std::move(block);
}

ns::MutableURLRequestRef SDPHTTPRequestSerializer::requestWithMethod(const std::string& method,
                                                                     const std::string& URLString,
                                                                     const ns::Value& parameters, ns::ErrorRef* error) {
  auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(URLString));
  request->setHTTPMethod(method);
  for (const auto& key : SDPObservedRequestKeyPaths()) {
    // Properties never set are left as the request's own defaults.
    if (!changedKeyPaths_.count(key)) continue;
    if (key == "allowsCellularAccess") request->setAllowsCellularAccess(allowsCellularAccess_);
    if (key == "cachePolicy") request->setCachePolicy(cachePolicy_);
    if (key == "HTTPShouldHandleCookies") request->setHTTPShouldHandleCookies(HTTPShouldHandleCookies_);
    if (key == "HTTPShouldUsePipelining") request->setHTTPShouldUsePipelining(HTTPShouldUsePipelining_);
    if (key == "networkServiceType") request->setNetworkServiceType(networkServiceType_);
    if (key == "timeoutInterval") request->setTimeoutInterval(timeoutInterval_);
  }
  auto serialized = requestBySerializingRequest(request, parameters, error);
  // On a serialization error this returns nullptr, with the error set by
  // requestBySerializingRequest.
  return serialized ? serialized->mutableCopy() : nullptr;
}

void SDPHTTPRequestSerializer::applyDefaultHeaders(ns::MutableURLRequest& request) const {
  for (const auto& [field, value] : mutableHTTPRequestHeaders_.entries()) {
    if (!field.string() || !value.string()) continue;
    // A header already on the request wins over the serializer's default.
    if (!request.valueForHTTPHeaderField(*field.string())) request.setValue(*value.string(), *field.string());
  }
}

ns::MutableURLRequestRef SDPHTTPRequestSerializer::requestBySerializingRequest(const ns::URLRequestRef& request,
                                                                               const ns::Value& parameters,
                                                                               ns::ErrorRef* error) {
  // With no request, one with no URL is made so that headers and body still have somewhere to go.
  auto mutableRequest = request ? request->mutableCopy() : ns::MutableURLRequest::requestWithURL(nullptr);
  applyDefaultHeaders(*mutableRequest);

  std::optional<std::string> query;
  if (!parameters.isNil()) {
    if (queryStringSerialization_) {
      ns::ErrorRef serializationError;
      query = queryStringSerialization_(request, parameters, &serializationError);
      // An error from the block aborts the whole request: nullptr is returned and the error is
      // passed out if asked for.
      if (serializationError) {
        if (error) *error = serializationError;
        return nullptr;
      }
    } else if (style_ == SDPHTTPRequestQueryStringDefaultStyle) {
      query = SDPQueryStringFromParameters(parameters);
    }
  }

  if (methodsInURI_.count(uppercase(mutableRequest->HTTPMethod()))) {
    if (query && mutableRequest->URL()) {
      const auto& url = mutableRequest->URL();
      std::string text = url->absoluteString() + (url->query() ? "&" : "?") + *query;
      mutableRequest->setURL(ns::URL::URLWithString(text));
    }
  } else {
    // Body methods always get a form Content-Type (unless one is set) and a body, which is empty
    // when there are no parameters.
    if (!query) query = std::string();
    if (!mutableRequest->valueForHTTPHeaderField("Content-Type"))
      mutableRequest->setValue("application/x-www-form-urlencoded", "Content-Type");
    auto encoded = ns::encodeText(*query, stringEncoding_);
    // If the text cannot be encoded in stringEncoding_, the body is cleared.
    mutableRequest->setHTTPBody(encoded ? std::optional<ns::Bytes>(ns::Bytes(encoded->begin(), encoded->end()))
                                        : std::nullopt);
  }
  return mutableRequest;
}

ns::MutableURLRequestRef SDPHTTPRequestSerializer::multipartFormRequestWithMethod(const std::string& method,
                                                                                  const std::string& URLString,
                                                                                  const ns::Value& parameters,
                                                                                  const ConstructingBody& block,
                                                                                  ns::ErrorRef* error) {
  // The request is built without parameters, so none go into its URL or a form body. They become
  // parts below instead.
  auto request = requestWithMethod(method, URLString, ns::Value(), error);
  if (!request) return nullptr;
  auto formData = std::make_shared<SDPStreamingMultipartFormData>(request, ns::NSUTF8StringEncoding);
  if (!parameters.isNil()) {
    for (const auto& pair : SDPQueryStringPairsFromKeyAndValue(ns::Value(), parameters)) {
      std::optional<ns::Bytes> data;
      // Data goes in as it is, null as an empty part, and anything else as its description's
      // encoded text. A pair whose text cannot be encoded is left out.
      if (const ns::Bytes* bytes = pair.value.bytes()) {
        data = *bytes;
      } else if (pair.value.isNull()) {
        data = ns::Bytes();
      } else if (auto text = ns::encodeText(SDPQueryDescription(pair.value), stringEncoding_)) {
        data = ns::Bytes(text->begin(), text->end());
      }
      if (data) formData->appendPartWithFormData(*data, SDPQueryDescription(pair.field));
    }
  }
  // Parts added by the block come after the parameters.
  if (block) block(*formData);
  return formData->requestByFinalizingMultipartFormData();
}

ns::MutableURLRequestRef SDPHTTPRequestSerializer::requestWithMultipartFormRequest(
    const ns::URLRequestRef& request, const ns::URLRef& fileURL, std::function<void(const ns::ErrorRef&)> handler) {
  auto copy = request->mutableCopy();
  // The copy has no body stream. The stream's contents are written to the file in the background.
  copy->setHTTPBodyStream(nullptr);
  ns::InputStreamRef input = request->HTTPBodyStream();
  std::string path = fileURL && fileURL->isFileURL() ? fileURL->path() : std::string();
  dispatch::async(dispatch::global(dispatch::Priority::Default), [input, path, handler] {
    ns::ErrorRef failure;
    // A URL that is not a file URL gives an empty path and a "bad URL" error, and nothing is
    // written.
    if (path.empty()) {
      failure = ns::Error::make(SDPURLRequestSerializationErrorDomain, ns::NSURLErrorBadURL,
                                ns::Dictionary{{ns::NSLocalizedFailureReasonErrorKey,
                                                SDPNetworkingLocalizedString("Expected URL to be a file URL")}});
    } else if (input) {
      auto output = ns::OutputStream::outputStreamToFileAtPath(path, false);
      input->open();
      output->open();
      std::uint8_t buffer[1024];
      // Copies in 1024-byte chunks while input is available and output has room. It stops at the
      // first stream error, or when a read gives nothing.
      while (input->hasBytesAvailable() && output->hasSpaceAvailable()) {
        long read = input->read(buffer, sizeof buffer);
        if (read < 0 || input->streamError()) {
          failure = input->streamError();
          break;
        }
        long written = read > 0 ? output->write(buffer, static_cast<std::size_t>(read)) : 0;
        if (written < 0 || output->streamError()) {
          failure = output->streamError();
          break;
        }
        if (read == 0 && written == 0) break;
      }
      output->close();
      input->close();
    }
    // The handler runs on the main queue. failure stays empty if the copy finished without an
    // error, and also when there was no input stream.
    if (handler) dispatch::async(dispatch::main(), [handler, failure] { handler(failure); });
  });
  return copy;
}

void SDPHTTPRequestSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // Only the headers and the style are archived. The custom block and the request properties are
  // not.
  coder.encodeObject(mutableHTTPRequestHeaders_, "mutableHTTPRequestHeaders");
  coder.encodeInteger(static_cast<long>(style_), "queryStringSerializationStyle");
}

bool SDPHTTPRequestSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  ns::Value headers = coder.decodeObjectOfClasses({"NSDictionary", "NSString"}, "mutableHTTPRequestHeaders");
  // The headers are replaced only if a dictionary decodes, otherwise the defaults from the
  // constructor stay.
  if (auto d = headers.dictionary()) mutableHTTPRequestHeaders_ = d->mutableCopy();
  style_ = static_cast<SDPHTTPRequestQueryStringSerializationStyle>(coder.decodeIntegerForKey("queryStringSerializationStyle"));
  return !coder.error();
}

void SDPHTTPRequestSerializer::copyStateTo(SDPHTTPRequestSerializer& other) const {
  // The headers are copied, so the two serializers change them independently. The block is copied
  // along with them. Request properties and the record of which ones were set are not copied.
  other.mutableHTTPRequestHeaders_ = mutableHTTPRequestHeaders_.mutableCopy();
  other.style_ = style_;
  other.queryStringSerialization_ = queryStringSerialization_;
}

std::shared_ptr<SDPHTTPRequestSerializer> SDPHTTPRequestSerializer::copyWithZone() const {
  // The constructor first fills in fresh default headers, which copyStateTo then replaces.
  auto copy = std::make_shared<SDPHTTPRequestSerializer>();
  copyStateTo(*copy);
  return copy;
}

// --- JSON ----------------------------------------------------------------------------------------------

std::shared_ptr<SDPJSONRequestSerializer> SDPJSONRequestSerializer::serializer() { return serializerWithWritingOptions(0); }

std::shared_ptr<SDPJSONRequestSerializer> SDPJSONRequestSerializer::serializerWithWritingOptions(unsigned options) {
  auto s = std::make_shared<SDPJSONRequestSerializer>();
  s->writingOptions_ = options;
  return s;
}

ns::MutableURLRequestRef SDPJSONRequestSerializer::requestBySerializingRequest(const ns::URLRequestRef& request,
                                                                               const ns::Value& parameters,
                                                                               ns::ErrorRef* error) {
  // For methods that put parameters in the URL, the base serializer's query-string path applies,
  // style and block included.
  if (request && HTTPMethodsEncodingParametersInURI().count(uppercase(request->HTTPMethod())))
    return SDPHTTPRequestSerializer::requestBySerializingRequest(request, parameters, error);
  auto mutableRequest = request ? request->mutableCopy() : ns::MutableURLRequest::requestWithURL(nullptr);
  applyDefaultHeaders(*mutableRequest);
  // With nil parameters, the body and Content-Type are left as they are.
  if (!parameters.isNil()) {
    if (!mutableRequest->valueForHTTPHeaderField("Content-Type"))
      mutableRequest->setValue("application/json", "Content-Type");
    // The writer refuses what JSON cannot hold (objects, data, dates, NaN) with its own error.
    ns::ErrorRef writeError;
    ns::Bytes body = ns::JSONSerialization::dataWithJSONObject(parameters, writingOptions_, &writeError);
    // Unlike a failed query block in the base serializer, a write error still returns the request,
    // without a body, and passes the error out.
    if (writeError) {
      if (error) *error = writeError;
    } else {
      mutableRequest->setHTTPBody(body);
    }
  }
  return mutableRequest;
}

void SDPJSONRequestSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  SDPHTTPRequestSerializer::encodeWithCoder(coder);
  coder.encodeInteger(static_cast<long>(writingOptions_), "writingOptions");
}

bool SDPJSONRequestSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  if (!SDPHTTPRequestSerializer::initWithCoder(coder)) return false;
  writingOptions_ = static_cast<unsigned>(coder.decodeIntegerForKey("writingOptions"));
  return !coder.error();
}

std::shared_ptr<SDPHTTPRequestSerializer> SDPJSONRequestSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPJSONRequestSerializer>();
  copyStateTo(*copy);
  copy->writingOptions_ = writingOptions_;
  return copy;
}

// --- property lists ---------------------------------------------------------------------------------------

std::shared_ptr<SDPPropertyListRequestSerializer> SDPPropertyListRequestSerializer::serializer() {
  // By default the body is XML with no write options.
  return serializerWithFormat(ns::NSPropertyListXMLFormat_v1_0, 0);
}

std::shared_ptr<SDPPropertyListRequestSerializer> SDPPropertyListRequestSerializer::serializerWithFormat(
    ns::NSPropertyListFormat format, unsigned writeOptions) {
  auto s = std::make_shared<SDPPropertyListRequestSerializer>();
  s->format_ = format;
  s->writeOptions_ = writeOptions;
  return s;
}

ns::MutableURLRequestRef SDPPropertyListRequestSerializer::requestBySerializingRequest(const ns::URLRequestRef& request,
                                                                                       const ns::Value& parameters,
                                                                                       ns::ErrorRef* error) {
  if (request && HTTPMethodsEncodingParametersInURI().count(uppercase(request->HTTPMethod())))
    return SDPHTTPRequestSerializer::requestBySerializingRequest(request, parameters, error);
  auto mutableRequest = request ? request->mutableCopy() : ns::MutableURLRequest::requestWithURL(nullptr);
  applyDefaultHeaders(*mutableRequest);
  if (!parameters.isNil()) {
    if (!mutableRequest->valueForHTTPHeaderField("Content-Type"))
      mutableRequest->setValue("application/x-plist", "Content-Type");
    ns::ErrorRef writeError;
    ns::Bytes body = ns::PropertyListSerialization::dataWithPropertyList(parameters, format_, writeOptions_, &writeError);
    // On a write error the request is still returned, without a body, and the error is passed out.
    if (writeError) {
      if (error) *error = writeError;
    } else {
      mutableRequest->setHTTPBody(body);
    }
  }
  return mutableRequest;
}

void SDPPropertyListRequestSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  SDPHTTPRequestSerializer::encodeWithCoder(coder);
  coder.encodeInteger(static_cast<long>(format_), "format");
  // The write options are stored as a number object, and initWithCoder reads them back the same
  // way.
  coder.encodeObject(ns::Value(static_cast<unsigned long>(writeOptions_)), "writeOptions");
}

bool SDPPropertyListRequestSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  if (!SDPHTTPRequestSerializer::initWithCoder(coder)) return false;
  // The format changes only if the archive has one, otherwise the XML default from the constructor
  // stays.
  if (coder.containsValueForKey("format"))
    format_ = static_cast<ns::NSPropertyListFormat>(coder.decodeIntegerForKey("format"));
  ns::Value writeOptionsValue = coder.decodeObjectOfClass("NSNumber", "writeOptions");
  if (const ns::Number* n = writeOptionsValue.number())
    writeOptions_ = static_cast<unsigned>(n->unsignedLongLongValue());
  return !coder.error();
}

std::shared_ptr<SDPHTTPRequestSerializer> SDPPropertyListRequestSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPPropertyListRequestSerializer>();
  copyStateTo(*copy);
  copy->format_ = format_;
  copy->writeOptions_ = writeOptions_;
  return copy;
}

OBJC_REGISTER(SDPQueryStringPair, NSObject) {}
OBJC_REGISTER(SDPHTTPRequestSerializer, NSObject) {}
OBJC_REGISTER(SDPJSONRequestSerializer, SDPHTTPRequestSerializer) {}
OBJC_REGISTER(SDPPropertyListRequestSerializer, SDPHTTPRequestSerializer) {}
