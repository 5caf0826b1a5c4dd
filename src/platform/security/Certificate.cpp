/*
 * Wraps an OpenSSL X509 as a platform object, built by parsing DER, reading PEM text or taking a
 * reference on an existing X509. Each Certificate owns one reference on its X509, released by the
 * destructor, and keeps the DER encoding and the DER SubjectPublicKeyInfo as bytes from the moment
 * it is built. Equality, hashing, the public key and the pinning hash work on those bytes, while
 * the name and validity readers query the X509 directly. The Sec-prefixed functions at the end
 * forward to the class and answer empty values for a null reference.
 */
#include "platform/security/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <functional>

#include "platform/core/Format.h"
#include "platform/security/Digest.h"
#include "platform/security/OpenSSLSupport.h"

namespace sec {

namespace {

// Gives empty bytes when the certificate has no public key or its encoding fails; the buffer i2d
// allocates is released here.
ns::Bytes encodeSPKI(X509* x) {
  ns::Bytes out;
  X509_PUBKEY* pub = X509_get_X509_PUBKEY(x);
  unsigned char* buf = nullptr;
  int n = pub ? i2d_X509_PUBKEY(pub, &buf) : -1;
  if (n > 0) out.assign(buf, buf + n);
  OPENSSL_free(buf);
  return out;
}

std::string oneLine(const X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // RFC 2253 formatting without ASN1_STRFLGS_ESC_MSB, so bytes above 0x7F are printed as they are
  // rather than escaped.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data ? data : "", data ? static_cast<std::size_t>(len) : 0);
  BIO_free(bio);
  return out;
}

std::string nameEntry(const X509_NAME* name, int nid) {
  if (!name) return {};
  // Only the first entry with this NID is read; a missing entry or a failed UTF-8 conversion gives
  // an empty string.
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

double asn1Seconds(const ASN1_TIME* t) {
  struct tm tm {};
  // A missing or unparseable time gives 0; timegm reads the broken-down time as UTC.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<double>(timegm(&tm));
}

// Takes ownership of x: it is freed here when it cannot be encoded, otherwise handed to the new
// Certificate.
CertificateRef adopt(X509* x) {
  unsigned char* buf = nullptr;
  int n = i2d_X509(x, &buf);
  if (n <= 0) {
    X509_free(x);
    return nullptr;
  }
  ns::Bytes der(buf, buf + n);
  OPENSSL_free(buf);
  ns::Bytes spki = encodeSPKI(x);
  return std::make_shared<Certificate>(x, std::move(der), std::move(spki));
}

}  // namespace

Certificate::Certificate(x509_st* owned, ns::Bytes der, ns::Bytes spki)
    : x509_(owned), der_(std::move(der)), spki_(std::move(spki)) {
  // The TLS library fills a certificate's cached extensions on its first use and reads them
  // unlocked afterwards; a certificate may be verified by several threads at once, so they are
  // filled here, before any other thread can see it.
  X509_check_purpose(x509_, -1, 0);
  // The purpose check can leave entries on this thread's OpenSSL error queue; clearing them keeps
  // later error checks from seeing them.
  ERR_clear_error();
}

Certificate::~Certificate() { X509_free(x509_); }

CertificateRef Certificate::createWithData(const ns::Bytes& der) {
  if (der.empty()) return nullptr;
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) {
    ERR_clear_error();
    return nullptr;
  }
  // Bytes left after the first certificate mean the input was not exactly one certificate, so it
  // is refused.
  if (p != der.data() + der.size()) {
    X509_free(x);
    return nullptr;
  }
  return std::make_shared<Certificate>(x, der, encodeSPKI(x));
}

std::vector<CertificateRef> Certificate::createWithPEM(std::string_view pem) {
  std::vector<CertificateRef> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return out;
  for (;;) {
    X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!x) break;
    // Certificates that cannot be re-encoded as DER are dropped by adopt.
    if (auto c = adopt(x)) out.push_back(std::move(c));
  }
  ERR_clear_error();  // the end of the text reads as "no start line"
  BIO_free(bio);
  return out;
}

CertificateRef Certificate::createWithX509(x509_st* certificate) {
  // The extra reference is the one the new Certificate owns; the caller keeps and still releases
  // its own.
  if (!certificate || X509_up_ref(certificate) != 1) return nullptr;
  return adopt(certificate);
}

std::string Certificate::commonName() const { return nameEntry(X509_get_subject_name(x509_), NID_commonName); }

// A subject with no CN but O=Example summarises as "Example"; one with neither falls back to the
// full one-line subject.
std::string Certificate::subjectSummary() const {
  std::string s = commonName();
  if (s.empty()) s = nameEntry(X509_get_subject_name(x509_), NID_organizationName);
  if (s.empty()) s = subjectName();
  return s;
}

std::string Certificate::subjectName() const { return oneLine(X509_get_subject_name(x509_)); }
std::string Certificate::issuerName() const { return oneLine(X509_get_issuer_name(x509_)); }

bool Certificate::isSelfIssued() const {
  // Compares only the subject and issuer names; no signature is checked.
  return X509_NAME_cmp(X509_get_subject_name(x509_), X509_get_issuer_name(x509_)) == 0;
}

double Certificate::notBefore() const { return asn1Seconds(X509_get0_notBefore(x509_)); }
double Certificate::notAfter() const { return asn1Seconds(X509_get0_notAfter(x509_)); }

KeyRef Certificate::publicKey() const { return Key::createWithSubjectPublicKeyInfo(spki_); }

ns::Bytes Certificate::subjectPublicKeyInfoSHA256() const { return cc::sha256(spki_); }

std::string Certificate::description() const {
  return ns::format("<SecCertificate %@>", subjectSummary());
}

bool Certificate::isEqual(const objc::Object& other) const {
  auto* c = dynamic_cast<const Certificate*>(&other);
  // Equal DER bytes mean equal certificates, and hash below uses the same bytes, so equal objects
  // hash alike.
  return c && c->der_ == der_;
}

std::size_t Certificate::hash() const {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(der_.data()), der_.size()));
}

SecCertificateRef SecCertificateCreateWithData(const ns::Bytes& der) { return Certificate::createWithData(der); }
ns::Bytes SecCertificateCopyData(const SecCertificateRef& c) { return c ? c->data() : ns::Bytes(); }
std::string SecCertificateCopySubjectSummary(const SecCertificateRef& c) { return c ? c->subjectSummary() : std::string(); }
SecKeyRef SecCertificateCopyKey(const SecCertificateRef& c) { return c ? c->publicKey() : nullptr; }

}  // namespace sec
