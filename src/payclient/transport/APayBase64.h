// Standard base64 for the payment client's texts from the network (cashier options, bridge exit
// results), over the platform's codec: padding required, blanks skipped.
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/Value.h"

// The decoded bytes, or nullopt for text that is not base64.
std::optional<ns::Bytes> apBase64Decode(std::string_view text);
