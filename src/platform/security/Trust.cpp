/*
 * Evaluates certificate chains with OpenSSL's X509_verify_cert. evaluate() picks a store (the
 * process-wide store kept in the anchor registry, or a fresh per-trust store once anchors were
 * set), runs verify() once per policy until one fails, and records that outcome's result, status,
 * reason and built path in the Trust under its mutex. Each setter resets the result to invalid.
 * The shared store is built lazily and dropped when the extra anchors change; each caller receives
 * its own reference to it.
 */
#include "platform/security/Trust.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cmath>
#include <ctime>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/security/OpenSSLSupport.h"

namespace sec {

namespace {

using detail::Owned;

// The system anchors plus the device's extra anchors, built once and rebuilt when the extra
// anchors change. Verification only reads a store, so one store serves every evaluation.
struct AnchorRegistry {
  // Guards both extras and store; sharedStore, setExtraAnchors and extraAnchors all take it.
  std::mutex mutex;
  std::vector<CertificateRef> extras;
  // Null until the first sharedStore call and after each setExtraAnchors; when set, the registry
  // owns one reference.
  X509_STORE* store = nullptr;
};

AnchorRegistry& registry() {
  static auto* r = new AnchorRegistry();  // kept for the life of the process
  return *r;
}

void addSystemAnchors(X509_STORE* store) {
  // Missing default files are not an error: the extra anchors may be all a device has.
  X509_STORE_set_default_paths(store);
  // Clears the thread's OpenSSL error queue so failures from loading default paths cannot surface
  // in a later ERR call.
  ERR_clear_error();
}

Owned<X509_STORE> sharedStore() {
  AnchorRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Built on the first evaluation after start or after setExtraAnchors discarded the previous
  // store.
  if (!r.store) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    addSystemAnchors(store);
    for (const auto& c : r.extras) X509_STORE_add_cert(store, c->x509());
    ERR_clear_error();  // an extra anchor that is already a system anchor
    r.store = store;
  }
  // The extra reference is what the returned Owned frees, so the registry's own reference survives
  // until setExtraAnchors drops it.
  X509_STORE_up_ref(r.store);
  return Owned<X509_STORE>(r.store);
}

// A new store per evaluation: the trust's anchors first, then, unless anchorsOnly, the system and
// extra anchors; extraAnchors() takes the registry lock, which this function does not hold.
Owned<X509_STORE> customStore(const std::vector<CertificateRef>& anchors, bool anchorsOnly) {
  Owned<X509_STORE> store(X509_STORE_new());
  if (!store) return nullptr;
  for (const auto& c : anchors) X509_STORE_add_cert(store.get(), c->x509());
  if (!anchorsOnly) {
    addSystemAnchors(store.get());
    for (const auto& c : Trust::extraAnchors()) X509_STORE_add_cert(store.get(), c->x509());
  }
  ERR_clear_error();
  return store;
}

// Errors meaning a certificate is broken or revoked rather than merely not trusted; verify maps
// them to a fatal failure and every other error, such as an unknown issuer or an expired date, to
// a recoverable one.
bool isFatal(int error) {
  switch (error) {
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    case X509_V_ERR_CERT_REVOKED:
      return true;
    default:
      return false;
  }
}

// For example X509_V_ERR_IP_ADDRESS_MISMATCH gives errSecHostNameMismatch, while an unknown issuer
// falls to errSecNotTrusted.
OSStatus statusFor(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return errSecCertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return errSecCertificateNotValidYet;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return errSecHostNameMismatch;
    default: return errSecNotTrusted;
  }
}

// "[::1]" -> "::1", "example.com." -> "example.com"; reports whether the name is an IP literal.
std::string normaliseHost(const std::string& host, bool* isIP) {
  std::string h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // Scratch space for inet_pton's parsed address; 16 bytes holds an IPv6 address.
  unsigned char buf[16];
  *isIP = inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
  // Only names lose a trailing dot: "example.com." becomes "example.com".
  if (!*isIP && !h.empty() && h.back() == '.') h.pop_back();
  return h;
}

// Defaults are invalid with errSecSuccess; evaluate copies all four fields into the Trust.
struct Outcome {
  SecTrustResultType result = kSecTrustResultInvalid;
  OSStatus status = errSecSuccess;
  std::string reason;
  std::vector<CertificateRef> chain;
};

// Maps OpenSSL's built path back to the caller's Certificate objects where X509_cmp finds an equal
// one, so identity is kept; a certificate not in `known`, such as a system anchor, is wrapped
// anew. With duplicates in `known` the last equal one wins.
std::vector<CertificateRef> builtChain(X509_STORE_CTX* ctx, const std::vector<CertificateRef>& known) {
  std::vector<CertificateRef> out;
  // get1_chain hands back a new stack holding its own references, which the Owned frees with every
  // element.
  Owned<STACK_OF(X509)> chain(X509_STORE_CTX_get1_chain(ctx));
  // No chain means an empty result, and Trust::certificates() then falls back to the given
  // certificates.
  if (!chain) return out;
  for (int i = 0; i < sk_X509_num(chain.get()); ++i) {
    X509* x = sk_X509_value(chain.get(), i);
    CertificateRef match;
    for (const auto& c : known)
      if (X509_cmp(c->x509(), x) == 0) match = c;
    out.push_back(match ? match : Certificate::createWithX509(x));
  }
  return out;
}

// Runs one verification for one policy: given[0] is the leaf and the rest are untrusted
// intermediates, so `given` must be non-empty, which Trust::create enforces.
Outcome verify(X509_STORE* store, const std::vector<CertificateRef>& given, const std::vector<CertificateRef>& anchors,
               const Policy& policy, double when) {
  Outcome o;
  Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  Owned<STACK_OF(X509)> untrusted(sk_X509_new_null());
  if (!ctx || !untrusted) {
    o.result = kSecTrustResultOtherError;
    o.status = errSecAllocate;
    o.reason = "out of memory";
    return o;
  }
  // Starts at 1 because the leaf is passed to init separately; each push is preceded by up_ref
  // because the stack's deleter frees every element.
  for (std::size_t i = 1; i < given.size(); ++i) {
    X509_up_ref(given[i]->x509());
    sk_X509_push(untrusted.get(), given[i]->x509());
  }
  if (X509_STORE_CTX_init(ctx.get(), store, given[0]->x509(), untrusted.get()) != 1) {
    o.result = kSecTrustResultOtherError;
    o.status = errSecAllocate;
    o.reason = "cannot start verification";
    ERR_clear_error();
    return o;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // An anchor need not be self-signed: a pinned intermediate or leaf ends the path.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  // Fractions are dropped: 1700000000.9 verifies at 1700000000. Setting a time makes OpenSSL check
  // dates against it instead of the real clock.
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(std::floor(when)));
  if (policy.kind() == Policy::Kind::SSL) {
    X509_STORE_CTX_set_purpose(ctx.get(), policy.isServer() ? X509_PURPOSE_SSL_SERVER : X509_PURPOSE_SSL_CLIENT);
    // An empty host string is treated like no host, so only the purpose is checked.
    if (policy.hostName() && !policy.hostName()->empty()) {
      bool isIP = false;
      std::string host = normaliseHost(*policy.hostName(), &isIP);
      // Rejects partial-label wildcards such as "w*.example.com" while "*.example.com" still
      // matches one label.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      int ok = isIP ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                    : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
      // A host that cannot be parsed ends this policy before verification runs, so o.chain stays
      // empty.
      if (ok != 1) {
        o.result = kSecTrustResultRecoverableTrustFailure;
        o.status = errSecHostNameMismatch;
        o.reason = ns::format("“%@” is not a valid host name", *policy.hostName());
        ERR_clear_error();
        return o;
      }
    }
  }
  // 1 is success, 0 a verification failure, a negative value an internal error that becomes
  // OtherError below.
  int rc = X509_verify_cert(ctx.get());
  // Includes the anchors so a custom anchor in the built path comes back as the same object the
  // caller set.
  std::vector<CertificateRef> known = given;
  known.insert(known.end(), anchors.begin(), anchors.end());
  o.chain = builtChain(ctx.get(), known);
  if (rc == 1) {
    // Trusted with no explicit user setting; status stays errSecSuccess and reason empty.
    o.result = kSecTrustResultUnspecified;
    ERR_clear_error();
    return o;
  }
  int error = X509_STORE_CTX_get_error(ctx.get());
  int depth = X509_STORE_CTX_get_error_depth(ctx.get());
  X509* failing = X509_STORE_CTX_get_current_cert(ctx.get());
  // Names the certificate OpenSSL was checking when it failed, falling back to the leaf.
  std::string who = failing ? Certificate::createWithX509(failing)->subjectSummary() : given[0]->subjectSummary();
  o.result = rc < 0 ? kSecTrustResultOtherError
                    : (isFatal(error) ? kSecTrustResultFatalTrustFailure : kSecTrustResultRecoverableTrustFailure);
  o.status = statusFor(error);
  // For an expired leaf this reads the leaf's summary, depth 0, and OpenSSL's text for the expiry
  // error.
  o.reason = ns::format("“%@” (depth %d): %@", who, depth, X509_verify_cert_error_string(error));
  ERR_clear_error();
  return o;
}

}  // namespace

Trust::Trust(std::vector<CertificateRef> chain, std::vector<PolicyRef> policies)
    : given_(std::move(chain)), policies_(std::move(policies)) {}

// Rejects an empty chain or any null certificate, but silently drops null policies.
TrustRef Trust::create(std::vector<CertificateRef> chain, std::vector<PolicyRef> policies) {
  if (chain.empty()) return nullptr;
  for (const auto& c : chain)
    if (!c) return nullptr;
  std::erase(policies, nullptr);
  return std::make_shared<Trust>(std::move(chain), std::move(policies));
}

void Trust::setPolicies(std::vector<PolicyRef> policies) {
  std::erase(policies, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  policies_ = std::move(policies);
  // Only the result is reset; built_, failureStatus_ and failureReason_ keep the last evaluation's
  // values until the next evaluate.
  result_ = kSecTrustResultInvalid;
}

std::vector<PolicyRef> Trust::policies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return policies_;
}

void Trust::setAnchorCertificates(std::vector<CertificateRef> anchors) {
  std::erase(anchors, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  anchors_ = std::move(anchors);
  // Setting anchors implies anchors-only; a later setAnchorCertificatesOnly(false) adds the system
  // and extra anchors back, while an earlier call is overridden here.
  anchorsOnly_ = true;
  result_ = kSecTrustResultInvalid;
}

// Has no effect on evaluation until anchors were set, since without them evaluate uses the shared
// store.
void Trust::setAnchorCertificatesOnly(bool anchorsOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  anchorsOnly_ = anchorsOnly;
  result_ = kSecTrustResultInvalid;
}

void Trust::setVerifyDate(double secondsSince1970) {
  std::lock_guard<std::mutex> lock(mutex_);
  verifyDate_ = secondsSince1970;
  result_ = kSecTrustResultInvalid;
}

SecTrustResultType Trust::evaluate() {
  // Held across the whole OpenSSL verification, so other calls on this trust wait for it.
  std::lock_guard<std::mutex> lock(mutex_);
  const double when = verifyDate_ ? *verifyDate_ : core::Clock::current().wallTime();
  Owned<X509_STORE> store = anchors_ ? customStore(*anchors_, anchorsOnly_) : sharedStore();
  std::vector<PolicyRef> policies = policies_;
  // A local copy receives the default basic policy, leaving policies_ empty as configured.
  if (policies.empty()) policies.push_back(Policy::createBasicX509());
  Outcome last;
  if (!store) {
    last.result = kSecTrustResultOtherError;
    last.status = errSecAllocate;
    last.reason = "out of memory";
  } else {
    // Policies run in order and the first untrusted outcome stops the loop: with [basic, SSL for
    // "a.com"] and a certificate for "b.com", basic passes and the SSL run leaves
    // errSecHostNameMismatch.
    for (const auto& p : policies) {
      last = verify(store.get(), given_, anchors_ ? *anchors_ : std::vector<CertificateRef>(), *p, when);
      if (!isTrustedResult(last.result)) break;
    }
  }
  // Replaced even on failure; when no path was built, built_ becomes empty and certificates()
  // returns the given chain.
  built_ = std::move(last.chain);
  result_ = last.result;
  failureStatus_ = last.status;
  failureReason_ = std::move(last.reason);
  return result_;
}

bool Trust::evaluateWithError(ns::ErrorRef* error) {
  SecTrustResultType r = evaluate();
  if (isTrustedResult(r)) {
    if (error) *error = nullptr;
    return true;
  }
  if (error) {
    // Reads the status and reason recorded by the evaluate call above, which released the lock
    // before this point.
    std::lock_guard<std::mutex> lock(mutex_);
    *error = ns::Error::make(ns::NSOSStatusErrorDomain, failureStatus_, failureReason_);
  }
  return false;
}

SecTrustResultType Trust::result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

OSStatus Trust::failureStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failureStatus_;
}

std::string Trust::failureReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failureReason_;
}

std::vector<CertificateRef> Trust::certificates() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers iterate without holding the lock.
  return built_.empty() ? given_ : built_;
}

std::size_t Trust::certificateCount() const { return certificates().size(); }

CertificateRef Trust::certificateAtIndex(std::size_t index) const {
  // Each call takes its own snapshot; an index past the end gives nullptr.
  auto chain = certificates();
  return index < chain.size() ? chain[index] : nullptr;
}

KeyRef Trust::copyPublicKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reads the leaf from the given chain, so the answer is the same before and after evaluation;
  // create ensures the chain is non-empty.
  return given_.front()->publicKey();
}

// Drops the registry's store reference so the next sharedStore rebuilds with the new extras;
// custom stores read the extras at each evaluation.
void Trust::setExtraAnchors(std::vector<CertificateRef> anchors) {
  std::erase(anchors, nullptr);
  AnchorRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.extras = std::move(anchors);
  if (r.store) X509_STORE_free(r.store);  // evaluations in progress hold their own reference
  r.store = nullptr;
}

std::vector<CertificateRef> Trust::extraAnchors() {
  AnchorRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.extras;
}

std::string Trust::description() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ns::format("<SecTrust leaf: %@, certificates: %d>", given_.front()->subjectSummary(),
                    static_cast<int>(given_.size()));
}

OSStatus SecTrustCreateWithCertificates(std::vector<SecCertificateRef> certificates, std::vector<SecPolicyRef> policies,
                                        SecTrustRef* trust) {
  if (!trust) return errSecParam;
  *trust = Trust::create(std::move(certificates), std::move(policies));
  // On failure *trust is also set to null.
  return *trust ? errSecSuccess : errSecParam;
}

OSStatus SecTrustSetPolicies(const SecTrustRef& trust, std::vector<SecPolicyRef> policies) {
  if (!trust) return errSecParam;
  trust->setPolicies(std::move(policies));
  return errSecSuccess;
}

OSStatus SecTrustSetAnchorCertificates(const SecTrustRef& trust, std::vector<SecCertificateRef> anchors) {
  if (!trust) return errSecParam;
  trust->setAnchorCertificates(std::move(anchors));
  return errSecSuccess;
}

OSStatus SecTrustSetAnchorCertificatesOnly(const SecTrustRef& trust, bool anchorsOnly) {
  if (!trust) return errSecParam;
  trust->setAnchorCertificatesOnly(anchorsOnly);
  return errSecSuccess;
}

// The status reports only whether evaluation ran; an untrusted chain still returns errSecSuccess
// with the verdict in *result.
OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result) {
  if (!trust) return errSecParam;
  SecTrustResultType r = trust->evaluate();
  if (result) *result = r;
  return errSecSuccess;
}

bool SecTrustEvaluateWithError(const SecTrustRef& trust, ns::ErrorRef* error) {
  if (!trust) {
    if (error) *error = ns::Error::make(ns::NSOSStatusErrorDomain, errSecParam, "no trust to evaluate");
    return false;
  }
  return trust->evaluateWithError(error);
}

long SecTrustGetCertificateCount(const SecTrustRef& trust) {
  return trust ? static_cast<long>(trust->certificateCount()) : 0;
}

SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, long index) {
  // A negative index gives nullptr before the cast to size_t.
  return trust && index >= 0 ? trust->certificateAtIndex(static_cast<std::size_t>(index)) : nullptr;
}

SecKeyRef SecTrustCopyPublicKey(const SecTrustRef& trust) { return trust ? trust->copyPublicKey() : nullptr; }

}  // namespace sec
