// The one reading of a page's command and of every part an outline takes from it: JSON in UTF-8
// only, which is all the page's script writes (its strings reach the host as UTF-8). A text that
// opens as UTF-16 or UTF-32 is no command, whether it is read whole or outlined.
#pragma once

#include <string_view>

#include "platform/core/Error.h"
#include "platform/foundation/JSONSerialization.h"

ns::Value readJsCommandJSON(std::string_view text, ns::NSJSONReadingOptions options = 0, ns::ErrorRef* error = nullptr);
