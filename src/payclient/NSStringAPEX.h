// NSString(APEX): the payment client's text helpers: JSON reading, full percent-encoding, random
// identifiers, order-string parsing, and the splitting the order and result texts need. Random
// texts (client keys, virtual device codes) come from the platform's secure random source over
// "0-9a-z".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

class NSStringAPEX {
 public:
  // `count` characters of "0123456789abcdefghijklmnopqrstuvwxyz"; "" for 0.
  static std::string randomNumWithCount(std::size_t count);

  // A text field of an answer, a command or a page's data, read as every text field from outside
  // is (ns::answerText): a text as it is, a number as the text it was written as; nothing for
  // anything else.
  static std::optional<std::string> textOf(const ns::Value& value);
  // The JSON value (mutable containers) of the text's UTF-8 bytes; nil for nothing or bad JSON.
  static ns::Value objectWithString(const std::optional<std::string>& text);
  // UTF-8 percent-encoding that leaves only ASCII letters, digits, "-", "_", "." and "~".
  static std::string urlStrWithUnencode(std::string_view text);
  // key -> value of "k=v&k2=\"v2\"": quotes removed from values, pieces after a second "="
  // dropped, empty keys or values skipped.
  static ns::Dictionary parseOrder(std::string_view order);

  // Every piece between separators, empty pieces included ("a&&b" -> "a", "", "b").
  static std::vector<std::string> split(std::string_view text, std::string_view separator);
  static bool hasPrefix(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
  }
  static bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
  static std::string replaceAll(std::string text, std::string_view from, std::string_view to);
  static std::string lowercase(std::string text);
  // Percent-decoding as UTF-8; nullopt when the escapes do not form UTF-8.
  static std::optional<std::string> decode(std::string_view text);
};
