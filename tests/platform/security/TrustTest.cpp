// Trust evaluation against certificates made here: anchors (system, device extras, the trust's
// own), host names and IP literals, validity dates on the manual clock, purposes, intermediates,
// pinning, and the OpenSSL bridge inside a real TLS handshake.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <csignal>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "TestPKI.h"
#include "platform/core/Clock.h"
#include "platform/security/Pinning.h"
#include "platform/security/Trust.h"
#include "platform/security/TrustOpenSSL.h"

namespace {

using namespace sec;
using testpki::Issued;

// One PKI is shared by every test: a root, an unrelated root, a leaf under the root, and an
// intermediate with its own leaf. All are issued once against a manual clock.
class TrustTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The manual clock is installed before start_ is read, so all validity periods are relative to
    // the time the trust code sees.
    clock_ = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock_);
    start_ = clock_->wallTime();
    ca_ = new Issued(testpki::issue(testpki::caSpec("Gamehost Test Root", start_), nullptr));
    // otherCA_ never signs a chain here. It serves as a wrong anchor, a wrong pin, and the key
    // that forges a signature.
    otherCA_ = new Issued(testpki::issue(testpki::caSpec("Someone Else's Root", start_), nullptr));
    leaf_ = new Issued(testpki::issue(testpki::leafSpec(start_, 30), ca_));
    auto interSpec = testpki::caSpec("Gamehost Test Intermediate", start_);
    // The intermediate is itself a CA, so it can issue chainedLeaf_.
    intermediate_ = new Issued(testpki::issue(interSpec, ca_));
    chainedLeaf_ = new Issued(testpki::issue(testpki::leafSpec(start_, 30), intermediate_));
  }
  static void TearDownTestSuite() {
    delete ca_;
    delete otherCA_;
    delete leaf_;
    delete intermediate_;
    delete chainedLeaf_;
    // The real clock is restored so that later suites do not run on frozen time.
    core::Clock::setCurrent(core::Clock::real());
  }
  void SetUp() override {
    // Tests move the clock and change anchors, so each test starts again at start_ with ca_ as the
    // only device anchor.
    clock_->setWallTime(start_);
    Trust::setExtraAnchors({ca_->certificate});
  }
  void TearDown() override { Trust::setExtraAnchors({}); }

  static TrustRef serverTrust(std::vector<CertificateRef> chain, const std::string& host) {
    // The policy is the server-side SSL policy, which also checks host against the leaf's names.
    return Trust::create(std::move(chain), {Policy::createSSL(true, host)});
  }

  static inline std::shared_ptr<core::ManualClock> clock_;
  static inline double start_ = 0;
  static inline Issued* ca_ = nullptr;
  static inline Issued* otherCA_ = nullptr;
  static inline Issued* leaf_ = nullptr;
  static inline Issued* intermediate_ = nullptr;
  static inline Issued* chainedLeaf_ = nullptr;
};

TEST_F(TrustTest, LeafForLoopbackIsTrustedThroughTheDeviceAnchor) {
  // Upper case, a trailing dot and a bracketed IPv6 literal must all still match the SAN entries.
  for (const char* host : {"127.0.0.1", "localhost", "LOCALHOST", "localhost.", "::1", "[::1]"}) {
    SCOPED_TRACE(host);
    auto trust = serverTrust({leaf_->certificate}, host);
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->evaluate(), kSecTrustResultUnspecified) << trust->failureReason();
    EXPECT_EQ(trust->failureStatus(), errSecSuccess);
    EXPECT_EQ(trust->failureReason(), "");
    // The built path reaches the anchor the server never sent.
    ASSERT_EQ(trust->certificateCount(), 2u);
    EXPECT_TRUE(trust->certificateAtIndex(0)->isEqual(*leaf_->certificate));
    EXPECT_TRUE(trust->certificateAtIndex(1)->isEqual(*ca_->certificate));
    // An index past the end returns null rather than failing.
    EXPECT_EQ(trust->certificateAtIndex(2), nullptr);
  }
}

TEST_F(TrustTest, Refusals) {
  auto clientOnlySpec = testpki::leafSpec(start_);
  clientOnlySpec.extendedKeyUsage = "clientAuth";
  Issued clientOnly = testpki::issue(clientOnlySpec, ca_);
  // The forged leaf names ca_ as its issuer but is signed with otherCA_'s key.
  Issued forged = testpki::issue(testpki::leafSpec(start_), ca_, otherCA_->key.get());

  struct Case {
    const char* name;
    CertificateRef leaf;
    const char* host;
    bool withDeviceAnchor;
    double clockOffset;
    SecTrustResultType result;
    OSStatus status;
  };
  // Expiry uses 31 days, one past the 30-day leaf. Not-yet-valid uses minus 2 days, which is
  // before notBefore at minus 1 day. Only the bad signature is expected to be fatal.
  const Case cases[] = {
      {"no anchor for the issuer", leaf_->certificate, "127.0.0.1", false, 0, kSecTrustResultRecoverableTrustFailure,
       errSecNotTrusted},
      {"another host name", leaf_->certificate, "example.com", true, 0, kSecTrustResultRecoverableTrustFailure,
       errSecHostNameMismatch},
      {"a partial name", leaf_->certificate, "host", true, 0, kSecTrustResultRecoverableTrustFailure,
       errSecHostNameMismatch},
      {"another IP address", leaf_->certificate, "127.0.0.2", true, 0, kSecTrustResultRecoverableTrustFailure,
       errSecHostNameMismatch},
      {"expired", leaf_->certificate, "127.0.0.1", true, 31 * 86400.0, kSecTrustResultRecoverableTrustFailure,
       errSecCertificateExpired},
      {"not yet valid", leaf_->certificate, "127.0.0.1", true, -2 * 86400.0, kSecTrustResultRecoverableTrustFailure,
       errSecCertificateNotValidYet},
      {"client certificate offered by a server", clientOnly.certificate, "127.0.0.1", true, 0,
       kSecTrustResultRecoverableTrustFailure, errSecNotTrusted},
      {"signature by another key", forged.certificate, "127.0.0.1", true, 0, kSecTrustResultFatalTrustFailure,
       errSecNotTrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so each case sets its own anchors and clock.
    Trust::setExtraAnchors(c.withDeviceAnchor ? std::vector<CertificateRef>{ca_->certificate} : std::vector<CertificateRef>{});
    clock_->setWallTime(start_ + c.clockOffset);
    auto trust = serverTrust({c.leaf}, c.host);
    EXPECT_EQ(trust->evaluate(), c.result);
    EXPECT_EQ(trust->failureStatus(), c.status);
    EXPECT_FALSE(trust->failureReason().empty());
    ns::ErrorRef error;
    // evaluateWithError must report the same status as an error in the OSStatus domain.
    EXPECT_FALSE(trust->evaluateWithError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), ns::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), c.status);
  }
}

TEST_F(TrustTest, ValidityFollowsTheClockAndAnExplicitDate) {
  auto trust = serverTrust({leaf_->certificate}, "localhost");
  // 29 days in is inside the 30-day validity. Two more days, 31 in total, passes notAfter.
  clock_->advance(29 * 86400.0);
  EXPECT_EQ(trust->evaluate(), kSecTrustResultUnspecified);
  clock_->advance(2 * 86400.0);
  EXPECT_EQ(trust->evaluate(), kSecTrustResultRecoverableTrustFailure);
  // setVerifyDate makes evaluation use a fixed time instead of the clock.
  trust->setVerifyDate(start_);
  EXPECT_EQ(trust->evaluate(), kSecTrustResultUnspecified);
}

TEST_F(TrustTest, PoliciesDecideWhatBesidesTheChainIsChecked) {
  auto clientSpec = testpki::leafSpec(start_);
  clientSpec.extendedKeyUsage = "clientAuth";
  Issued clientLeaf = testpki::issue(clientSpec, ca_);
  struct Case {
    const char* name;
    CertificateRef leaf;
    std::vector<PolicyRef> policies;
    bool trusted;
  };
  // An empty policy list must behave like basic X.509. With several policies, every one must pass.
  const Case cases[] = {
      {"basic X.509 ignores the host", leaf_->certificate, {Policy::createBasicX509()}, true},
      {"no policy is basic X.509", leaf_->certificate, {}, true},
      {"basic X.509 ignores the purpose", clientLeaf.certificate, {Policy::createBasicX509()}, true},
      {"SSL without a host name", leaf_->certificate, {Policy::createSSL(true, std::nullopt)}, true},
      {"SSL client policy takes a client certificate", clientLeaf.certificate, {Policy::createSSL(false, std::nullopt)}, true},
      {"SSL client policy refuses a server-only certificate", leaf_->certificate,
       {Policy::createSSL(false, std::nullopt)}, false},
      {"every policy must pass", leaf_->certificate,
       {Policy::createBasicX509(), Policy::createSSL(true, std::string("example.com"))}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto trust = Trust::create({c.leaf}, c.policies);
    // isTrustedResult folds the result codes into yes or no, and the failure reason is printed on
    // a mismatch.
    EXPECT_EQ(Trust::isTrustedResult(trust->evaluate()), c.trusted) << trust->failureReason();
  }
  // Changing the policies of an evaluated trust takes effect at the next evaluation.
  auto trust = serverTrust({leaf_->certificate}, "example.com");
  EXPECT_FALSE(Trust::isTrustedResult(trust->evaluate()));
  trust->setPolicies({Policy::createBasicX509()});
  EXPECT_TRUE(Trust::isTrustedResult(trust->evaluate()));
}

TEST_F(TrustTest, IntermediatesComeFromThePeerChain) {
  // The root is not sent; the path reaches the device anchor ca_ through the supplied
  // intermediate.
  auto full = serverTrust({chainedLeaf_->certificate, intermediate_->certificate}, "127.0.0.1");
  EXPECT_EQ(full->evaluate(), kSecTrustResultUnspecified) << full->failureReason();
  ASSERT_EQ(full->certificateCount(), 3u);
  EXPECT_TRUE(full->certificateAtIndex(1)->isEqual(*intermediate_->certificate));
  EXPECT_TRUE(full->certificateAtIndex(2)->isEqual(*ca_->certificate));

  // Without the intermediate, no path reaches ca_.
  auto missing = serverTrust({chainedLeaf_->certificate}, "127.0.0.1");
  EXPECT_EQ(missing->evaluate(), kSecTrustResultRecoverableTrustFailure);
  EXPECT_EQ(missing->failureStatus(), errSecNotTrusted);
}

TEST_F(TrustTest, OwnAnchorsReplaceTheSystemAndDeviceAnchorsUntilReenabled) {
  auto trust = serverTrust({chainedLeaf_->certificate, intermediate_->certificate}, "localhost");

  // Own anchors replace the device anchors, and otherCA_ signs nothing in this chain.
  trust->setAnchorCertificates({otherCA_->certificate});
  EXPECT_EQ(trust->evaluate(), kSecTrustResultRecoverableTrustFailure) << "device anchor must be ignored";
  // Re-enabling adds the system and device anchors, so ca_ is found again.
  trust->setAnchorCertificatesOnly(false);
  EXPECT_EQ(trust->evaluate(), kSecTrustResultUnspecified);
  // Setting anchors again brings back anchor-only mode, so an empty list ignores ca_ as well.
  trust->setAnchorCertificates({});
  EXPECT_EQ(trust->evaluate(), kSecTrustResultRecoverableTrustFailure) << "an empty anchor list trusts nothing";

  // A pinned intermediate or leaf ends the path by itself.
  Trust::setExtraAnchors({});
  // With device anchors cleared, the intermediate alone ends the path: leaf and intermediate.
  trust->setAnchorCertificates({intermediate_->certificate});
  EXPECT_EQ(trust->evaluate(), kSecTrustResultUnspecified) << trust->failureReason();
  EXPECT_EQ(trust->certificateCount(), 2u);
  // The leaf as its own anchor ends the path at the leaf.
  trust->setAnchorCertificates({chainedLeaf_->certificate});
  EXPECT_EQ(trust->evaluate(), kSecTrustResultUnspecified) << trust->failureReason();
  EXPECT_TRUE(trust->certificateAtIndex(0)->isEqual(*chainedLeaf_->certificate));
  // Anchors do not excuse the host name.
  auto wrongHost = serverTrust({leaf_->certificate}, "example.com");
  // The anchor covers the chain, but the SSL policy still rejects example.com.
  wrongHost->setAnchorCertificates({leaf_->certificate});
  EXPECT_EQ(wrongHost->evaluate(), kSecTrustResultRecoverableTrustFailure);
}

TEST_F(TrustTest, ChangingTheDeviceAnchorsTakesEffectAtOnce) {
  auto trust = serverTrust({leaf_->certificate}, "127.0.0.1");
  EXPECT_TRUE(Trust::isTrustedResult(trust->evaluate()));
  // The same trust object sees the change at its next evaluation, with no rebuild.
  Trust::setExtraAnchors({});
  EXPECT_FALSE(Trust::isTrustedResult(trust->evaluate()));
  EXPECT_TRUE(Trust::extraAnchors().empty());
  Trust::setExtraAnchors({otherCA_->certificate, ca_->certificate});
  EXPECT_TRUE(Trust::isTrustedResult(trust->evaluate()));
  EXPECT_EQ(Trust::extraAnchors().size(), 2u);
}

TEST_F(TrustTest, PinningComparesTheEvaluatedChain) {
  auto trust = serverTrust({chainedLeaf_->certificate, intermediate_->certificate}, "127.0.0.1");
  ASSERT_TRUE(Trust::isTrustedResult(trust->evaluate()));
  // Certificates: the root is in the evaluated chain although the peer did not send it.
  EXPECT_TRUE(chainContainsCertificate(*trust, {otherCA_->certificate->data(), ca_->certificate->data()}));
  EXPECT_TRUE(chainContainsCertificate(*trust, {chainedLeaf_->certificate->data()}));
  EXPECT_FALSE(chainContainsCertificate(*trust, {otherCA_->certificate->data(), leaf_->certificate->data()}));
  // An empty pin set never matches.
  EXPECT_FALSE(chainContainsCertificate(*trust, {}));
  // Keys, by SubjectPublicKeyInfo and by its SHA-256.
  EXPECT_TRUE(chainContainsPublicKey(*trust, {intermediate_->certificate->subjectPublicKeyInfo()}));
  EXPECT_FALSE(chainContainsPublicKey(*trust, {otherCA_->certificate->subjectPublicKeyInfo()}));
  EXPECT_TRUE(chainContainsPublicKeyHash(*trust, {chainedLeaf_->certificate->subjectPublicKeyInfoSHA256()}));
  EXPECT_FALSE(chainContainsPublicKeyHash(*trust, {otherCA_->certificate->subjectPublicKeyInfoSHA256()}));

  // Certificate pinning as the HTTP clients do it: the pinned set becomes the anchors.
  auto pinned = serverTrust({leaf_->certificate}, "127.0.0.1");
  // Pinning works by making the pinned set the only anchors, so a pin outside the chain fails
  // evaluation.
  pinned->setAnchorCertificates({otherCA_->certificate});
  EXPECT_FALSE(Trust::isTrustedResult(pinned->evaluate()));
  pinned->setAnchorCertificates({ca_->certificate});
  EXPECT_TRUE(Trust::isTrustedResult(pinned->evaluate()));
  EXPECT_TRUE(chainContainsCertificate(*pinned, {ca_->certificate->data()}));
}

TEST_F(TrustTest, CertificatesFromDERAndPEM) {
  const ns::Bytes der = leaf_->certificate->data();
  auto c = Certificate::createWithData(der);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->data(), der);
  EXPECT_TRUE(c->isEqual(*leaf_->certificate));
  EXPECT_EQ(c->hash(), leaf_->certificate->hash());
  EXPECT_EQ(c->subjectSummary(), "localhost");
  EXPECT_EQ(c->commonName(), "localhost");
  // issue adds O before CN, and the name is rendered with the CN first.
  EXPECT_EQ(c->subjectName(), "CN=localhost,O=Gamehost Tests");
  EXPECT_EQ(c->issuerName(), "CN=Gamehost Test Root,O=Gamehost Tests");
  EXPECT_FALSE(c->isSelfIssued());
  EXPECT_TRUE(ca_->certificate->isSelfIssued());
  // The expected times are floored because issue stores whole seconds.
  EXPECT_DOUBLE_EQ(c->notBefore(), std::floor(start_ - 86400));
  EXPECT_DOUBLE_EQ(c->notAfter(), std::floor(start_ + 30 * 86400.0));
  EXPECT_NE(c->description().find("localhost"), std::string::npos);

  ns::Bytes trailing = der;
  trailing.push_back(0);
  ns::Bytes truncated(der.begin(), der.end() - 1);
  // An empty input, a five-byte blob, a trailing byte and a missing byte are all rejected. Only
  // exactly one whole DER certificate parses.
  for (const auto& bad : {ns::Bytes(), ns::Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, trailing, truncated})
    EXPECT_EQ(Certificate::createWithData(bad), nullptr);

  // Text around the blocks is skipped, and a block whose content is not a certificate is dropped
  // rather than failing the whole parse.
  const std::string pem = "junk before\n" + ca_->pem() + "between\n" + leaf_->pem() +
                          "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n";
  auto parsed = Certificate::createWithPEM(pem);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_TRUE(parsed[0]->isEqual(*ca_->certificate));
  EXPECT_TRUE(parsed[1]->isEqual(*leaf_->certificate));
  EXPECT_TRUE(Certificate::createWithPEM("no certificates here").empty());
  // Failed PEM parsing must not leave entries on OpenSSL's thread-local error queue.
  EXPECT_EQ(ERR_peek_error(), 0u) << "parsing leaves no errors queued for the next TLS call";

  EXPECT_EQ(SecCertificateCopyData(SecCertificateCreateWithData(der)), der);
  EXPECT_EQ(SecCertificateCopySubjectSummary(ca_->certificate), "Gamehost Test Root");
}

TEST_F(TrustTest, PublicKeys) {
  auto trust = serverTrust({leaf_->certificate}, "localhost");
  KeyRef key = trust->copyPublicKey();
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->isEqual(*leaf_->certificate->publicKey()));
  EXPECT_TRUE(key->isEqual(*Certificate::createWithData(leaf_->certificate->data())->publicKey()));
  EXPECT_FALSE(key->isEqual(*ca_->certificate->publicKey()));
  EXPECT_EQ(key->algorithm(), "EC");
  EXPECT_EQ(key->sizeInBits(), 256);
  // An uncompressed point is the 0x04 prefix plus two 32-byte coordinates, 1 + 32 + 32 = 65.
  ASSERT_EQ(key->externalRepresentation().size(), 65u);  // uncompressed P-256 point
  EXPECT_EQ(key->externalRepresentation()[0], 0x04);
  EXPECT_EQ(key->subjectPublicKeyInfo(), leaf_->certificate->subjectPublicKeyInfo());

  auto rsaSpec = testpki::leafSpec(start_);
  rsaSpec.rsa = true;
  Issued rsaLeaf = testpki::issue(rsaSpec, ca_);
  KeyRef rsa = rsaLeaf.certificate->publicKey();
  ASSERT_TRUE(rsa);
  EXPECT_EQ(rsa->algorithm(), "RSA");
  EXPECT_EQ(rsa->sizeInBits(), 2048);
  // The external form is the PKCS#1 RSAPublicKey of the same key.
  const ns::Bytes external = SecKeyCopyExternalRepresentation(rsa);
  const unsigned char* p = external.data();
  // d2i_PublicKey advances p past what it consumed.
  sec::detail::Owned<EVP_PKEY> back(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(external.size())));
  ASSERT_TRUE(back);
  // p ending exactly at the end shows the external form has no extra bytes.
  EXPECT_EQ(p, external.data() + external.size());
  EXPECT_EQ(EVP_PKEY_eq(back.get(), rsaLeaf.key.get()), 1);

  EXPECT_EQ(Key::createWithSubjectPublicKeyInfo({0x30, 0x00}), nullptr);
  EXPECT_EQ(Key::createWithSubjectPublicKeyInfo({}), nullptr);
}

TEST_F(TrustTest, PlatformCallShapes) {
  SecTrustRef trust;
  // An empty certificate list is a parameter error, and the output is set to null.
  EXPECT_EQ(SecTrustCreateWithCertificates({}, {}, &trust), errSecParam);
  EXPECT_EQ(trust, nullptr);
  EXPECT_EQ(SecTrustCreateWithCertificates({leaf_->certificate}, {SecPolicyCreateBasicX509()}, &trust), errSecSuccess);
  EXPECT_EQ(SecTrustSetPolicies(trust, {SecPolicyCreateSSL(true, std::string("localhost"))}), errSecSuccess);
  SecTrustResultType result = kSecTrustResultInvalid;
  EXPECT_EQ(SecTrustEvaluate(trust, &result), errSecSuccess);
  EXPECT_EQ(result, kSecTrustResultUnspecified);
  EXPECT_EQ(SecTrustGetCertificateCount(trust), 2);
  // A negative index returns null like one past the end.
  EXPECT_EQ(SecTrustGetCertificateAtIndex(trust, -1), nullptr);
  EXPECT_TRUE(SecTrustCopyPublicKey(trust)->isEqual(*leaf_->certificate->publicKey()));
  EXPECT_EQ(SecTrustSetAnchorCertificates(trust, {otherCA_->certificate}), errSecSuccess);
  // A null error pointer is allowed; only the boolean is returned.
  EXPECT_FALSE(SecTrustEvaluateWithError(trust, nullptr));
  EXPECT_EQ(SecTrustSetAnchorCertificatesOnly(trust, false), errSecSuccess);
  EXPECT_TRUE(SecTrustEvaluateWithError(trust, nullptr));
  EXPECT_EQ(SecTrustEvaluate(nullptr, &result), errSecParam);
  EXPECT_EQ(SecTrustGetCertificateCount(nullptr), 0);
  // A null certificate anywhere in the chain makes creation fail.
  EXPECT_EQ(Trust::create({leaf_->certificate, nullptr}, {}), nullptr);
}

TEST_F(TrustTest, ConcurrentEvaluationsShareTheAnchorStore) {
  auto sharedTrust = serverTrust({chainedLeaf_->certificate, intermediate_->certificate}, "localhost");
  std::atomic<int> trusted{0};
  std::vector<std::thread> threads;
  // Four threads times 20 iterations, each evaluating its own trust and the shared one, expect 80
  // successes.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Odd threads use the IP literal and even threads the name, so both matching paths run
        // concurrently.
        auto own = serverTrust({leaf_->certificate}, t % 2 ? "127.0.0.1" : "localhost");
        if (Trust::isTrustedResult(own->evaluate()) && Trust::isTrustedResult(sharedTrust->evaluate())) ++trusted;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(trusted.load(), 80);
}

// Anchors just set, never used yet, verified by several threads at once (every connection's
// handshake verifies against them): each thread finds them ready, and all agree.
TEST_F(TrustTest, AnchorsSetAndFirstUsedByManyThreadsAtOnce) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Each round installs a fresh anchor copy from DER, so its first use happens inside the
    // threads.
    Trust::setExtraAnchors({Certificate::createWithData(ca_->certificate->data())});
    std::atomic<int> trusted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        auto own = serverTrust({Certificate::createWithData(leaf_->certificate->data())}, "localhost");
        if (Trust::isTrustedResult(own->evaluate())) ++trusted;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(trusted.load(), 4);
  }
}

// A TLS handshake over a socket pair: the client decides with a sec::Trust built in OpenSSL's
// certificate-verify callback, as the URL engine does.
struct Handshake {
  std::string host;
  TrustRef fromContext;
  TrustRef fromChain;
  bool accepted = false;
};

// This callback replaces OpenSSL's own chain verification. Returning 0 with an error set makes
// SSL_connect fail.
int verifyWithTrust(X509_STORE_CTX* store, void* arg) {
  auto* h = static_cast<Handshake*>(arg);
  h->fromContext = Trust::fromStoreContext(store, h->host);
  // The untrusted stack is the chain the peer sent, leaf first, without any anchor.
  h->fromChain = Trust::fromPeerChain(X509_STORE_CTX_get0_untrusted(store), h->host);
  h->accepted = h->fromContext && Trust::isTrustedResult(h->fromContext->evaluate());
  if (!h->accepted) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return h->accepted ? 1 : 0;
}

bool runHandshake(const Issued& leaf, const Issued* intermediate, Handshake* h) {
  // A side that gives up closes its end while the other may still write.
  struct IgnorePipe {
    // Ignoring SIGPIPE turns a write to a closed socket into an error return instead of killing
    // the test process. The destructor restores the previous handler.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipe() { std::signal(SIGPIPE, previous); }
  } ignorePipe;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  std::thread server([&, fd = fds[1]] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, leaf.x509.get());
    // The intermediate is sent after the leaf in the server's Certificate message.
    if (intermediate) SSL_CTX_add1_chain_cert(ctx, intermediate->x509.get());
    SSL_CTX_use_PrivateKey(ctx, leaf.key.get());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
  });
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // SSL_VERIFY_PEER makes the callback's rejection abort the handshake. The second argument is
  // null because the callback below replaces verification.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, verifyWithTrust, h);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fds[0]);
  // The SNI name is sent, but the decision rests on h->host inside the callback.
  SSL_set_tlsext_host_name(ssl, h->host.c_str());
  bool connected = SSL_connect(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fds[0]);
  // The client end is closed before join, so a server still waiting for data sees the connection
  // end instead of blocking.
  server.join();
  // A failed handshake leaves errors queued, which would otherwise leak into later tests.
  ERR_clear_error();
  return connected;
}

TEST_F(TrustTest, TLSHandshakeDecidedByTheTrustFromThePeerChain) {
  Handshake good;
  good.host = "127.0.0.1";
  EXPECT_TRUE(runHandshake(*chainedLeaf_, intermediate_, &good));
  ASSERT_TRUE(good.fromContext && good.fromChain);
  EXPECT_TRUE(good.accepted);
  // fromChain holds what was sent, leaf and intermediate. Its evaluation adds the root.
  EXPECT_EQ(good.fromChain->certificateCount(), 2u);  // as sent: leaf, intermediate
  EXPECT_TRUE(Trust::isTrustedResult(good.fromChain->evaluate()));
  // Both entry points see the peer's chain leaf first.
  for (const auto& trust : {good.fromContext, good.fromChain}) {
    auto certs = trust->certificates();
    ASSERT_EQ(certs.size(), 3u);  // evaluated: leaf, intermediate, root
    EXPECT_TRUE(certs[0]->isEqual(*chainedLeaf_->certificate));
    EXPECT_TRUE(certs[1]->isEqual(*intermediate_->certificate));
  }

  Handshake wrongHost;
  wrongHost.host = "example.com";
  // The chain is valid, so the trust rejects only the host name.
  EXPECT_FALSE(runHandshake(*chainedLeaf_, intermediate_, &wrongHost));
  EXPECT_EQ(wrongHost.fromContext->failureStatus(), errSecHostNameMismatch);

  // Without the device anchor, leaf_ has no trusted issuer and the handshake fails at the
  // callback.
  Trust::setExtraAnchors({});
  Handshake untrusted;
  untrusted.host = "127.0.0.1";
  EXPECT_FALSE(runHandshake(*leaf_, nullptr, &untrusted));
  EXPECT_EQ(untrusted.fromContext->failureStatus(), errSecNotTrusted);
}

}  // namespace
