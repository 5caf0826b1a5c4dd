/*
 * Adapts OpenSSL callback data to Trust: certificatesFromStack wraps each X509 of a stack, and
 * both factories build a trust with a single SSL server policy for the host name. A null or empty
 * chain yields nullptr through Trust::create.
 */
#include "platform/security/TrustOpenSSL.h"

namespace sec {

std::vector<CertificateRef> certificatesFromStack(STACK_OF(X509)* chain) {
  std::vector<CertificateRef> out;
  if (!chain) return out;
  for (int i = 0; i < sk_X509_num(chain); ++i)
    if (auto c = Certificate::createWithX509(sk_X509_value(chain, i))) out.push_back(std::move(c));
  return out;
}

namespace {
PolicyRef serverPolicy(const std::string& hostName) {
  // An empty name becomes no host, so the policy checks only the server purpose.
  return Policy::createSSL(true, hostName.empty() ? std::nullopt : std::optional<std::string>(hostName));
}
}  // namespace

TrustRef Trust::fromPeerChain(stack_st_X509* chain, const std::string& hostName) {
  return Trust::create(certificatesFromStack(chain), {serverPolicy(hostName)});
}

TrustRef Trust::fromStoreContext(x509_store_ctx_st* context, const std::string& hostName) {
  if (!context) return nullptr;
  std::vector<CertificateRef> certs;
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (auto c = Certificate::createWithX509(leaf)) certs.push_back(std::move(c));
  // Without a usable target certificate there is no leaf, so no trust.
  if (certs.empty()) return nullptr;
  // The untrusted set normally starts with the leaf again; keep each certificate once.
  for (auto& c : certificatesFromStack(X509_STORE_CTX_get0_untrusted(context))) {
    bool seen = false;
    // Duplicates are found by DER bytes: untrusted [leaf, intermediate] after leaf gives [leaf,
    // intermediate].
    for (const auto& k : certs) seen = seen || k->data() == c->data();
    if (!seen) certs.push_back(std::move(c));
  }
  return Trust::create(std::move(certs), {serverPolicy(hostName)});
}

}  // namespace sec
