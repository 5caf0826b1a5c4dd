/*
 * Builds policy values whose three fields are set once by the constructor and never changed
 * afterwards, so one PolicyRef can be shared by several trusts. The Sec* functions forward to the
 * static factories.
 */
#include "platform/security/Policy.h"

#include "platform/core/Format.h"

namespace sec {

Policy::Policy(Kind kind, bool server, std::optional<std::string> hostName)
    : kind_(kind), server_(server), hostName_(std::move(hostName)) {}

PolicyRef Policy::createSSL(bool server, std::optional<std::string> hostName) {
  return std::make_shared<Policy>(Kind::SSL, server, std::move(hostName));
}

// A basic policy stores server false and no host so the getters and description still have defined
// values; verification ignores both for this kind.
PolicyRef Policy::createBasicX509() { return std::make_shared<Policy>(Kind::BasicX509, false, std::nullopt); }

std::string Policy::description() const {
  if (kind_ == Kind::BasicX509) return "<SecPolicy basic X.509>";
  // For example an SSL server policy for "example.com" reads "<SecPolicy SSL server host:
  // example.com>".
  return ns::format("<SecPolicy SSL %@ host: %@>", server_ ? "server" : "client",
                    hostName_ ? *hostName_ : std::string("(none)"));
}

SecPolicyRef SecPolicyCreateSSL(bool server, std::optional<std::string> hostName) {
  return Policy::createSSL(server, std::move(hostName));
}

SecPolicyRef SecPolicyCreateBasicX509() { return Policy::createBasicX509(); }

}  // namespace sec
