// The risk-control SDK's base64 codec for its stored and transmitted values, with the
// consistency checks that raise when a destination is smaller than computed.
#pragma once

#include "risk/Base64Codec.h"

namespace risk {

class ASSSecurityBase64Codec : public Base64Codec<true> {};

}  // namespace risk
