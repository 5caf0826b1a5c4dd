/*
 * Hashes text or bytes with MD5 and writes the digest in hex. Empty input yields no digest at all.
 */
#include "rpc/DTMD5Util.h"

#include "platform/security/Digest.h"
#include "platform/security/Hex.h"

std::optional<std::string> DTMD5Util::MD5StringFromString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return cc::hexString(cc::md5(text));
}

std::optional<std::string> DTMD5Util::MD5StringFromData(const ns::Bytes& data) {
  if (data.empty()) return std::nullopt;
  return cc::hexString(cc::md5(data));
}
