// The bridge between OpenSSL's certificate verification and sec::Trust, for the URL engine's TLS
// handshake: its verify callback turns the peer's chain into a Trust, and the owner of the
// transfer decides on it. Only code that already speaks OpenSSL includes this header.
//
//   SSL_CTX_set_cert_verify_callback(ctx, [](X509_STORE_CTX* store, void* arg) {
//     auto trust = sec::Trust::fromStoreContext(store, hostOf(arg));
//     return trust && decide(trust) ? 1 : 0;
//   }, arg);
#pragma once

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <vector>

#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"

namespace sec {

// The certificates of an OpenSSL stack, in its order (each takes its own reference); entries that
// cannot be encoded are skipped.
std::vector<CertificateRef> certificatesFromStack(STACK_OF(X509)* chain);

}  // namespace sec
