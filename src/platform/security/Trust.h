// A server's (or client's) certificate chain together with the policies to check it against.
// Evaluation builds a path from the leaf to a trusted anchor and checks validity dates (on the
// platform clock), purpose and host name. Anchors are the system's (OpenSSL's default paths) plus
// the device's extra anchors, or, once set, the trust's own anchor certificates.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/security/Certificate.h"
#include "platform/security/Key.h"
#include "platform/security/Policy.h"
#include "platform/security/SecBase.h"

struct stack_st_X509;       // OpenSSL's STACK_OF(X509)
struct x509_store_ctx_st;   // OpenSSL's X509_STORE_CTX

namespace sec {

using SecTrustResultType = std::uint32_t;
inline constexpr SecTrustResultType kSecTrustResultInvalid = 0;
inline constexpr SecTrustResultType kSecTrustResultProceed = 1;
inline constexpr SecTrustResultType kSecTrustResultDeny = 3;
inline constexpr SecTrustResultType kSecTrustResultUnspecified = 4;
inline constexpr SecTrustResultType kSecTrustResultRecoverableTrustFailure = 5;
inline constexpr SecTrustResultType kSecTrustResultFatalTrustFailure = 6;
inline constexpr SecTrustResultType kSecTrustResultOtherError = 7;

class Trust;
using TrustRef = std::shared_ptr<Trust>;
using SecTrustRef = TrustRef;

class Trust : public objc::Object {
 public:
  // `chain` is leaf first; nullptr when it is empty or holds a null certificate. No policies
  // means the basic X.509 policy.
  static TrustRef create(std::vector<CertificateRef> chain, std::vector<PolicyRef> policies);

  // For the URL engine's TLS verify callback: a trust over the peer's chain (leaf first, as
  // OpenSSL hands it to the callback) with an SSL server policy for `hostName` (an empty name
  // skips the host check). Defined with the OpenSSL glue; include "platform/security/TrustOpenSSL.h".
  static TrustRef fromPeerChain(stack_st_X509* chain, const std::string& hostName);
  // The same from a certificate-verify callback's store context (its target certificate first,
  // then the untrusted certificates the peer sent).
  static TrustRef fromStoreContext(x509_store_ctx_st* context, const std::string& hostName);

  void setPolicies(std::vector<PolicyRef> policies);
  std::vector<PolicyRef> policies() const;
  // From now on only these anchors are trusted (an empty list trusts nothing), unless
  // setAnchorCertificatesOnly(false) adds the system and device anchors back.
  void setAnchorCertificates(std::vector<CertificateRef> anchors);
  void setAnchorCertificatesOnly(bool anchorsOnly);
  // The date the chain must be valid at; by default the platform clock's wall time at each evaluation.
  void setVerifyDate(double secondsSince1970);

  // kSecTrustResultUnspecified when the chain is trusted under every policy; otherwise
  // kSecTrustResultRecoverableTrustFailure (untrusted anchor, dates, host name, purpose) or
  // kSecTrustResultFatalTrustFailure (bad signatures, malformed certificates).
  SecTrustResultType evaluate();
  // Evaluates; on failure sets *error (domain NSOSStatusErrorDomain, code failureStatus()).
  bool evaluateWithError(ns::ErrorRef* error);
  // The last evaluation's result; kSecTrustResultInvalid before any.
  SecTrustResultType result() const;
  // errSecSuccess, errSecCertificateExpired, errSecCertificateNotValidYet, errSecHostNameMismatch
  // or errSecNotTrusted, for the last evaluation.
  OSStatus failureStatus() const;
  // A short text naming the failing certificate and why; empty after a success.
  std::string failureReason() const;

  // The chain: the certificates given before evaluation; after it, the path that was built (leaf
  // to anchor), so an anchor the peer did not send is included.
  std::size_t certificateCount() const;
  CertificateRef certificateAtIndex(std::size_t index) const;
  std::vector<CertificateRef> certificates() const;
  // The leaf's public key.
  KeyRef copyPublicKey() const;

  static bool isTrustedResult(SecTrustResultType r) {
    return r == kSecTrustResultProceed || r == kSecTrustResultUnspecified;
  }

  // Process-wide anchors trusted besides the system's (the device profile's, e.g. a test CA).
  static void setExtraAnchors(std::vector<CertificateRef> anchors);
  static std::vector<CertificateRef> extraAnchors();

  std::string className() const override { return "SecTrust"; }
  std::string description() const override;

  Trust(std::vector<CertificateRef> chain, std::vector<PolicyRef> policies);

 private:
  mutable std::mutex mutex_;
  std::vector<CertificateRef> given_;
  std::vector<CertificateRef> built_;
  std::vector<PolicyRef> policies_;
  std::optional<std::vector<CertificateRef>> anchors_;
  bool anchorsOnly_ = false;
  std::optional<double> verifyDate_;
  SecTrustResultType result_ = kSecTrustResultInvalid;
  OSStatus failureStatus_ = errSecSuccess;
  std::string failureReason_;
};

// The platform's call shapes.
OSStatus SecTrustCreateWithCertificates(std::vector<SecCertificateRef> certificates, std::vector<SecPolicyRef> policies,
                                        SecTrustRef* trust);
OSStatus SecTrustSetPolicies(const SecTrustRef& trust, std::vector<SecPolicyRef> policies);
OSStatus SecTrustSetAnchorCertificates(const SecTrustRef& trust, std::vector<SecCertificateRef> anchors);
OSStatus SecTrustSetAnchorCertificatesOnly(const SecTrustRef& trust, bool anchorsOnly);
OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result);
bool SecTrustEvaluateWithError(const SecTrustRef& trust, ns::ErrorRef* error);
long SecTrustGetCertificateCount(const SecTrustRef& trust);
SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, long index);
SecKeyRef SecTrustCopyPublicKey(const SecTrustRef& trust);

}  // namespace sec
