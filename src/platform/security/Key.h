// A public key taken from a certificate. Two keys are equal when their SubjectPublicKeyInfo
// encodings are, which is what public-key pinning compares.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace sec {

class Key;
using KeyRef = std::shared_ptr<Key>;
using SecKeyRef = KeyRef;

class Key : public objc::Object {
 public:
  // nullptr when the bytes are not one DER SubjectPublicKeyInfo of a key the library knows.
  static KeyRef createWithSubjectPublicKeyInfo(const ns::Bytes& der);

  // The DER SubjectPublicKeyInfo (algorithm identifier and key).
  const ns::Bytes& subjectPublicKeyInfo() const { return spki_; }
  // The key alone as the platform exports it: an RSA key as its PKCS#1 RSAPublicKey DER, an
  // elliptic-curve key as its uncompressed point.
  const ns::Bytes& externalRepresentation() const { return external_; }
  // "RSA", "EC", "ED25519", ... ("" for others).
  const std::string& algorithm() const { return algorithm_; }
  int sizeInBits() const { return bits_; }

  std::string className() const override { return "SecKey"; }
  std::string description() const override;
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

  Key(ns::Bytes spki, ns::Bytes external, std::string algorithm, int bits);

 private:
  ns::Bytes spki_;
  ns::Bytes external_;
  std::string algorithm_;
  int bits_;
};

ns::Bytes SecKeyCopyExternalRepresentation(const SecKeyRef& key);

}  // namespace sec
