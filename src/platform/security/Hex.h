// Hexadecimal text of bytes, as digests and keys are written in logs, signatures and file names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace cc {

// Two digits per byte ("%02x", or "%02X" when uppercase), no separators.
std::string hexString(const void* data, std::size_t length, bool uppercase = false);
inline std::string hexString(const ns::Bytes& data, bool uppercase = false) {
  return hexString(data.data(), data.size(), uppercase);
}

// The bytes of an even-length text of hex digits (either case); nullopt for anything else.
std::optional<ns::Bytes> bytesFromHex(std::string_view text);

}  // namespace cc
