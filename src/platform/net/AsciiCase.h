// Header names, schemes and host names compare without regard to ASCII case.
#pragma once

#include <cctype>
#include <string>

namespace ns {

inline std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace ns
