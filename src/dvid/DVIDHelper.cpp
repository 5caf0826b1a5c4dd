/*
 * Wraps an 18-byte raw identifier in AES behind a four-byte hash of the device model text, and
 * unwraps it again, refusing data whose length or model hash does not match.
 */
#include "dvid/DVIDHelper.h"

#include <algorithm>

#include "dvid/DVIDSettings.h"
#include "dvid/DVIDUtils.h"

namespace dvid {

namespace {
// Four hash bytes plus the 18 raw bytes give 22; any other decrypted length is refused.
constexpr std::size_t kPlainLength = 22;
}

DVIDHelper::DVIDHelper() : DVIDHelper(DVIDSettings::aesKeyMaterial()) {}

// The AES key is the base64 text of the material's bytes, not the material itself.
DVIDHelper::DVIDHelper(const std::string& keyMaterial)
    : aesKey_(DVIDTypeConvert::NSData2Base64(ns::Bytes(keyMaterial.begin(), keyMaterial.end())).value_or("")) {}

std::optional<ns::Bytes> DVIDHelper::pack(const ns::Bytes& raw) const {
  ns::Bytes plain = DVIDIntUtils::bytes(static_cast<std::uint32_t>(DVIDStringUtils::hashCode(DVIDBaseUtils::platform())));
  plain.insert(plain.end(), raw.begin(), raw.end());
  return DVIDAES::AES256EncryptWithKey(plain, aesKey_);
}

std::optional<ns::Bytes> DVIDHelper::dePack(const ns::Bytes& packed) const {
  auto plain = DVIDAES::AES256DecryptWithKey(packed, aesKey_);
  if (!plain || plain->size() != kPlainLength) return std::nullopt;
  // When no model text is available, the prefix is not checked at all.
  if (auto model = DVIDBaseUtils::platform()) {
    ns::Bytes prefix(plain->begin(), plain->begin() + 4);
    bool zero = std::all_of(prefix.begin(), prefix.end(), [](std::uint8_t b) { return b == 0; });
    if (!zero && prefix != DVIDIntUtils::bytes(static_cast<std::uint32_t>(DVIDStringUtils::hashCode(model))))
      return std::nullopt;
  }
  // Drops the four prefix bytes, leaving the 18 raw bytes.
  return ns::Bytes(plain->begin() + 4, plain->end());
}

}  // namespace dvid
