#include "payclient/transport/APayBase64.h"

#include <mbedtls/base64.h>

std::optional<ns::Bytes> apBase64Decode(std::string_view text) {
  const auto* input = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t needed = 0;
  int rc = mbedtls_base64_decode(nullptr, 0, &needed, input, text.size());
  if (rc == MBEDTLS_ERR_BASE64_INVALID_CHARACTER) return std::nullopt;
  ns::Bytes out(needed);
  std::size_t written = 0;
  if (mbedtls_base64_decode(out.data(), out.size(), &written, input, text.size()) != 0) return std::nullopt;
  out.resize(written);
  return out;
}
