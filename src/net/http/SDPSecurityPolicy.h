// Whether the HTTP client trusts a server during the TLS handshake: the chain is checked against
// the platform's trust store (with or without the host name), and with pinning it must also hold
// one of the certificates, or one of the public keys, that the application carries. The default
// policy pins nothing, checks the host name and refuses every chain the platform does not trust.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/runtime/Class.h"
#include "platform/security/Key.h"
#include "platform/security/Trust.h"

enum SDPSSLPinningMode : unsigned long {
  SDPSSLPinningModeNone = 0,
  SDPSSLPinningModePublicKey = 1,
  SDPSSLPinningModeCertificate = 2,
};

class SDPSecurityPolicy : public objc::Object, public ns::SecureCoding {
 public:
  OBJC_CLASS(SDPSecurityPolicy)
  using CertificateSet = std::vector<ns::Bytes>;  // DER certificates, each once

  // No pinning, host names checked, untrusted chains refused.
  static std::shared_ptr<SDPSecurityPolicy> defaultPolicy();
  // Pins the application bundle's ".cer" files.
  static std::shared_ptr<SDPSecurityPolicy> policyWithPinningMode(SDPSSLPinningMode mode);
  static std::shared_ptr<SDPSecurityPolicy> policyWithPinningMode(SDPSSLPinningMode mode,
                                                                  std::optional<CertificateSet> pinnedCertificates);
  // The contents of every ".cer" resource at the top of the bundle.
  static CertificateSet certificatesInBundle(const std::shared_ptr<ns::Bundle>& bundle);
  // certificatesInBundle of the bundle holding this class, read once per process.
  static const CertificateSet& defaultPinnedCertificates();
  // "pinnedPublicKeys" follows "pinnedCertificates".
  static std::vector<std::string> keyPathsForValuesAffectingPinnedPublicKeys() { return {"pinnedCertificates"}; }
  static bool supportsSecureCoding() { return true; }

  SDPSecurityPolicy();

  SDPSSLPinningMode SSLPinningMode() const { return mode_; }
  void setSSLPinningMode(SDPSSLPinningMode mode) { mode_ = mode; }
  // Accepting chains the platform does not trust; off unless a caller turns it on.
  bool allowInvalidCertificates() const { return allowInvalidCertificates_; }
  void setAllowInvalidCertificates(bool value) { allowInvalidCertificates_ = value; }
  bool validatesDomainName() const { return validatesDomainName_; }
  void setValidatesDomainName(bool value) { validatesDomainName_ = value; }
  const std::optional<CertificateSet>& pinnedCertificates() const { return pinnedCertificates_; }
  // Stores the certificates (duplicates dropped) and derives the keys drawn from them.
  void setPinnedCertificates(std::optional<CertificateSet> certificates);
  const std::optional<std::vector<sec::KeyRef>>& pinnedPublicKeys() const { return pinnedPublicKeys_; }

  // Whether to trust the server: the chain (and host name, when validated) by the platform's
  // store, then the pins. Any failure of the evaluation itself is a refusal.
  bool evaluateServerTrust(const sec::TrustRef& serverTrust, const std::optional<std::string>& domain);

  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPSecurityPolicy> copyWithZone() const;

 private:
  SDPSSLPinningMode mode_ = SDPSSLPinningModeNone;
  bool allowInvalidCertificates_ = false;
  bool validatesDomainName_ = true;
  std::optional<CertificateSet> pinnedCertificates_;
  std::optional<std::vector<sec::KeyRef>> pinnedPublicKeys_;
};
