// The risk-control SDK's JSON conversions: nothing that is not a valid JSON object is written,
// and text that does not parse gives nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

// What the SDK keeps as JSON is one small object: the storage model and the settings have four
// fields, the app list two, the older storage a few more. Text that could make more values (keys
// included) was not written by the SDK and is not parsed.
inline constexpr std::size_t kStoredJSONValues = 64;

class ASSJsonWrapper {
 public:
  static std::optional<ns::Bytes> convertToJsonDataWithDictionary(const ns::Value& object);
  static std::optional<std::string> convertToJsonStringWithDictionary(const ns::Value& object);
  // Nil for text that could make more than kStoredJSONValues values, or does not parse.
  static ns::Value convertoDictionaryWithJsonData(const std::optional<ns::Bytes>& data);
  // The text up to its first zero byte, parsed.
  static ns::Value convertoDictionaryWithJsonString(const std::optional<std::string>& text);
};

}  // namespace risk
