/*
 * Builds public-key objects from DER SubjectPublicKeyInfo bytes. The bytes are parsed with
 * OpenSSL, and the key's exported form, algorithm name and bit size are read from the parsed key
 * and stored alongside the original DER. After construction a Key holds only these byte and text
 * copies and no library object. Equality and hashing use the DER SubjectPublicKeyInfo alone.
 */
#include "platform/security/Key.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <string_view>

#include "platform/core/Format.h"
#include "platform/security/OpenSSLSupport.h"

namespace sec {

Key::Key(ns::Bytes spki, ns::Bytes external, std::string algorithm, int bits)
    : spki_(std::move(spki)), external_(std::move(external)), algorithm_(std::move(algorithm)), bits_(bits) {}

KeyRef Key::createWithSubjectPublicKeyInfo(const ns::Bytes& der) {
  if (der.empty()) return nullptr;
  const unsigned char* p = der.data();
  detail::Owned<EVP_PKEY> pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  // d2i_PUBKEY moves p past what it parsed, so p must land exactly at the end of der; trailing
  // bytes reject the input.
  if (!pkey || p != der.data() + der.size()) return nullptr;

  ns::Bytes external;
  unsigned char* out = nullptr;
  // With out null, i2d_PublicKey allocates the buffer itself, which is freed once copied.
  int n = i2d_PublicKey(pkey.get(), &out);
  if (n > 0) external.assign(out, out + n);
  OPENSSL_free(out);

  std::string algorithm;
  switch (EVP_PKEY_get_base_id(pkey.get())) {
    case EVP_PKEY_RSA: algorithm = "RSA"; break;
    case EVP_PKEY_EC: algorithm = "EC"; break;
    case EVP_PKEY_ED25519: algorithm = "ED25519"; break;
    case EVP_PKEY_ED448: algorithm = "ED448"; break;
    default: break;
  }
  // Where that encoding gave nothing, the raw public key is asked for: the first call gets the
  // length, the second fills the buffer.
  if (external.empty()) {
    // Keys without a separate raw encoding export their raw public bytes.
    std::size_t len = 0;
    if (EVP_PKEY_get_raw_public_key(pkey.get(), nullptr, &len) == 1) {
      external.resize(len);
      if (EVP_PKEY_get_raw_public_key(pkey.get(), external.data(), &len) != 1) external.clear();
    }
  }
  return std::make_shared<Key>(der, std::move(external), std::move(algorithm), EVP_PKEY_get_bits(pkey.get()));
}

std::string Key::description() const {
  return ns::format("<SecKey algorithm: %@, bits: %d>", algorithm_.empty() ? std::string("unknown") : algorithm_, bits_);
}

bool Key::isEqual(const objc::Object& other) const {
  auto* k = dynamic_cast<const Key*>(&other);
  return k && k->spki_ == spki_;
}

// Hashes the same SPKI bytes that isEqual compares, so equal keys hash equally.
std::size_t Key::hash() const {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(spki_.data()), spki_.size()));
}

// A null key gives empty bytes.
ns::Bytes SecKeyCopyExternalRepresentation(const SecKeyRef& key) { return key ? key->externalRepresentation() : ns::Bytes(); }

}  // namespace sec
