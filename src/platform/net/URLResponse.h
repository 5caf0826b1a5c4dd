// What a URL load answered before its body: the URL, MIME type, text encoding name and expected
// length; HTTPURLResponse adds the status code and the header fields (looked up ignoring case,
// names in their canonical capitalisation).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"

namespace ns {

class URLResponse;
class HTTPURLResponse;
using URLResponseRef = std::shared_ptr<URLResponse>;
using HTTPURLResponseRef = std::shared_ptr<HTTPURLResponse>;

class URLResponse : public objc::Object {
 public:
  // `expectedContentLength` -1 when unknown.
  URLResponse(URLRef url, std::optional<std::string> MIMEType, long long expectedContentLength,
              std::optional<std::string> textEncodingName);

  const URLRef& URL() const { return url_; }
  const std::optional<std::string>& MIMEType() const { return mimeType_; }
  long long expectedContentLength() const { return expectedLength_; }
  const std::optional<std::string>& textEncodingName() const { return encodingName_; }
  // A file name for saving the body: the Content-Disposition name for HTTP, else the URL's last
  // path component, else the host, else "Unknown".
  virtual std::string suggestedFilename() const;
  // The bytes the loading engine read off the wire for this answer's body (as coded, framing
  // included), known once its load finished; -1 for an answer no load read (one the app made, or
  // a stored one). A cache weighs what an answer would cost its disk against this.
  long long receivedBodyLength() const { return receivedLength_.load(); }
  void setReceivedBodyLength(long long bytes) { receivedLength_ = bytes; }

  std::string className() const override { return "NSURLResponse"; }
  std::string description() const override;

 protected:
  URLRef url_;
  std::optional<std::string> mimeType_;
  long long expectedLength_;
  std::optional<std::string> encodingName_;
  std::atomic<long long> receivedLength_{-1};
};

class HTTPURLResponse : public URLResponse {
 public:
  // MIME type, encoding name and expected length are read from the fields.
  HTTPURLResponse(URLRef url, long statusCode, std::string HTTPVersion, const HTTPHeaderFields& headerFields);
  static HTTPURLResponseRef create(URLRef url, long statusCode, std::string HTTPVersion,
                                   const HTTPHeaderFields& headerFields) {
    return std::make_shared<HTTPURLResponse>(std::move(url), statusCode, std::move(HTTPVersion), headerFields);
  }

  long statusCode() const { return status_; }
  const std::string& HTTPVersion() const { return version_; }
  // Field names canonically capitalised ("Content-Type", "Etag"); repeated fields joined by ", ".
  Dictionary allHeaderFields() const;
  const HTTPHeaderFields& headerFields() const { return headers_; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  std::string suggestedFilename() const override;

  // The platform's lowercase reason phrase for a status code ("not found"); "server error" /
  // "client error" / ... for codes it does not name.
  static std::string localizedStringForStatusCode(long statusCode);

  std::string className() const override { return "NSHTTPURLResponse"; }
  std::string description() const override;

 private:
  long status_;
  std::string version_;
  HTTPHeaderFields headers_;  // canonical names, joined values, in first-seen order
};

// "content-type" -> "Content-Type".
std::string canonicalHeaderName(std::string_view name);
// The MIME type (lowercase, no parameters) and charset parameter of a Content-Type value.
void parseContentType(std::string_view value, std::optional<std::string>& mimeType,
                      std::optional<std::string>& charset);
// A MIME type for a path extension ("json" -> "application/json"), octet-stream when unknown.
std::string MIMETypeForPathExtension(std::string_view extension);

}  // namespace ns
