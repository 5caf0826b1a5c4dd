// An X.509 certificate as the trust machinery and pinning see it: its DER bytes, a readable
// subject, its validity period and its public key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/security/Key.h"

struct x509_st;  // OpenSSL's X509, for the code that talks to the TLS library

namespace sec {

class Certificate;
using CertificateRef = std::shared_ptr<Certificate>;
using SecCertificateRef = CertificateRef;

class Certificate : public objc::Object {
 public:
  // nullptr when the bytes are not exactly one DER certificate.
  static CertificateRef createWithData(const ns::Bytes& der);
  // Every "CERTIFICATE" block of a PEM text, in order; blocks that do not parse are skipped.
  static std::vector<CertificateRef> createWithPEM(std::string_view pem);
  // Takes its own reference on the OpenSSL certificate.
  static CertificateRef createWithX509(x509_st* certificate);

  ~Certificate() override;

  const ns::Bytes& data() const { return der_; }
  // The subject's common name, else its organisation, else the whole subject in one line.
  std::string subjectSummary() const;
  std::string commonName() const;
  // The issuer and subject in one line ("CN=Test CA, O=Example").
  std::string subjectName() const;
  std::string issuerName() const;
  bool isSelfIssued() const;
  // Validity period, seconds since 1970.
  double notBefore() const;
  double notAfter() const;

  // nullptr for a key type the library cannot read.
  KeyRef publicKey() const;
  // The DER SubjectPublicKeyInfo and its SHA-256 (what key pinning by hash compares).
  const ns::Bytes& subjectPublicKeyInfo() const { return spki_; }
  ns::Bytes subjectPublicKeyInfoSHA256() const;

  x509_st* x509() const { return x509_; }

  std::string className() const override { return "SecCertificate"; }
  std::string description() const override;
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

  Certificate(x509_st* owned, ns::Bytes der, ns::Bytes spki);
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

 private:
  x509_st* x509_;
  ns::Bytes der_;
  ns::Bytes spki_;
};

SecCertificateRef SecCertificateCreateWithData(const ns::Bytes& der);
ns::Bytes SecCertificateCopyData(const SecCertificateRef& certificate);
std::string SecCertificateCopySubjectSummary(const SecCertificateRef& certificate);
SecKeyRef SecCertificateCopyKey(const SecCertificateRef& certificate);

}  // namespace sec
