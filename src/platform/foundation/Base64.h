// Base64 text of bytes (RFC 4648, the standard alphabet, padded) and back: one codec for the
// property-list reader and writer, data: addresses and Basic authorization.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace ns {

std::string base64Encoded(std::string_view bytes);
inline std::string base64Encoded(const Bytes& bytes) {
  return base64Encoded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct Base64Reading {
  // ASCII blanks (space, tab, line feed, vertical tab, form feed, carriage return) between the
  // characters are skipped.
  bool skipBlanks = true;
  // The text must be whole four-character groups, the last padded with "=" as needed; otherwise
  // a missing padding is accepted and bits short of a byte at the end are dropped.
  bool requirePadding = false;
};

// The bytes the text stands for, or nothing when it holds a character outside the alphabet or
// one of the alphabet after the padding.
std::optional<Bytes> base64Decoded(std::string_view text, Base64Reading reading = {});

}  // namespace ns
