// Which domains a cookie may name, from the public suffix list (libpsl): a server sets cookies for
// its own site, never for a whole public suffix ("com", "co.uk", "github.io") or around an IP address.
#pragma once

#include <string>

namespace ns {

// "127.0.0.1", "::1" (brackets allowed).
bool isIPAddressHost(const std::string& host);
// Whether `domain` (lower case, no leading dot) is a public suffix; names under an unlisted top
// level ("localhost", "test") count as one.
bool isPublicSuffix(const std::string& domain);
// The site a host or cookie domain belongs to: its registrable domain ("example.co.uk" for
// "a.b.example.co.uk"); an IP address or a public suffix is its own site. Lower case, no dot.
std::string cookieSiteOf(const std::string& hostOrDomain);

}  // namespace ns
