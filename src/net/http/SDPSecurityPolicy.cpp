/*
 * Decides whether to trust a server's certificate chain during a TLS handshake. The policy holds a
 * pinning mode, two switches, and the pinned certificates together with the public keys derived
 * from them. Every path that sets certificates (the factories, decoding, copying) goes through
 * setPinnedCertificates, so the keys are rebuilt each time. evaluateServerTrust first puts an SSL
 * policy (with the host) or a basic X.509 policy on the trust and evaluates it against the
 * platform's store, then checks the certificate or key pins.
 */
#include "net/http/SDPSecurityPolicy.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/foundation/FileManager.h"
#include "platform/security/Certificate.h"
#include "platform/security/Policy.h"

namespace {

// A trust counts as valid when the evaluation runs and its result is "unspecified" or "proceed".
bool serverTrustIsValid(const sec::TrustRef& trust) {
  // The result starts as "invalid", so it counts only if the evaluation itself fills it in.
  sec::SecTrustResultType result = sec::kSecTrustResultInvalid;
  if (sec::SecTrustEvaluate(trust, &result) != sec::errSecSuccess) return false;
  return result == sec::kSecTrustResultUnspecified || result == sec::kSecTrustResultProceed;
}

// The leaf key of a one-certificate trust, when the trust can be made and evaluated.
sec::KeyRef publicKeyForCertificate(const sec::CertificateRef& certificate) {
  // A null certificate, which is what unparseable data produces, yields no key.
  if (!certificate) return nullptr;
  sec::SecTrustRef trust;
  // The certificate is evaluated alone under the basic X.509 policy, so extracting its key depends
  // on no host or chain.
  if (sec::SecTrustCreateWithCertificates({certificate}, {sec::SecPolicyCreateBasicX509()}, &trust) != sec::errSecSuccess ||
      !trust)
    return nullptr;
  sec::SecTrustResultType result;
  // Only whether the evaluation ran is checked, not its result, so a key is still read from an
  // untrusted or self-signed certificate.
  if (sec::SecTrustEvaluate(trust, &result) != sec::errSecSuccess) return nullptr;
  return sec::SecTrustCopyPublicKey(trust);
}

}  // namespace

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::defaultPolicy() { return std::make_shared<SDPSecurityPolicy>(); }

// Pins the certificates from defaultPinnedCertificates.
std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode mode) {
  return policyWithPinningMode(mode, defaultPinnedCertificates());
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode mode,
                                                                            std::optional<CertificateSet> pinned) {
  auto policy = std::make_shared<SDPSecurityPolicy>();
  policy->mode_ = mode;
  policy->setPinnedCertificates(std::move(pinned));
  return policy;
}

SDPSecurityPolicy::CertificateSet SDPSecurityPolicy::certificatesInBundle(const std::shared_ptr<ns::Bundle>& bundle) {
  CertificateSet certificates;
  if (!bundle) return certificates;
  // Only ".cer" files in the bundle's top directory are read. Files with identical contents are
  // kept once.
  for (const auto& path : bundle->pathsForResourcesOfType("cer", ".")) {
    auto data = ns::FileManager::defaultManager()->contentsAtPath(path);
    if (data && std::find(certificates.begin(), certificates.end(), *data) == certificates.end())
      certificates.push_back(*data);
  }
  return certificates;
}

const SDPSecurityPolicy::CertificateSet& SDPSecurityPolicy::defaultPinnedCertificates() {
  // Read once per process and never freed, so the returned reference stays valid.
  static const CertificateSet* certificates =
      new CertificateSet(certificatesInBundle(ns::Bundle::bundleForClass("SDPSecurityPolicy")));
  return *certificates;
}

SDPSecurityPolicy::SDPSecurityPolicy() = default;

void SDPSecurityPolicy::setPinnedCertificates(std::optional<CertificateSet> certificates) {
  if (certificates) {
    // Duplicates are dropped while the first occurrence of each keeps its order.
    CertificateSet unique;
    for (auto& c : *certificates)
      if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(std::move(c));
    certificates = std::move(unique);
  }
  pinnedCertificates_ = std::move(certificates);
  // Without certificates there are no keys either. nullopt means "not set", which differs from an
  // empty set.
  if (!pinnedCertificates_) {
    pinnedPublicKeys_.reset();
    return;
  }
  std::vector<sec::KeyRef> keys;
  for (const auto& data : *pinnedCertificates_)
    if (auto key = publicKeyForCertificate(sec::SecCertificateCreateWithData(data))) keys.push_back(key);
  pinnedPublicKeys_ = std::move(keys);
}

bool SDPSecurityPolicy::evaluateServerTrust(const sec::TrustRef& serverTrust, const std::optional<std::string>& domain) {
  // When self-signed chains are allowed and host names are still checked, only a pin can vouch for
  // the server. Without a pinning mode or without pins, the answer is therefore no.
  if (domain && allowInvalidCertificates_ && validatesDomainName_ &&
      (mode_ == SDPSSLPinningModeNone || !pinnedCertificates_ || pinnedCertificates_->empty())) {
    ns::log("In order to validate a domain name for self signed certificates, you MUST use pinning.");
    return false;
  }
  if (!serverTrust) return false;
  // domain may be nullopt, in which case the SSL policy is made without a host.
  sec::SecPolicyRef policy = validatesDomainName_ ? sec::SecPolicyCreateSSL(true, domain) : sec::SecPolicyCreateBasicX509();
  if (sec::SecTrustSetPolicies(serverTrust, {policy}) != sec::errSecSuccess) return false;

  // Without pinning, the platform's verdict decides, unless invalid certificates are allowed.
  if (mode_ == SDPSSLPinningModeNone) return allowInvalidCertificates_ || serverTrustIsValid(serverTrust);
  // A mode outside the three known values is refused.
  if (mode_ != SDPSSLPinningModeCertificate && mode_ != SDPSSLPinningModePublicKey) return false;
  if (!serverTrustIsValid(serverTrust) && !allowInvalidCertificates_) return false;

  if (mode_ == SDPSSLPinningModeCertificate) {
    // The pinned certificates become the trust's only anchors, so a chain ending in a pinned
    // self-signed root evaluates as valid.
    std::vector<sec::SecCertificateRef> anchors;
    for (const auto& data : pinnedCertificates_.value_or(CertificateSet())) {
      // Data that is no certificate cannot anchor anything; it is left out.
      if (auto certificate = sec::SecCertificateCreateWithData(data)) anchors.push_back(certificate);
    }
    if (sec::SecTrustSetAnchorCertificates(serverTrust, anchors) != sec::errSecSuccess) return false;
    if (!serverTrustIsValid(serverTrust)) return false;
    // The server's chain is copied out as DER so it can be compared byte for byte with the pins.
    long count = sec::SecTrustGetCertificateCount(serverTrust);
    std::vector<ns::Bytes> chain;
    for (long i = 0; i < count; ++i)
      if (auto c = sec::SecTrustGetCertificateAtIndex(serverTrust, i)) chain.push_back(sec::SecCertificateCopyData(c));
    const auto& pinned = *pinnedCertificates_;
    // The search runs from the end of the chain, the root side. For a chain [leaf, intermediate,
    // root] with the root pinned, the first comparison already succeeds. Any pinned certificate in
    // the chain is enough.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (std::find(pinned.begin(), pinned.end(), *it) != pinned.end()) return true;
    return false;
  }

  // Public-key pinning: a key of the chain equal to a pinned key.
  std::size_t matches = 0;
  long count = sec::SecTrustGetCertificateCount(serverTrust);
  for (long i = 0; i < count; ++i) {
    sec::KeyRef key = publicKeyForCertificate(sec::SecTrustGetCertificateAtIndex(serverTrust, i));
    if (!key) continue;
    for (const auto& pinned : pinnedPublicKeys_.value_or(std::vector<sec::KeyRef>()))
      if (pinned && key->isEqual(*pinned)) ++matches;
  }
  return matches > 0;
}

void SDPSecurityPolicy::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // The mode is stored as a number object and read back as such in initWithCoder.
  coder.encodeObject(ns::Value(static_cast<unsigned long>(mode_)), "SSLPinningMode");
  coder.encodeBool(allowInvalidCertificates_, "allowInvalidCertificates");
  coder.encodeBool(validatesDomainName_, "validatesDomainName");
  if (pinnedCertificates_) {
    ns::Array certificates;
    for (const auto& c : *pinnedCertificates_) certificates.addObject(ns::Value::data(c));
    coder.encodeObject(certificates, "pinnedCertificates");
  }
}

bool SDPSecurityPolicy::initWithCoder(ns::KeyedUnarchiver& coder) {
  // The mode changes only if a number decodes, so a missing key keeps the default "none".
  ns::Value SSLPinningModeValue = coder.decodeObjectOfClass("NSNumber", "SSLPinningMode");
  if (const ns::Number* n = SSLPinningModeValue.number())
    mode_ = static_cast<SDPSSLPinningMode>(n->unsignedLongLongValue());
  allowInvalidCertificates_ = coder.decodeBoolForKey("allowInvalidCertificates");
  validatesDomainName_ = coder.decodeBoolForKey("validatesDomainName");
  // Elements of the array that are not data are skipped. With no array, pins become nullopt rather
  // than empty.
  ns::Value list = coder.decodeObjectOfClasses({"NSArray", "NSData"}, "pinnedCertificates");
  if (auto a = list.array()) {
    CertificateSet certificates;
    for (const auto& v : a->values())
      if (const ns::Bytes* b = v.bytes()) certificates.push_back(*b);
    setPinnedCertificates(std::move(certificates));
  } else {
    setPinnedCertificates(std::nullopt);
  }
  // Reports failure only through the coder's error state.
  return !coder.error();
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::copyWithZone() const {
  auto copy = std::make_shared<SDPSecurityPolicy>();
  copy->mode_ = mode_;
  copy->allowInvalidCertificates_ = allowInvalidCertificates_;
  copy->validatesDomainName_ = validatesDomainName_;
  // Passing through setPinnedCertificates gives the copy its own keys, derived again from the
  // certificates.
  copy->setPinnedCertificates(pinnedCertificates_);
  return copy;
}

OBJC_REGISTER(SDPSecurityPolicy, NSObject) {}
