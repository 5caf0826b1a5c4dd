/*
 * Builds X.509 test certificates and keys with OpenSSL. makeKey generates an RSA-2048 or P-256
 * key, and issue fills a version 3 certificate from a Spec, adds extensions through addExtension
 * and signs it. caSpec and leafSpec return Specs whose validity is measured from a given time, and
 * Issued::pem renders a certificate as PEM text. A root is issued with a null issuer and is then
 * passed as the issuer for intermediates and leaves.
 */
#include "TestPKI.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cmath>
#include <stdexcept>

#include "platform/core/Uuid.h"

namespace testpki {

using sec::detail::Owned;

Owned<EVP_PKEY> makeKey(bool rsa) {
  EVP_PKEY* key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return Owned<EVP_PKEY>(key);
}

namespace {

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer certificate is the context that the subject and authority key identifier extensions
  // read. A self-signed certificate passes itself here.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  // value uses OpenSSL's extension config syntax, such as "critical,CA:TRUE". A malformed value
  // yields null, and the next line throws.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("bad extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

Issued issue(const Spec& spec, const Issued* issuer, EVP_PKEY* signingKey) {
  Issued out;
  out.key = makeKey(spec.rsa);
  out.x509.reset(X509_new());
  X509* x = out.x509.get();
  // The value 2 means X.509 v3, which the extensions added below require.
  X509_set_version(x, 2);
  ns::Bytes serial = ns::secureRandomBytes(12);
  // Clearing the top bit keeps the 12-byte serial positive as a DER INTEGER. For example, a first
  // byte of 0xC3 becomes 0x43.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // Fractional seconds are floored, so 1000.7 is stored as 1000. Tests compare against std::floor
  // of the same value.
  ASN1_TIME_set(X509_getm_notBefore(x), static_cast<time_t>(std::floor(spec.notBefore)));
  ASN1_TIME_set(X509_getm_notAfter(x), static_cast<time_t>(std::floor(spec.notAfter)));
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Gamehost Tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(spec.commonName.c_str()),
                             -1, -1, 0);
  // With no issuer, the subject name is also the issuer name, which makes the certificate
  // self-issued.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->x509.get()) : name);
  X509_set_pubkey(x, out.key.get());

  X509* issuerCert = issuer ? issuer->x509.get() : x;
  if (spec.isCA) {
    addExtension(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(x, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    // An empty extendedKeyUsage leaves the extension out, so no purpose is restricted.
    if (!spec.extendedKeyUsage.empty()) addExtension(x, issuerCert, NID_ext_key_usage, spec.extendedKeyUsage);
  }
  addExtension(x, issuerCert, NID_subject_key_identifier, "hash");
  // keyid:always requires the issuer to carry a subject key identifier. Every certificate from
  // this function has one, added on the line above.
  if (issuer) addExtension(x, issuerCert, NID_authority_key_identifier, "keyid:always");
  std::string sans;
  for (const auto& d : spec.dnsNames) sans += (sans.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& i : spec.ipAddresses) sans += (sans.empty() ? "" : ",") + std::string("IP:") + i;
  if (!sans.empty()) addExtension(x, issuerCert, NID_subject_alt_name, sans);

  // signingKey takes precedence over the issuer's key, which takes precedence over the new key.
  // Passing a different CA's key gives a certificate whose signature does not verify.
  EVP_PKEY* signer = signingKey ? signingKey : issuer ? issuer->key.get() : out.key.get();
  if (X509_sign(x, signer, EVP_sha256()) <= 0) throw std::runtime_error("signing failed");
  // The wrapper is made only after signing, so it sees the final signed certificate.
  out.certificate = sec::Certificate::createWithX509(x);
  return out;
}

std::string Issued::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x509.get());
  char* data = nullptr;
  // The memory BIO's buffer is not NUL-terminated, so its length is passed to the string
  // explicitly.
  long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return text;
}

Spec caSpec(const std::string& name, double now) {
  Spec s;
  s.commonName = name;
  s.isCA = true;
  s.notBefore = now - 86400;
  // The certificate is valid from one day before now for ten 365-day years. For example, a now of
  // 1,000,000 gives 913,600 to 316,360,000.
  s.notAfter = now + 10 * 365 * 86400.0;
  return s;
}

Spec leafSpec(double now, double leafDays) {
  Spec s;
  s.commonName = "localhost";
  s.notBefore = now - 86400;
  // The default of 30 days puts notAfter at now + 2,592,000 seconds.
  s.notAfter = now + leafDays * 86400;
  s.dnsNames = {"localhost"};
  s.ipAddresses = {"127.0.0.1", "::1"};
  return s;
}

}  // namespace testpki
