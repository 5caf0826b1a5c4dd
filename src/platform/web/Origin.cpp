/*
 * Works out a URL's origin as text and, from that text, answers where a page may fetch and whether
 * it may read an answer. It also implements the preflight side of cross-origin requests: it picks
 * out the headers a page may not send unasked, and judges the server's answer to the OPTIONS
 * request. The functions keep no state. Header names are compared lower-cased, and values are
 * trimmed of spaces and tabs.
 */
#include "platform/web/Origin.h"

#include <algorithm>
#include <sstream>

namespace web {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
bool isNetwork(const std::string& scheme) { return scheme == "http" || scheme == "https"; }
// Text that is all blanks gives "", because find_first_not_of then answers npos.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
// Expects `name` already lower-cased. The first header of that name wins, and a missing one gives
// "".
std::string headerValue(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
  for (auto& [n, v] : headers)
    if (lower(n) == name) return v;
  return {};
}
// Blank items are dropped: "GET, ,PUT" gives {"GET", "PUT"}.
std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (auto t = trim(item); !t.empty()) items.push_back(t);
  return items;
}
// A value over 128 bytes needs the server's leave even for accept. A content-type is judged by its
// type alone: "Text/Plain; charset=utf-8" trims and lowers to "text/plain", which passes.
bool isSafelistedHeader(const std::string& name, const std::string& value) {
  if (value.size() > 128) return false;
  if (name == "accept" || name == "accept-language" || name == "content-language") return true;
  if (name != "content-type") return false;
  std::string type = lower(trim(value.substr(0, value.find(';'))));
  return type == "application/x-www-form-urlencoded" || type == "multipart/form-data" || type == "text/plain";
}
}  // namespace

std::string originOf(const ns::URL& url) {
  std::string scheme = lower(url.scheme().value_or(""));
  if (scheme == "file") return "file://";
  if (!isNetwork(scheme)) return "null";
  std::string origin = scheme + "://" + lower(url.host().value_or(""));
  if (auto port = url.port(); port && *port != (scheme == "https" ? 443 : 80)) origin += ":" + std::to_string(*port);
  return origin;
}

bool mayFetch(const ns::URL* page, const ns::URL& target) {
  std::string scheme = lower(target.scheme().value_or(""));
  // Any http or https target passes here. A file target passes only for a page that is a file
  // itself, and every other scheme is refused.
  if (isNetwork(scheme)) return true;
  return scheme == "file" && page && lower(page->scheme().value_or("")) == "file";
}

bool mayRead(const std::string& pageOrigin, const ns::URL& answerURL,
             const std::vector<std::pair<std::string, std::string>>& headers) {
  // A "null" origin never matches another "null" one. Beyond that, only the first
  // access-control-allow-origin header is read.
  if (originOf(answerURL) == pageOrigin && pageOrigin != "null") return true;
  for (auto& [name, value] : headers)
    if (lower(name) == "access-control-allow-origin") {
      std::string allowed = trim(value);
      return allowed == "*" || allowed == pageOrigin;
    }
  return false;
}

bool isSimpleMethod(const std::string& method) { return method == "GET" || method == "HEAD" || method == "POST"; }

std::vector<std::string> unsafeHeaderNames(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::string> names;
  for (auto& [name, value] : headers)
    if (std::string n = lower(name); !isSafelistedHeader(n, value)) names.push_back(n);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool preflightAllows(const std::string& pageOrigin, const std::string& method, const std::vector<std::string>& names,
                     const std::vector<std::pair<std::string, std::string>>& answerHeaders) {
  std::string allowedOrigin = trim(headerValue(answerHeaders, "access-control-allow-origin"));
  if (allowedOrigin != "*" && allowedOrigin != pageOrigin) return false;
  auto methods = commaList(headerValue(answerHeaders, "access-control-allow-methods"));
  // GET, HEAD and POST pass unlisted. Other methods must match a listed one exactly, case
  // included.
  bool methodAllowed = isSimpleMethod(method) || std::any_of(methods.begin(), methods.end(), [&](const std::string& m) {
                         return m == "*" || m == method;
                       });
  if (!methodAllowed) return false;
  auto allowedHeaders = commaList(headerValue(answerHeaders, "access-control-allow-headers"));
  // Lower-cased so they compare with the names unsafeHeaderNames gives.
  for (auto& h : allowedHeaders) h = lower(h);
  bool anyHeader = std::find(allowedHeaders.begin(), allowedHeaders.end(), "*") != allowedHeaders.end();
  // "*" covers every header but the credentials one, which must be named.
  return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
    return (anyHeader && n != "authorization") ||
           std::find(allowedHeaders.begin(), allowedHeaders.end(), n) != allowedHeaders.end();
  });
}

}  // namespace web
