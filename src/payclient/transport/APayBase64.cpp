/*
 * Decodes base64 text through the platform codec, requiring padding.
 */
#include "payclient/transport/APayBase64.h"

#include "platform/foundation/Base64.h"

std::optional<ns::Bytes> apBase64Decode(std::string_view text) {
  return ns::base64Decoded(text, {.requirePadding = true});
}
