#include "platform/web/Origin.h"

#include <algorithm>


namespace web {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
bool isNetwork(const std::string& scheme) { return scheme == "http" || scheme == "https"; }
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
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
  if (isNetwork(scheme)) return true;
  return scheme == "file" && page && lower(page->scheme().value_or("")) == "file";
}

bool mayRead(const std::string& pageOrigin, const ns::URL& answerURL,
             const std::vector<std::pair<std::string, std::string>>& headers) {
  if (originOf(answerURL) == pageOrigin && pageOrigin != "null") return true;
  for (auto& [name, value] : headers)
    if (lower(name) == "access-control-allow-origin") {
      std::string allowed = trim(value);
      return allowed == "*" || allowed == pageOrigin;
    }
  return false;
}

}  // namespace web
