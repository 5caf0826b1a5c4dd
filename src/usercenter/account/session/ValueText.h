// NSString(URLEncode)'s reading of a server answer's or the session's value as text, the way the
// SDK's screens show and send it.
#pragma once

#include <string>

#include "platform/core/Value.h"

namespace ValueText {

// The answer's text field as ns::answerText reads it (a number as the text it was written as),
// "" for anything else: what the screens show and send.
std::string textOfValue(const ns::Value& value);

}  // namespace ValueText
