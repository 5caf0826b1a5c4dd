// The risk-control SDK's base64 codec: standard alphabet with required padding, web-safe
// alphabet with optional padding, whitespace skipped anywhere on input, a zero byte ending the
// input, leftover bits of a final partial group refused; failures are nullopt (0 from the
// byte-level routines). The SDK carries it as two classes (ASSSecurityBase64Codec and
// APSecXCryptoBase64Codec) that differ only in their consistency checks: the checked one raises
// NSInternalInconsistencyException when a destination is smaller than computed; the other
// fails (0 / nullopt) instead and never writes past the destination. The routines are the
// platform's (platform/foundation/Base64Routines.h).
#pragma once

#include "platform/foundation/Base64Routines.h"

namespace risk {

template <bool kChecked>
class Base64Codec : public ns::Base64Routines<kChecked ? ns::Base64NoRoom::Raise : ns::Base64NoRoom::Fail> {};

}  // namespace risk
