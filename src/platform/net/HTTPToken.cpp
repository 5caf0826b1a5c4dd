#include "platform/net/HTTPToken.h"

#include <algorithm>
#include <cctype>

namespace ns {

bool isHTTPToken(const std::string& s) {
  static const std::string kPunctuation = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || kPunctuation.find(static_cast<char>(c)) != std::string::npos;
  });
}

}  // namespace ns
