// The run-time test CA: real X.509 chains that OpenSSL itself verifies, with the names and the
// validity window TLS tests rely on.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/platform/TestCertificates.h"

namespace testing {
namespace {

// OpenSSL's verdict on `leaf` against `anchor` as the only trust anchor, at `when`.
int verifyAt(const TestCertificate& leaf, const TestCertificate& anchor, double when) {
  // A fresh store holding only the anchor, so no other CA can vouch for the leaf.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, anchor.x509.get());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  // No untrusted intermediates are given, so the leaf must be signed directly by the anchor.
  X509_STORE_CTX_init(ctx, store, leaf.x509.get(), nullptr);
  // A fixed verification time (no flags), so validity windows are judged at `when` and not at the
  // current clock.
  X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(when));
  // Verification also fails unless the leaf is allowed for TLS server use.
  X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
  // X509_V_OK on success, otherwise OpenSSL's specific error code, which the tests compare
  // exactly.
  int result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return result;
}

// Midnight UTC of the given day as seconds since the epoch; timegm ignores the local time zone,
// unlike mktime.
double utc(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return static_cast<double>(timegm(&tm));
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TestCertificatesTest, SharedAuthorityIsMadeOnce) {
  auto shared = TestCertificates::shared();
  ASSERT_TRUE(shared->ca().isValid());
  ASSERT_TRUE(shared->leaf().isValid());
  // Each call returns the same object.
  EXPECT_EQ(TestCertificates::shared().get(), shared.get());
}

TEST(TestCertificatesTest, CAIsASelfSignedAuthority) {
  const TestCertificate& ca = TestCertificates::shared()->ca();
  // 1 means the certificate is marked as a CA in its basic constraints.
  EXPECT_EQ(X509_check_ca(ca.x509.get()), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(ca.x509.get()), X509_get_issuer_name(ca.x509.get())), 0);
  // The CA signed itself, so it checks out as its own issuer.
  EXPECT_EQ(X509_check_issued(ca.x509.get(), ca.x509.get()), X509_V_OK);
  char name[256];
  // The common name is copied NUL-terminated into the 256-byte buffer.
  X509_NAME_get_text_by_NID(X509_get_subject_name(ca.x509.get()), NID_commonName, name, sizeof name);
  EXPECT_STREQ(name, "Gamehost Test CA");
}

TEST(TestCertificatesTest, LeafVerifiesThroughTheWholeWindow) {
  auto authority = TestCertificates::shared();
  // Three fixed moments and the current clock must all fall inside the leaf's validity; an earlier
  // moment must fail as not yet valid.
  const double moments[] = {utc(2025, 6, 1), utc(2026, 1, 1), utc(2028, 1, 1), static_cast<double>(std::time(nullptr))};
  for (double when : moments) {
    SCOPED_TRACE(when);
    EXPECT_EQ(verifyAt(authority->leaf(), authority->ca(), when), X509_V_OK);
  }
  EXPECT_EQ(verifyAt(authority->leaf(), authority->ca(), utc(2020, 1, 1)), X509_V_ERR_CERT_NOT_YET_VALID);
  // 0: the leaf is not a CA and cannot issue further certificates.
  EXPECT_EQ(X509_check_ca(authority->leaf().x509.get()), 0);
}

TEST(TestCertificatesTest, NamesInTheLeaves) {
  auto authority = TestCertificates::shared();
  X509* leaf = authority->leaf().x509.get();
  EXPECT_EQ(X509_check_host(leaf, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(leaf, "127.0.0.1", 0), 1);
  EXPECT_NE(X509_check_host(leaf, "example.com", 0, 0, nullptr), 1);

  TestCertificate wrong = authority->issueForWrongHost();
  ASSERT_TRUE(wrong.isValid());
  EXPECT_NE(X509_check_host(wrong.x509.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_ip_asc(wrong.x509.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(wrong.x509.get(), "wrong.host.invalid", 0, 0, nullptr), 1);
  // The chain is sound and only the names differ, which is why the HTTPS test sees a pure name
  // failure with it.
  EXPECT_EQ(verifyAt(wrong, authority->ca(), utc(2026, 1, 1)), X509_V_OK);  // trusted, just misnamed
}

TEST(TestCertificatesTest, IssuedLeavesFollowTheirOptions) {
  auto authority = TestCertificates::shared();
  TestCertificateOptions expired;
  // A window entirely in the past, so checking at a later time gives an expired result.
  expired.notBefore = utc(2020, 1, 1);
  expired.notAfter = utc(2021, 1, 1);
  TestCertificate old = authority->issue(expired);
  EXPECT_EQ(verifyAt(old, authority->ca(), utc(2026, 1, 1)), X509_V_ERR_CERT_HAS_EXPIRED);
  // notAfter is the exact requested second.
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(old.x509.get()), static_cast<time_t>(utc(2021, 1, 1))), 0);

  TestCertificate rsa = authority->issue(TestCertificateOptions{.keyType = TestKeyType::RSA});
  // Leaves default to an EC key and use RSA only on request.
  EXPECT_EQ(EVP_PKEY_get_base_id(rsa.key.get()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_base_id(authority->leaf().key.get()), EVP_PKEY_EC);
  EXPECT_EQ(verifyAt(rsa, authority->ca(), utc(2026, 1, 1)), X509_V_OK);
}

TEST(TestCertificatesTest, AnotherAuthorityIsUnrelated) {
  auto shared = TestCertificates::shared();
  auto other = TestCertificates::makeAuthority("Unrelated Test CA", TestKeyType::RSA);
  EXPECT_EQ(verifyAt(other->leaf(), other->ca(), utc(2026, 1, 1)), X509_V_OK);
  // Each CA rejects the other's leaf, because the issuer cannot be found in the store.
  EXPECT_EQ(verifyAt(other->leaf(), shared->ca(), utc(2026, 1, 1)), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_EQ(verifyAt(shared->leaf(), other->ca(), utc(2026, 1, 1)), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  // The two authorities differ in key, not only in name.
  EXPECT_NE(other->ca().subjectPublicKeyInfoDER, shared->ca().subjectPublicKeyInfoDER);
  EXPECT_EQ(EVP_PKEY_get_base_id(other->leaf().key.get()), EVP_PKEY_RSA);
}

TEST(TestCertificatesTest, EncodingsAgree) {
  for (const TestCertificate* cert : {&TestCertificates::shared()->ca(), &TestCertificates::shared()->leaf()}) {
    // d2i_X509 advances the pointer it is given, so a local copy is passed.
    const unsigned char* der = cert->certificateDER.data();
    X509* fromDER = d2i_X509(nullptr, &der, static_cast<long>(cert->certificateDER.size()));
    ASSERT_NE(fromDER, nullptr);
    EXPECT_EQ(X509_cmp(fromDER, cert->x509.get()), 0);
    X509_free(fromDER);

    BIO* bio = BIO_new_mem_buf(cert->certificatePEM.data(), static_cast<int>(cert->certificatePEM.size()));
    X509* fromPEM = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(fromPEM, nullptr);
    EXPECT_EQ(X509_cmp(fromPEM, cert->x509.get()), 0);

    bio = BIO_new_mem_buf(cert->privateKeyPEM.data(), static_cast<int>(cert->privateKeyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(key, nullptr);
    // The key from the PEM text matches the certificate's public key.
    EXPECT_EQ(X509_check_private_key(fromPEM, key), 1);
    EVP_PKEY_free(key);

    unsigned char* spki = nullptr;
    // With spki null, i2d allocates the buffer and returns its length; it is released with
    // OPENSSL_free.
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(fromPEM), &spki);
    EXPECT_EQ(ns::Bytes(spki, spki + length), cert->subjectPublicKeyInfoDER);
    OPENSSL_free(spki);
    X509_free(fromPEM);
  }
}

TEST(TestCertificatesTest, WritesPEMFiles) {
  auto authority = TestCertificates::shared();
  auto files = authority->writePEMFiles();
  ASSERT_FALSE(files.directory.empty());
  EXPECT_EQ(readFile(files.caPEM), authority->ca().certificatePEM);
  EXPECT_EQ(readFile(files.leafPEM), authority->leaf().certificatePEM);
  EXPECT_EQ(readFile(files.leafKeyPEM), authority->leaf().privateKeyPEM);
  struct stat info {};
  ASSERT_EQ(::stat(files.leafKeyPEM.c_str(), &info), 0);
  // The private key file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto again = authority->writePEMFiles(files.directory);  // an existing directory is reused
  EXPECT_EQ(again.caPEM, files.caPEM);
  std::filesystem::remove_all(files.directory);

  // When the directory cannot be written to, the returned paths are empty.
  EXPECT_TRUE(authority->writePEMFiles("/nonexistent/dir").caPEM.empty());
}

}  // namespace
}  // namespace testing
