// Certificates made at test time: a CA, intermediates and leaves for 127.0.0.1 / localhost, with
// validity periods relative to the platform clock.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "platform/security/Certificate.h"
#include "platform/security/OpenSSLSupport.h"

namespace testpki {

struct Spec {
  std::string commonName;
  bool isCA = false;
  double notBefore = 0;  // seconds since 1970
  double notAfter = 0;
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
  std::string extendedKeyUsage = "serverAuth";  // "" for none
  bool rsa = false;                               // else an EC P-256 key
};

struct Issued {
  sec::detail::Owned<EVP_PKEY> key;
  sec::detail::Owned<X509> x509;
  sec::CertificateRef certificate;
  std::string pem() const;
};

sec::detail::Owned<EVP_PKEY> makeKey(bool rsa = false);

// Signed by `issuer`, or self-signed when it is null. `signingKey` overrides the issuer's key
// (a certificate whose signature does not verify).
Issued issue(const Spec& spec, const Issued* issuer, EVP_PKEY* signingKey = nullptr);

// A CA valid from a day before `now` for ten years, and a leaf for localhost and 127.0.0.1 valid
// from a day before `now` for `leafDays` days.
Spec caSpec(const std::string& name, double now);
Spec leafSpec(double now, double leafDays = 30);

}  // namespace testpki
