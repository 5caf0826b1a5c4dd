// Packs and unpacks the raw identifier for storage: AES over the device-model hash followed by
// the 18 raw bytes, so a stored value is bound to the model it was made on. The key text is
// derived once per helper from the configured key material (DVIDSettings).
#pragma once

#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace dvid {

class DVIDHelper : public objc::Object {
 public:
  // init: mAESKey = the line-breaking base64 text of the key material's UTF-8 bytes.
  DVIDHelper();
  explicit DVIDHelper(const std::string& keyMaterial);

  // 32 bytes of AES over (hash of the model text, big-endian) + raw; nullopt when encryption fails.
  std::optional<ns::Bytes> pack(const ns::Bytes& raw) const;
  // The raw bytes, or nullopt when the data does not decrypt to 22 bytes or names another model
  // (a zero model hash is accepted on every model).
  std::optional<ns::Bytes> dePack(const ns::Bytes& packed) const;

  const std::string& mAESKey() const { return aesKey_; }

  std::string className() const override { return "DVIDHelper"; }

 private:
  std::string aesKey_;
};

}  // namespace dvid
