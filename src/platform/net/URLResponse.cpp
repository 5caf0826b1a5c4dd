/*
 * Builds responses for URL loads and reads typed facts out of HTTP header fields. The HTTP
 * response constructor canonicalises and merges the raw fields. It then derives the MIME type and
 * charset from Content-Type, or the type from the URL's path extension, and the expected length
 * from Content-Length. Lookups scan the merged fields ignoring case. A file name comes from
 * Content-Disposition, else from the base class's URL and host rule. The small helpers trim,
 * lowercase and unquote the values these steps read.
 */
#include "platform/net/URLResponse.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "platform/core/Format.h"

namespace ns {

namespace {

// Strips leading and trailing whitespace only; an all-space input yields "".
std::string trimValue(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string lowerName(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string unquote(std::string s) {
  // Only a value quoted at both ends loses its quotes. A lone `"` or `"abc` is returned unchanged.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// Each letter right after a hyphen, and the first letter, is upper-cased, and every other letter
// is lowered. Example: "content-TYPE" becomes "Content-Type", "etag" becomes "Etag", and "x--y"
// becomes "X--Y".
std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    start = c == '-';
  }
  return out;
}

// An empty type before the first ';' leaves mimeType as it was. Every later parameter is scanned,
// so the last non-empty charset wins. Its case is kept. Example: `Text/HTML; Charset="UTF-8"`
// gives mimeType "text/html" and charset "UTF-8".
void parseContentType(std::string_view value, std::optional<std::string>& mimeType, std::optional<std::string>& charset) {
  std::size_t semi = value.find(';');
  std::string type = lowerName(trimValue(value.substr(0, semi)));
  if (!type.empty()) mimeType = type;
  while (semi != std::string_view::npos) {
    std::size_t next = value.find(';', semi + 1);
    // When no further ';' follows, npos takes the rest of the value as the last parameter.
    std::string param = trimValue(value.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1));
    std::size_t eq = param.find('=');
    if (eq != std::string::npos && lowerName(trimValue(param.substr(0, eq))) == "charset") {
      std::string cs = unquote(trimValue(param.substr(eq + 1)));
      if (!cs.empty()) charset = cs;
    }
    semi = next;
  }
}

std::string MIMETypeForPathExtension(std::string_view extension) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},         {"htm", "text/html"},          {"txt", "text/plain"},
      {"css", "text/css"},           {"js", "application/javascript"}, {"json", "application/json"},
      {"xml", "text/xml"},           {"plist", "application/x-plist"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
      {"webp", "image/webp"},        {"svg", "image/svg+xml"},      {"ico", "image/vnd.microsoft.icon"},
      {"mp3", "audio/mpeg"},         {"mp4", "video/mp4"},          {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},          {"zip", "application/zip"},    {"gz", "application/x-gzip"},
      {"pdf", "application/pdf"},    {"wasm", "application/wasm"},  {"ttf", "font/ttf"},
      {"woff", "font/woff"},         {"woff2", "font/woff2"},       {"strings", "text/plain"},
  };
  // The extension is lowered before a linear search, so "PNG" finds "image/png". An empty or
  // unlisted extension falls through to octet-stream.
  std::string ext = lowerName(std::string(extension));
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

URLResponse::URLResponse(URLRef url, std::optional<std::string> MIMEType, long long expectedContentLength,
                         std::optional<std::string> textEncodingName)
    : url_(std::move(url)),
      mimeType_(std::move(MIMEType)),
      expectedLength_(expectedContentLength),
      encodingName_(std::move(textEncodingName)) {}

std::string URLResponse::suggestedFilename() const {
  if (url_) {
    std::string last = url_->lastPathComponent();
    if (!last.empty() && last != "/") return last;
    if (auto host = url_->host()) return *host;
  }
  return "Unknown";
}

std::string URLResponse::description() const {
  return format("<%@: %p> { URL: %@ }", className(), static_cast<const void*>(this),
                url_ ? url_->absoluteString() : std::string("(null)"));
}

// The MIME type, encoding name and expected length start unset (-1). The fields below may then
// fill them.
HTTPURLResponse::HTTPURLResponse(URLRef url, long statusCode, std::string HTTPVersion,
                                 const HTTPHeaderFields& headerFields)
    : URLResponse(std::move(url), std::nullopt, -1, std::nullopt), status_(statusCode), version_(std::move(HTTPVersion)) {
  // Each name is looked up once, however many fields came before it.
  std::unordered_map<std::string, std::size_t> at;
  // Names are trimmed and canonicalised before they are merged, so "set-cookie" and " Set-Cookie"
  // join into one "Set-Cookie" field. Values are kept untrimmed and joined as "first, second".
  for (const auto& [name, value] : headerFields) {
    std::string canonical = canonicalHeaderName(trimValue(name));
    auto [it, added] = at.try_emplace(canonical, headers_.size());
    if (added) {
      headers_.emplace_back(std::move(canonical), value);
    } else {
      std::string& joined = headers_[it->second].second;
      joined += ", ";
      joined += value;
    }
  }
  // Content-Type is read only after the merge, so a repeated Content-Type is parsed as its joined
  // value.
  if (auto type = valueForHTTPHeaderField("Content-Type")) parseContentType(*type, mimeType_, encodingName_);
  // The path-extension guess is used only when Content-Type gave no type. Example: ".../a.json"
  // with no Content-Type gets "application/json".
  if (!mimeType_ && url_) mimeType_ = MIMETypeForPathExtension(url_->pathExtension());
  if (auto length = valueForHTTPHeaderField("Content-Length")) {
    std::string t = trimValue(*length);
    char* end = nullptr;
    long long n = std::strtoll(t.c_str(), &end, 10);
    // The whole trimmed value must be digits in base 10 and not negative. "12abc", "-5" and "" all
    // leave the length at -1.
    if (!t.empty() && end && *end == '\0' && n >= 0) expectedLength_ = n;
  }
}

Dictionary HTTPURLResponse::allHeaderFields() const {
  Dictionary d;
  for (const auto& [name, value] : headers_) d.setObject(value, name);
  return d;
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
  for (const auto& [name, value] : headers_)
    if (headerNameEquals(name, field)) return value;
  return std::nullopt;
}

// lowerName keeps the length, so the position found in the lowered copy indexes the original and
// keeps the name's case. Any directory part before the last '/' or '\' is dropped. Example:
// `attachment; filename="../x/b.txt"` yields "b.txt". An empty name falls back to the URL rule.
std::string HTTPURLResponse::suggestedFilename() const {
  if (auto disposition = valueForHTTPHeaderField("Content-Disposition")) {
    std::string d = *disposition;
    std::string lowered = lowerName(d);
    std::size_t pos = lowered.find("filename=");
    if (pos != std::string::npos) {
      std::string rest = d.substr(pos + 9);
      std::size_t semi = rest.find(';');
      std::string name = unquote(trimValue(rest.substr(0, semi)));
      std::size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      if (!name.empty()) return name;
    }
  }
  return URLResponse::suggestedFilename();
}

std::string HTTPURLResponse::localizedStringForStatusCode(long code) {
  switch (code) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "needs proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
  }
  // Codes that have no phrase of their own are named by their hundred. Example: 299 gives
  // "success".
  if (code >= 100 && code < 200) return "informational";
  if (code >= 200 && code < 300) return "success";
  if (code >= 300 && code < 400) return "redirected";
  if (code >= 400 && code < 500) return "client error";
  if (code >= 500 && code < 600) return "server error";
  return "server error";
}

// The headers print through the dictionary built by allHeaderFields, not the ordered field list.
std::string HTTPURLResponse::description() const {
  return format("<%@: %p> { URL: %@ } { Status Code: %ld, Headers %@ }", className(), static_cast<const void*>(this),
                url_ ? url_->absoluteString() : std::string("(null)"), status_, Value(allHeaderFields()));
}

}  // namespace ns
