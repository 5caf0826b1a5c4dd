/*
 * Bounds a JSON text's value count in one pass that only tracks whether it is inside a string, and
 * parses the text only when that bound fits a reply's budget.
 */
#include "platform/foundation/JSONValueBound.h"

namespace ns {

std::size_t jsonValueBound(std::string_view text) {
  std::size_t count = 1;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ',' || c == ':' || c == '[' || c == '{') {
      ++count;
    }
  }
  return count;
}

Value boundedJSONObject(std::string_view text, NSJSONReadingOptions options) {
  if (jsonValueBound(text) > kRecordAnswerJSONValues) return Value();
  return JSONSerialization::JSONObjectWithData(text, options);
}

}  // namespace ns
