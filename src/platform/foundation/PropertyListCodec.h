// Internal to the property-list serialization: the two codecs and what they share. Each reader
// returns nil with *error set on malformed input; each writer expects a value that passed
// validatePropertyList.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/PropertyList.h"

namespace ns::plist {

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Nesting beyond this is refused both ways, which also stops self-containing containers.
inline constexpr int kMaxDepth = 512;

ErrorRef corruptError(const std::string& reason);
// A value the format cannot hold (NSPropertyListWriteStreamError).
ErrorRef invalidError(NSPropertyListFormat format, const std::string& what);

// Whether the value can be written in the format and read back within the budget, placed `depth`
// containers deep; *error says what cannot, *spent (when given) what it costs as the readers count.
bool validatePropertyList(const Value& v, NSPropertyListFormat format, const PropertyListBudget& budget,
                          ErrorRef* error, int depth = 0, PropertyListMeter::Cost* spent = nullptr);

// {"CF$UID": n}: the dictionary form of a keyed-archive reference.
bool isUIDDictionary(const Dictionary& d, std::uint64_t* uid);
Value makeUIDDictionary(std::uint64_t uid, bool mutableContainer);

Value readXML(std::string_view text, bool mutableContainers, const PropertyListBudget& budget, ErrorRef* error);
std::string writeXML(const Value& v);

bool isBinary(std::string_view data);
Value readBinary(std::string_view data, bool mutableContainers, const PropertyListBudget& budget, ErrorRef* error);
Bytes writeBinary(const Value& v);
// The longest writeBinary can make of a value that validation counted at `cost`.
std::size_t binaryLengthBound(const PropertyListMeter::Cost& cost);

// Calendar arithmetic for the XML date text ("2001-01-01T00:00:00Z"), proleptic Gregorian, UTC.
std::string dateText(double secondsSince1970);
bool parseDateText(std::string_view text, double* secondsSince1970);

}  // namespace ns::plist
