// Identifiers and randomness from the kernel's secure source.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Value.h"

namespace ns {

// A random (version 4) UUID as upper-case text "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUUIDString();
Bytes secureRandomBytes(std::size_t count);
void secureRandomFill(void* buffer, std::size_t count);
std::uint32_t random32();
// Uniform in [0, upperBound) without modulo bias; 0 when upperBound is 0 or 1.
std::uint32_t randomUniform(std::uint32_t upperBound);

}  // namespace ns
