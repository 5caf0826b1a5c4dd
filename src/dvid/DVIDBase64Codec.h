// The identifier library's own base64 codec: the standard alphabet with required padding and
// the web-safe alphabet with optional padding, whitespace skipped anywhere on input, a zero byte
// ending the input, and leftover bits of a final partial group refused. The library checks
// identifier texts with it. Every failure is nullopt (0 from the byte-level routines); a
// destination smaller than computed is a programming error (NSInternalInconsistencyException).
// The routines are the platform's (platform/foundation/Base64Routines.h).
#pragma once

#include "platform/foundation/Base64Routines.h"

namespace dvid {

class DVIDBase64Codec : public ns::Base64Routines<ns::Base64NoRoom::Raise> {};

}  // namespace dvid
