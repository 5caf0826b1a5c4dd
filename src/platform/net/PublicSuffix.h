// Which domains a cookie may name, from the public suffix list (libpsl): a server sets cookies for
// its own site, never for a whole public suffix ("com", "co.uk", "github.io") or around an IP address.
#pragma once

#include <string>

namespace ns {

// The name without one trailing dot: "example.co.uk." names the same host as "example.co.uk"
// (the dot is the DNS root), so every suffix and site decision takes it without that dot.
std::string withoutRootDot(std::string name);
// "127.0.0.1", "::1" (brackets allowed).
bool isIPAddressHost(const std::string& host);
// Whether `domain` (any case; one leading and one trailing dot ignored) is a public suffix; names
// under an unlisted top level ("localhost", "test") count as one.
bool isPublicSuffix(const std::string& domain);
// The site a host or cookie domain belongs to: its registrable domain ("example.co.uk" for
// "a.b.example.co.uk"); an IP address or a public suffix is its own site. Lower case, no leading
// or trailing dot.
std::string cookieSiteOf(const std::string& hostOrDomain);

}  // namespace ns
