// The gateway envelope as an object: seals a request's parameters under a fresh per-request key
// (carried RSA-encrypted under the gateway's public key), opens the gateway's answer under the
// same key, keeps the public key the gateway hands out, and names the envelope's headers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "payclient/transport/APayEnvelope.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

// How the parameters travel: none, plain, or gzip-compressed before sealing.
enum APayZipType : int { APayZipTypeNone = 0, APayZipTypePlain = 1, APayZipTypeGzip = 2 };

class APaySecurity : public objc::Object {
 public:
  OBJC_CLASS(APaySecurity)

  static std::shared_ptr<APaySecurity> sharedSecurity();

  // The sealed part of a request body (from "00128" to the end of the cipher), or nullopt when
  // there are no parameters or the public key cannot seal (unreadable, not 1024 bits). Every
  // call reads and parses the current public key afresh into memory of its own.
  std::optional<ns::Bytes> encryptData(const ns::Bytes& parameters, APayRequestKey key) const;
  // The plain bytes of an answer's cipher, or nullopt when it does not decrypt (wrong key, bad
  // padding, empty).
  std::optional<ns::Bytes> decryptData(const ns::Bytes& cipher, APayRequestKey key) const;

  // The key the gateway sent last (keychain item "public_key"), else the configured one.
  std::string publicKey() const;
  // Keeps a key the gateway sent. nullopt, and a text that is not a usable 1024-bit RSA key,
  // store nothing, so a damaged answer cannot stop every later request from being sealed.
  bool savePublicKey(const std::optional<std::string>& key);

  // Headers of a business request ("Msp-Param", "Operation-Type", "Msp-Gzip" unless the zip type
  // is none, "AppId", "Version") and of a log request ("Msp-Gzip" only).
  static ns::Dictionary requestHeaders(APayZipType zipType);
  static ns::Dictionary logRequestHeaders(APayZipType zipType);
  // The bundle identifier's last dot-separated component, upper-cased; "APAYSDK" when missing.
  static std::string appId();

  APaySecurity() = default;
};
