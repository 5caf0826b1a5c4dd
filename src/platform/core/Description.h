// Text descriptions of values, as "%@" and the log show them. Arrays and dictionaries go
// through a process-wide describer that a library may replace (the user-center SDK does, so
// that logs show non-ASCII text unescaped).
#pragma once

#include <functional>
#include <string>

namespace ns {

class Value;

std::string description(const Value& v);

// Describes an array or dictionary at an indent level (0 at the top, 4 spaces per level).
using CollectionDescriber = std::function<std::string(const Value& collection, int level)>;

// The built-in describer: "(\n    1,\n    2\n)" and "{\n    key = value;\n}"; strings quoted
// when they hold anything but letters, digits and "_$./:", non-ASCII escaped as \Uxxxx.
std::string defaultCollectionDescription(const Value& collection, int level);
// How the built-in describer writes one element (a quoted, escaped string; a nested collection
// at level + 1; a plain description otherwise).
std::string defaultElementDescription(const Value& element, int level);

// Replaces the describer for the whole process; an empty function restores the built-in one.
void setCollectionDescriber(CollectionDescriber describer);
std::string describeCollection(const Value& collection, int level);

// "<0a0b0c0d 0e0f>": bytes in hex, grouped by four.
std::string describeBytes(const void* bytes, std::size_t length);
// "2001-01-01 00:00:00 +0000"
std::string describeDate(double secondsSince1970);

}  // namespace ns
