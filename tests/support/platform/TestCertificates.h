// Test certificate authorities for loopback HTTPS: a CA made with OpenSSL at run time and
// leaves it signs, so TLS tests exercise real chains and host names without any key material
// checked into the tree. The device profile names the CA as an extra trust anchor.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace testing {

// A certificate together with its private key.
struct TestCertificate {
  std::string certificatePEM;
  ns::Bytes certificateDER;
  std::string privateKeyPEM;
  // The DER SubjectPublicKeyInfo, what public-key pinning compares.
  ns::Bytes subjectPublicKeyInfoDER;
  std::shared_ptr<X509> x509;
  std::shared_ptr<EVP_PKEY> key;

  bool isValid() const { return x509 && key; }
};

enum class TestKeyType { EC, RSA };

// What a certificate says about itself. Times are seconds since 1970; the defaults cover both
// the present and the manual clock's usual start (2026), with years to spare either side.
struct TestCertificateOptions {
  std::string commonName = "localhost";
  std::vector<std::string> dnsNames = {"localhost"};
  std::vector<std::string> ipAddresses = {"127.0.0.1"};
  double notBefore = 0;  // 0: the default window
  double notAfter = 0;
  TestKeyType keyType = TestKeyType::EC;
};

// One certificate authority and the "localhost" leaf it issued.
class TestCertificates {
 public:
  // The process's test CA ("Gamehost Test CA") with its leaf for localhost and 127.0.0.1. Made
  // once, on first use, and shared by every server and device profile in the process.
  static std::shared_ptr<const TestCertificates> shared();

  // A new authority unrelated to shared() (its own key and name), with its own localhost leaf:
  // what a server presents when a test wants a certificate the device must refuse.
  static std::shared_ptr<const TestCertificates> makeAuthority(const std::string& commonName,
                                                              TestKeyType keyType = TestKeyType::EC);

  const TestCertificate& ca() const { return ca_; }
  const TestCertificate& leaf() const { return leaf_; }

  // Another leaf signed by this CA: a wrong host name, an expired window, an RSA key.
  TestCertificate issue(const TestCertificateOptions& options) const;
  // A leaf for "wrong.host.invalid" only (no localhost, no 127.0.0.1).
  TestCertificate issueForWrongHost() const;

  struct Files {
    std::string directory;
    std::string caPEM;       // <dir>/test-ca.pem
    std::string leafPEM;     // <dir>/test-leaf.pem
    std::string leafKeyPEM;  // <dir>/test-leaf-key.pem (0600)
  };
  // Writes the CA and the leaf (with its key) as PEM files into `directory`, or into a new
  // private temporary directory when it is empty. Paths are empty on failure.
  Files writePEMFiles(const std::string& directory = {}) const;

 private:
  TestCertificate ca_;
  TestCertificate leaf_;
};

}  // namespace testing
