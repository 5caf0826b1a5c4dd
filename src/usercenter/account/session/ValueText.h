// NSString(URLEncode)'s reading of a server answer's or the session's value as text, the way the
// SDK's screens show and send it.
#pragma once

#include <string>

#include "platform/core/Value.h"

namespace ValueText {

// Texts as they are, numbers by their description, "" for anything else.
std::string textOfValue(const ns::Value& value);

}  // namespace ValueText
