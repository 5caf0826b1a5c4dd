#include "platform/net/HTTPToken.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ns {

namespace {
// Read on any thread up to the process's end: a constant with no destructor.
constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
}  // namespace

bool isHTTPToken(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

}  // namespace ns
