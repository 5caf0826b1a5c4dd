// A request as a loopback test server received it, with its body already decoded the way
// tests want to assert on it: form fields, JSON, multipart parts. Every request a
// LoopbackServer answers is kept in its log as one of these.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace testing {

using LoopbackFields = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body.
struct LoopbackPart {
  std::string name;
  std::string filename;
  std::string contentType;
  ns::Bytes data;

  std::string text() const { return std::string(data.begin(), data.end()); }
};

struct LoopbackRequest {
  std::string method;
  std::string target;  // as on the request line: "/a%20b?x=1"
  std::string path;    // percent-decoded, without the query: "/a b"
  std::string query;   // the raw text after "?" ("" when none)
  LoopbackFields queryItems;  // decoded query, in order
  LoopbackFields headers;     // names as sent
  // The body after transfer decoding and content decoding: a gzip or deflate body
  // (Content-Encoding) is inflated. Empty for multipart bodies, which arrive in `parts`.
  ns::Bytes body;
  // The body as it came over the wire, before content decoding: still gzip when the client
  // compressed it, the whole multipart text with its boundaries.
  ns::Bytes rawBody;
  LoopbackFields form;              // an application/x-www-form-urlencoded body, in order
  std::vector<LoopbackPart> parts;  // a multipart/form-data body
  ns::Value json;                   // a JSON body (any "json" media type); nil otherwise or when malformed
  std::string jsonError;            // why a JSON body did not parse
  // Which TCP connection carried it: requests with the same peer port shared a connection.
  std::string remoteAddress;
  int remotePort = 0;
  bool tls = false;

  // Header lookup ignores case; "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // First decoded value of a query item or form field; "" when absent.
  std::string queryValue(const std::string& name) const;
  std::string formValue(const std::string& name) const;
  bool hasFormField(const std::string& name) const;
  // The first part with this name, or null.
  const LoopbackPart* part(const std::string& name) const;
  std::string bodyText() const { return std::string(body.begin(), body.end()); }
};

// Splits "a=1&b=x+y" into decoded pairs in order ('+' is a space, %XX a byte; malformed escapes
// are kept as they are).
LoopbackFields parseLoopbackFormText(const std::string& text);
std::string percentDecodeLoopback(const std::string& text, bool plusIsSpace);

}  // namespace testing
