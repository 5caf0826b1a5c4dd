/*
 * Reads command JSON with the caller's options, always adding UTF-8-only reading.
 */
#include "app/SJsCommandJSON.h"

ns::Value readJsCommandJSON(std::string_view text, ns::NSJSONReadingOptions options, ns::ErrorRef* error) {
  return ns::JSONSerialization::JSONObjectWithData(text, options | ns::JSONReadingUTF8Only, error);
}
