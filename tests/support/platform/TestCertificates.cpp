/*
 * Builds certificates with OpenSSL at run time. A key, a random serial, a validity window, names
 * and extensions go into an X509, which is then signed by its issuer's key or by its own and
 * packaged as PEM and DER. TestCertificates holds one CA and a leaf it issued: shared() makes the
 * process-wide one lazily, issue() signs more leaves from the stored CA, and writePEMFiles() puts
 * the CA and leaf on disk. Each leaf gets a fresh key, and any OpenSSL failure gives an empty
 * TestCertificate whose isValid() is false.
 */
#include "support/platform/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

namespace testing {

namespace {

constexpr double kDay = 86400;
// The window every default certificate covers: 2024-01-01 .. 2036-01-01 UTC, widened to
// include a day before and two years after the moment it is made.
constexpr double kWindowStart = 1704067200;
constexpr double kWindowEnd = 2082758400;

using BIOPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Copies out the contents of a memory BIO; an empty BIO gives an empty string.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::shared_ptr<EVP_PKEY> makeKey(TestKeyType type) {
  // RSA keys are 2048-bit and every other type gets a P-256 EC key. A failed generation gives a
  // null key, which makeCertificate refuses.
  EVP_PKEY* key = type == TestKeyType::RSA ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

bool setSerial(X509* cert) {
  // 16 random bytes make a 128-bit serial read big-endian, so the first byte decides its sign.
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // positive
  bytes[0] |= 0x01;  // and never zero
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (!bn) return false;
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

bool setName(X509_NAME* name, const std::string& commonName) {
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>("Gamehost Tests"), -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
}

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool setValidity(X509* cert, double notBefore, double notAfter) {
  double now = static_cast<double>(std::time(nullptr));
  // A zero bound takes the default: the earlier of the fixed window start and a day ago, and the
  // later of the window end and two years from now.
  if (notBefore == 0) notBefore = std::min(kWindowStart, now - kDay);
  if (notAfter == 0) notAfter = std::max(kWindowEnd, now + 2 * 365 * kDay);
  return ASN1_TIME_set(X509_getm_notBefore(cert), static_cast<time_t>(notBefore)) != nullptr &&
         ASN1_TIME_set(X509_getm_notAfter(cert), static_cast<time_t>(notAfter)) != nullptr;
}

// Fills the PEM and DER forms of a finished certificate and its key.
TestCertificate package(X509* cert, std::shared_ptr<EVP_PKEY> key) {
  TestCertificate out;
  out.x509 = std::shared_ptr<X509>(cert, X509_free);
  out.key = std::move(key);

  BIOPtr certBio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(certBio.get(), cert);
  out.certificatePEM = bioText(certBio.get());

  BIOPtr keyBio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PrivateKey(keyBio.get(), out.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.privateKeyPEM = bioText(keyBio.get());

  unsigned char* der = nullptr;
  // Given a null pointer, i2d allocates the buffer itself; a length that is not positive leaves
  // the field empty.
  int length = i2d_X509(cert, &der);
  if (length > 0) out.certificateDER.assign(der, der + length);
  OPENSSL_free(der);

  der = nullptr;
  length = i2d_PUBKEY(out.key.get(), &der);
  if (length > 0) out.subjectPublicKeyInfoDER.assign(der, der + length);
  OPENSSL_free(der);
  return out;
}

// Makes a certificate for `subjectKey`. With no issuer it signs itself.
TestCertificate makeCertificate(const std::string& commonName, const std::shared_ptr<EVP_PKEY>& subjectKey,
                                const TestCertificate* issuer, bool isCA, const TestCertificateOptions& options) {
  X509* cert = X509_new();
  if (!cert || !subjectKey) {
    X509_free(cert);
    return {};
  }
  // With no issuer the certificate is self-signed: it names itself as issuer and is signed with
  // the subject's own key.
  X509* issuerCert = issuer ? issuer->x509.get() : cert;
  EVP_PKEY* signingKey = issuer ? issuer->key.get() : subjectKey.get();

  // A version value of 2 means X.509 v3, which the extensions below need. The && chain stops at
  // the first step that fails.
  bool ok = X509_set_version(cert, 2) == 1 && setSerial(cert) &&
            setValidity(cert, options.notBefore, options.notAfter) &&
            setName(X509_get_subject_name(cert), commonName) &&
            X509_set_pubkey(cert, subjectKey.get()) == 1;
  // The issuer name is set after the subject, because for a self-signed certificate it copies that
  // same subject.
  ok = ok && X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1;
  if (ok && isCA) {
    ok = addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature") &&
         addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  } else if (ok) {
    std::string names;
    for (const auto& dns : options.dnsNames) names += (names.empty() ? "" : ",") + ("DNS:" + dns);
    for (const auto& ip : options.ipAddresses) names += (names.empty() ? "" : ",") + ("IP:" + ip);
    // RSA leaves also allow keyEncipherment, while EC leaves are limited to digitalSignature.
    bool rsa = EVP_PKEY_get_base_id(subjectKey.get()) == EVP_PKEY_RSA;
    ok = addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(cert, issuerCert, NID_key_usage,
                      rsa ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature") &&
         addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert, issuerCert, NID_subject_key_identifier, "hash") &&
         (names.empty() || addExtension(cert, issuerCert, NID_subject_alt_name, names));
  }
  // Only issued certificates get an authority key identifier. keyid:always takes it from the
  // issuer's subject key identifier, which every certificate made here carries.
  if (ok && issuer) ok = addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
  ok = ok && X509_sign(cert, signingKey, EVP_sha256()) > 0;
  // Any failed step frees the half-built certificate and returns an empty one.
  if (!ok) {
    X509_free(cert);
    return {};
  }
  return package(cert, subjectKey);
}

TestCertificate makeCA(const std::string& commonName, TestKeyType keyType) {
  TestCertificateOptions options;
  options.keyType = keyType;
  return makeCertificate(commonName, makeKey(keyType), nullptr, true, options);
}

bool writeFile(const std::string& path, const std::string& text, mode_t mode) {
  // An existing file is truncated, and chmod runs only after the text has been written and closed
  // without error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text;
  out.close();
  return out.good() && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

std::shared_ptr<const TestCertificates> TestCertificates::shared() {
  // A function-local static is built once, thread-safely, on the first call.
  static std::shared_ptr<const TestCertificates> instance = makeAuthority("Gamehost Test CA");
  return instance;
}

std::shared_ptr<const TestCertificates> TestCertificates::makeAuthority(const std::string& commonName,
                                                                       TestKeyType keyType) {
  auto made = std::make_shared<TestCertificates>();
  made->ca_ = makeCA(commonName, keyType);
  TestCertificateOptions leafOptions;
  leafOptions.keyType = keyType;
  made->leaf_ = made->issue(leafOptions);
  return made;
}

TestCertificate TestCertificates::issue(const TestCertificateOptions& options) const {
  // Without a valid CA nothing can be signed, so the result is empty.
  if (!ca_.isValid()) return {};
  return makeCertificate(options.commonName, makeKey(options.keyType), &ca_, false, options);
}

TestCertificate TestCertificates::issueForWrongHost() const {
  TestCertificateOptions options;
  options.commonName = "wrong.host.invalid";
  options.dnsNames = {"wrong.host.invalid"};
  // Cleared so that the leaf carries no IP name and matches neither localhost nor 127.0.0.1.
  options.ipAddresses = {};
  return issue(options);
}

TestCertificates::Files TestCertificates::writePEMFiles(const std::string& directory) const {
  Files files;
  std::string dir = directory;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX and creates the
    // directory.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gamehost-test-ca-XXXXXX";
    if (!::mkdtemp(pattern.data())) return files;
    dir = pattern;
  }
  Files written{dir, dir + "/test-ca.pem", dir + "/test-leaf.pem", dir + "/test-leaf-key.pem"};
  // The private key is written 0600 and the certificates 0644. After the first failed write, the
  // default Files with empty paths is returned, and files already written stay on disk.
  if (!writeFile(written.caPEM, ca_.certificatePEM, 0644) || !writeFile(written.leafPEM, leaf_.certificatePEM, 0644) ||
      !writeFile(written.leafKeyPEM, leaf_.privateKeyPEM, 0600)) {
    return files;
  }
  return written;
}

}  // namespace testing
