// The second copy of the risk-control SDK's base64 codec: the same results, without the
// consistency checks (a too-small destination fails instead of raising).
#pragma once

#include "risk/Base64Codec.h"

namespace risk {

class APSecXCryptoBase64Codec : public Base64Codec<false> {};

}  // namespace risk
