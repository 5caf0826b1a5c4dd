// The risk-control SDK's JSON conversions: nothing that is not a valid JSON object is written,
// and text that does not parse gives nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

class ASSJsonWrapper {
 public:
  static std::optional<ns::Bytes> convertToJsonDataWithDictionary(const ns::Value& object);
  static std::optional<std::string> convertToJsonStringWithDictionary(const ns::Value& object);
  static ns::Value convertoDictionaryWithJsonData(const std::optional<ns::Bytes>& data);
  // The text up to its first zero byte, parsed.
  static ns::Value convertoDictionaryWithJsonString(const std::optional<std::string>& text);
};

}  // namespace risk
