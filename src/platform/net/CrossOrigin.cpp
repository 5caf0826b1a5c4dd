/*
 * Decides whether two URLs share an origin and strips from a request what was meant for the first
 * server. isSameOrigin compares scheme, host and port. dropCredentialFields removes every header
 * that isCredentialField recognises. sendsBody tells whether the request would carry body bytes.
 */
#include "platform/net/CrossOrigin.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/net/AsciiCase.h"

namespace ns {

namespace {

// A written port wins. Otherwise http gives 80, https gives 443 and any other scheme gives -1, so
// two portless URLs of such a scheme compare equal.
int portOf(const URL& url, const std::string& scheme) {
  if (auto port = url.port()) return *port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

constexpr std::array<std::string_view, 4> kCredentialFields = {"Cookie", "Cookie2", "Authorization",
                                                               "Proxy-Authorization"};

}  // namespace

bool isSameOrigin(const URL& a, const URL& b) {
  const std::string scheme = lowercase(a.scheme().value_or(""));
  if (scheme != lowercase(b.scheme().value_or(""))) return false;
  if (lowercase(a.host().value_or("")) != lowercase(b.host().value_or(""))) return false;
  return portOf(a, scheme) == portOf(b, scheme);
}

bool isCredentialField(std::string_view name) {
  return std::any_of(kCredentialFields.begin(), kCredentialFields.end(),
                     [&](std::string_view field) { return headerNameEquals(name, field); });
}

void dropCredentialFields(MutableURLRequest& request) {
  // Names are gathered first so that no field is removed while headerFields() is being walked.
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headerFields())
    if (isCredentialField(name)) names.push_back(name);
  for (const auto& name : names) request.setValue(std::nullopt, name);
}

bool sendsBody(const URLRequest& request) {
  const std::string method = request.HTTPMethod();
  if (method == "GET" || method == "HEAD") return false;
  const auto& body = request.HTTPBody();
  // A GET or HEAD never counts, even with a body set. Empty body data does not count, but any body
  // stream does.
  return (body && !body->empty()) || request.HTTPBodyStream() != nullptr;
}

}  // namespace ns
