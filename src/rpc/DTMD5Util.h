// MD5 digests as 32 lower-case hexadecimal digits, for the gateway's ETags and cache keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

class DTMD5Util {
 public:
  // nullopt for empty input.
  static std::optional<std::string> MD5StringFromString(std::string_view text);
  static std::optional<std::string> MD5StringFromData(const ns::Bytes& data);
};
