// ns::JSONSerialization converts between JSON text and ns::Value trees. It is written by hand
// because the exact texts matter to servers and pages: compact output by default, a two-space
// pretty form with " : ", the slash written as "\/", dictionary members in insertion order, and
// numbers that keep their kind (true stays a boolean, 7 stays an integer).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace ns {

using NSJSONReadingOptions = unsigned;
// Arrays and dictionaries come out mutable (otherwise they are immutable).
inline constexpr NSJSONReadingOptions NSJSONReadingMutableContainers = 1u << 0;
// Accepted and ignored: strings are values, not containers, here.
inline constexpr NSJSONReadingOptions NSJSONReadingMutableLeaves = 1u << 1;
// A top level that is not an array or a dictionary is accepted ("3", "\"a\"", "null").
inline constexpr NSJSONReadingOptions NSJSONReadingFragmentsAllowed = 1u << 2;
inline constexpr NSJSONReadingOptions NSJSONReadingAllowFragments = NSJSONReadingFragmentsAllowed;
// Ours: the text is read as UTF-8 only (a UTF-8 byte-order mark aside); one that opens as UTF-16
// or UTF-32 is refused, for a reader whose writer writes nothing else.
inline constexpr NSJSONReadingOptions JSONReadingUTF8Only = 1u << 16;

using NSJSONWritingOptions = unsigned;
// Two-space indentation, one member per line, " : " between key and value.
inline constexpr NSJSONWritingOptions NSJSONWritingPrettyPrinted = 1u << 0;
// Dictionary members in key order instead of insertion order.
inline constexpr NSJSONWritingOptions NSJSONWritingSortedKeys = 1u << 1;
// A top level that is not an array or a dictionary may be written.
inline constexpr NSJSONWritingOptions NSJSONWritingFragmentsAllowed = 1u << 2;
// "/" is written as is instead of "\/".
inline constexpr NSJSONWritingOptions NSJSONWritingWithoutEscapingSlashes = 1u << 3;

// Earlier spellings without the prefix, kept for callers written against them.
inline constexpr NSJSONReadingOptions JSONReadingMutableContainers = NSJSONReadingMutableContainers;
inline constexpr NSJSONReadingOptions JSONReadingMutableLeaves = NSJSONReadingMutableLeaves;
inline constexpr NSJSONReadingOptions JSONReadingFragmentsAllowed = NSJSONReadingFragmentsAllowed;
inline constexpr NSJSONReadingOptions JSONReadingAllowFragments = NSJSONReadingFragmentsAllowed;
inline constexpr NSJSONWritingOptions JSONWritingPrettyPrinted = NSJSONWritingPrettyPrinted;
inline constexpr NSJSONWritingOptions JSONWritingSortedKeys = NSJSONWritingSortedKeys;
inline constexpr NSJSONWritingOptions JSONWritingFragmentsAllowed = NSJSONWritingFragmentsAllowed;
inline constexpr NSJSONWritingOptions JSONWritingWithoutEscapingSlashes = NSJSONWritingWithoutEscapingSlashes;

// Every reading or writing failure is reported in this domain with this code, the reason in
// the user info under NSDebugDescription.
inline constexpr long NSJSONErrorCode = 3840;

class JSONSerialization {
 public:
  // Parses UTF-8 (a byte-order mark is skipped; UTF-16 and UTF-32 text is recognised by its
  // zero bytes, unless JSONReadingUTF8Only refuses it). Returns nil and sets *error on malformed
  // input of any kind.
  static Value JSONObjectWithData(const Bytes& data, NSJSONReadingOptions options = 0, ErrorRef* error = nullptr);
  static Value JSONObjectWithData(std::string_view text, NSJSONReadingOptions options = 0, ErrorRef* error = nullptr);

  // The UTF-8 JSON text of a value; empty, with *error set, when the value cannot be written
  // (nil, NaN or infinity, data, dates, objects, non-string keys, a fragment at the top level
  // without NSJSONWritingFragmentsAllowed).
  static Bytes dataWithJSONObject(const Value& object, NSJSONWritingOptions options = 0, ErrorRef* error = nullptr);

  // Whether dataWithJSONObject would accept the value with the default options: an array or a
  // dictionary whose leaves are strings, finite numbers, booleans and nulls, keys all strings.
  static bool isValidJSONObject(const Value& object);
};

// The JSON text of a value as a string (the same rules as dataWithJSONObject; empty on failure).
std::string jsonString(const Value& object, NSJSONWritingOptions options = 0, ErrorRef* error = nullptr);

}  // namespace ns
