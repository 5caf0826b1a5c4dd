// The bounds every cookie jar of the process keeps, as browsers keep them, so that no server or
// page can grow a jar, a request's Cookie line or the work of either without end.
#pragma once

#include <cstddef>

namespace ns {

// A cookie's name and value together; a longer cookie is refused.
inline constexpr std::size_t kCookieMaxBytes = 4096;
// A Path or Domain attribute; a longer one is ignored (the cookie keeps its default).
inline constexpr std::size_t kCookieMaxAttributeBytes = 1024;
// Cookies kept for one site (a registrable domain such as "example.co.uk", or an IP address).
inline constexpr std::size_t kCookiesPerSite = 180;
// Cookies kept in one jar.
inline constexpr std::size_t kCookiesPerJar = 3000;
// Set-Cookie lines read from one answer: one answer can fill its own site's share, and every line
// beyond it could only push out a cookie the same answer set.
inline constexpr std::size_t kSetCookieLinesPerAnswer = kCookiesPerSite;
// The value of a request's Cookie line. With "Cookie: " and the line end it stays within the
// 8 KB that common servers take for one header line, so cookies never make a request fail.
inline constexpr std::size_t kCookieLineMaxBytes = 8000;

}  // namespace ns
