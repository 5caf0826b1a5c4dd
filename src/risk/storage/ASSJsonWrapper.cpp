/*
 * Converts between JSON bytes or text and platform values, turning every serializer or parser
 * error into nullopt or a nil value.
 */
#include "risk/storage/ASSJsonWrapper.h"

#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"

#include <string_view>

namespace risk {

std::optional<ns::Bytes> ASSJsonWrapper::convertToJsonDataWithDictionary(const ns::Value& object) {
  // An object that cannot become JSON returns nullopt here, before the serializer is called.
  if (!ns::JSONSerialization::isValidJSONObject(object)) return std::nullopt;
  ns::ErrorRef error;
  ns::Bytes data = ns::JSONSerialization::dataWithJSONObject(object, 0, &error);
  if (error) return std::nullopt;
  return data;
}

std::optional<std::string> ASSJsonWrapper::convertToJsonStringWithDictionary(const ns::Value& object) {
  auto data = convertToJsonDataWithDictionary(object);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

ns::Value ASSJsonWrapper::convertoDictionaryWithJsonData(const std::optional<ns::Bytes>& data) {
  if (!data) return ns::Value();
  // The value count is bounded on the raw text, so oversized input is refused before any parse.
  if (ns::jsonValueBound(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())) >
      kStoredJSONValues)
    return ns::Value();
  ns::ErrorRef error;
  ns::Value parsed = ns::JSONSerialization::JSONObjectWithData(*data, 0, &error);
  return error ? ns::Value() : parsed;
}

ns::Value ASSJsonWrapper::convertoDictionaryWithJsonString(const std::optional<std::string>& text) {
  if (!text) return ns::Value();
  // Building from c_str stops at the first zero byte, so the text "{}\0x" is parsed as "{}".
  std::string upToZero(text->c_str());
  return convertoDictionaryWithJsonData(ns::Bytes(upToZero.begin(), upToZero.end()));
}

}  // namespace risk
