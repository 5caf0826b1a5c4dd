// The security policy: its verdicts on chains made by test authorities (host names, invalid
// certificates, certificate and public-key pinning), the keys drawn from pinned certificates,
// coding and copying, and the same verdicts deciding real TLS handshakes through a session manager.
#include <gtest/gtest.h>

#include "HTTPTestSupport.h"
#include "net/http/SDPHTTPSessionManager.h"
#include "net/http/SDPSecurityPolicy.h"
#include "platform/core/Log.h"
#include "platform/net/URLError.h"
#include "platform/security/Certificate.h"

using namespace httptest;
using testing::LoopbackServer;
using testing::TestCertificate;
using testing::TestCertificates;

namespace {

// Builds a trust with the leaf first and its issuer second, leaving the second argument empty.
sec::TrustRef trustFor(const TestCertificate& leaf, const TestCertificate& issuer) {
  return sec::Trust::create({sec::Certificate::createWithData(leaf.certificateDER),
                             sec::Certificate::createWithData(issuer.certificateDER)},
                            {});
}

class SecurityPolicy : public AppTest {
 protected:
  // ours is the shared test authority, whose chain the default policy accepts. stranger is a
  // separate authority made for this fixture, whose chain it refuses.
  std::shared_ptr<const TestCertificates> ours = TestCertificates::shared();
  std::shared_ptr<const TestCertificates> stranger = TestCertificates::makeAuthority("Stranger CA");
  sec::TrustRef good() { return trustFor(ours->leaf(), ours->ca()); }
  sec::TrustRef foreign() { return trustFor(stranger->leaf(), stranger->ca()); }
};

}  // namespace

TEST_F(SecurityPolicy, TheDefaultPolicyTrustsTheDeviceStoreAndTheHostName) {
  auto policy = SDPSecurityPolicy::defaultPolicy();
  EXPECT_EQ(policy->SSLPinningMode(), SDPSSLPinningModeNone);
  EXPECT_FALSE(policy->allowInvalidCertificates());
  EXPECT_TRUE(policy->validatesDomainName());
  EXPECT_TRUE(policy->evaluateServerTrust(good(), std::string("127.0.0.1")));
  EXPECT_TRUE(policy->evaluateServerTrust(good(), std::string("localhost")));
  EXPECT_FALSE(policy->evaluateServerTrust(good(), std::string("example.com")));
  EXPECT_FALSE(policy->evaluateServerTrust(foreign(), std::string("localhost")));
  // A null trust is refused, not dereferenced.
  EXPECT_FALSE(policy->evaluateServerTrust(nullptr, std::string("localhost")));
  auto expired = ours->issue({.notBefore = 1000, .notAfter = 2000});
  // A leaf with this validity window fails even though our CA issued it and the host name matches.
  EXPECT_FALSE(policy->evaluateServerTrust(trustFor(expired, ours->ca()), std::string("localhost")));
}

TEST_F(SecurityPolicy, InvalidCertificatesNeedPinningToCheckANameAndAreOtherwiseTakenOnTrust) {
  auto policy = SDPSecurityPolicy::defaultPolicy();
  policy->setAllowInvalidCertificates(true);
  ns::LogCapture log;
  // Allowing invalid certificates while validating the domain, with no pinning, refuses even a
  // chain that would pass by default, and the reason is logged exactly once.
  EXPECT_FALSE(policy->evaluateServerTrust(good(), std::string("localhost")));
  EXPECT_EQ(log.count("In order to validate a domain name for self signed certificates, you MUST use pinning."), 1u);
  // With no host name given, the stranger's untrusted chain is accepted. With domain validation
  // off, it is accepted for any name.
  EXPECT_TRUE(policy->evaluateServerTrust(foreign(), std::nullopt));
  policy->setValidatesDomainName(false);
  EXPECT_TRUE(policy->evaluateServerTrust(foreign(), std::string("anything")));
}

TEST_F(SecurityPolicy, PinningAcceptsOnlyTheCarriedCertificatesOrKeys) {
  auto other = TestCertificates::makeAuthority("Other CA");
  struct Case {
    const char* name;
    SDPSSLPinningMode mode;
    std::vector<ns::Bytes> pinned;
    bool ourServer;  // the verdict for our chain; the stranger's chain is always refused
  };
  // Certificate pinning accepts when any certificate in the chain, leaf or root, equals a pin, and
  // an empty pin list refuses. Key pinning compares the public keys drawn from the pinned
  // certificates. Data that is not a certificate yields no key, so "junk" adds nothing.
  const Case cases[] = {
      {"certificate: leaf", SDPSSLPinningModeCertificate, {ours->leaf().certificateDER}, true},
      {"certificate: root", SDPSSLPinningModeCertificate, {ours->ca().certificateDER}, true},
      {"certificate: someone else", SDPSSLPinningModeCertificate, {other->leaf().certificateDER}, false},
      {"certificate: none", SDPSSLPinningModeCertificate, {}, false},
      {"key: leaf", SDPSSLPinningModePublicKey, {ours->leaf().certificateDER}, true},
      {"key: root", SDPSSLPinningModePublicKey, {ours->ca().certificateDER}, true},
      {"key: someone else", SDPSSLPinningModePublicKey, {other->ca().certificateDER, bytes("junk")}, false},
  };
  for (const auto& c : cases) {
    auto policy = SDPSecurityPolicy::policyWithPinningMode(c.mode, c.pinned);
    EXPECT_EQ(policy->evaluateServerTrust(good(), std::string("localhost")), c.ourServer) << c.name;
    EXPECT_FALSE(policy->evaluateServerTrust(foreign(), std::string("localhost"))) << c.name;
  }
  // Without domain validation a pinned certificate for another host is accepted.
  auto wrongHost = ours->issueForWrongHost();
  auto pinned = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModeCertificate, {{wrongHost.certificateDER}});
  // The pin matches but the host name does not, so domain validation refuses.
  EXPECT_FALSE(pinned->evaluateServerTrust(trustFor(wrongHost, ours->ca()), std::string("localhost")));
  pinned->setValidatesDomainName(false);
  EXPECT_TRUE(pinned->evaluateServerTrust(trustFor(wrongHost, ours->ca()), std::string("localhost")));
}

TEST_F(SecurityPolicy, PinnedKeysFollowThePinnedCertificates) {
  auto policy = SDPSecurityPolicy::policyWithPinningMode(
      SDPSSLPinningModePublicKey, {{ours->leaf().certificateDER, bytes("not a certificate"), ours->leaf().certificateDER}});
  // The duplicate collapses, and the data that is not a certificate stays in the set but gives no
  // key, so there are two certificates and one key.
  EXPECT_EQ(policy->pinnedCertificates()->size(), 2u);  // a set: the duplicate is gone
  ASSERT_EQ(policy->pinnedPublicKeys()->size(), 1u);
  EXPECT_EQ(policy->pinnedPublicKeys()->at(0)->subjectPublicKeyInfo(), ours->leaf().subjectPublicKeyInfoDER);
  // pinnedPublicKeys is derived from pinnedCertificates, so clearing the certificates leaves no
  // keys at all rather than an empty list.
  EXPECT_EQ(SDPSecurityPolicy::keyPathsForValuesAffectingPinnedPublicKeys(), (std::vector<std::string>{"pinnedCertificates"}));
  policy->setPinnedCertificates(std::nullopt);
  EXPECT_FALSE(policy->pinnedPublicKeys());

  // The bundle's ".cer" files are the default pins.
  app->addBundleFile("server.cer", ours->leaf().certificateDER);
  app->addBundleFile("notes.txt", "x");
  // Only files ending in ".cer" are picked up, so notes.txt is ignored.
  auto found = SDPSecurityPolicy::certificatesInBundle(ns::Bundle::mainBundle());
  EXPECT_EQ(found, (SDPSecurityPolicy::CertificateSet{ours->leaf().certificateDER}));
}

TEST_F(SecurityPolicy, CodingAndCopyingKeepModeFlagsAndPins) {
  auto policy = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModeCertificate, {{ours->ca().certificateDER}});
  policy->setValidatesDomainName(false);
  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::static_pointer_cast<objc::Object>(policy)), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  auto back = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"SDPSecurityPolicy", "NSArray", "NSData", "NSNumber"},
                                                             *data, &error)
                  .as<SDPSecurityPolicy>();
  ASSERT_TRUE(back) << (error ? error->description() : "");
  // The unarchived policy and the copy must agree on everything. Each has one public key, drawn
  // from the single pinned CA certificate.
  for (const auto& p : {back, policy->copyWithZone()}) {
    EXPECT_EQ(p->SSLPinningMode(), SDPSSLPinningModeCertificate);
    EXPECT_FALSE(p->validatesDomainName());
    EXPECT_FALSE(p->allowInvalidCertificates());
    EXPECT_EQ(*p->pinnedCertificates(), (SDPSecurityPolicy::CertificateSet{ours->ca().certificateDER}));
    EXPECT_EQ(p->pinnedPublicKeys()->size(), 1u);
  }
}

TEST_F(SecurityPolicy, TheManagersHandshakesFollowThePolicysVerdict) {
  // Three local HTTPS servers: one with its default identity, one with the stranger's chain, and
  // one with a certificate our CA issued for another host. Each answers GET /x with JSON.
  LoopbackServer trusted(LoopbackServer::Scheme::HTTPS);
  LoopbackServer foreignServer(stranger->leaf(), {stranger->ca()});
  LoopbackServer wrongHost(ours->issueForWrongHost(), {ours->ca()});
  for (auto* s : {&trusted, &foreignServer, &wrongHost}) {
    ASSERT_TRUE(s->start());
    s->on("GET", "/x", LoopbackServer::jsonText("{\"ok\":1}"));
  }
  struct Case {
    const char* name;
    // A factory, so every case builds its own policy object.
    std::function<std::shared_ptr<SDPSecurityPolicy>()> policy;
    LoopbackServer* server;
    bool accepted;
  };
  const Case cases[] = {
      {"default, trusted", [] { return SDPSecurityPolicy::defaultPolicy(); }, &trusted, true},
      {"default, unknown authority", [] { return SDPSecurityPolicy::defaultPolicy(); }, &foreignServer, false},
      {"default, wrong host", [] { return SDPSecurityPolicy::defaultPolicy(); }, &wrongHost, false},
      {"certificate pin, pinned server",
       [&] { return SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModeCertificate, {{trusted.identity().certificateDER}}); },
       &trusted, true},
      {"certificate pin, other server",
       [&] { return SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModeCertificate, {{trusted.identity().certificateDER}}); },
       &wrongHost, false},
      {"key pin without domain check, wrong host",
       [&] {
         // The key matches the wrong-host server's certificate, and with domain validation off the
         // name mismatch no longer matters.
         auto p = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModePublicKey, {{wrongHost.identity().certificateDER}});
         p->setValidatesDomainName(false);
         return p;
       },
       &wrongHost, true},
      {"key pin, unknown authority",
       [&] { return SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModePublicKey, {{stranger->leaf().certificateDER}}); },
       &foreignServer, false},
  };
  for (const auto& c : cases) {
    // A fresh manager per case, so no connection or policy carries over. It is invalidated at the
    // end of each iteration.
    auto manager = SDPHTTPSessionManager::manager();
    manager->setSecurityPolicy(c.policy());
    // The count before the request lets a refused handshake be shown to have reached no request
    // handler.
    std::size_t before = c.server->requestCount();
    bool done = false;
    ns::ErrorRef failure;
    manager->GET(c.server->url("/x"), nullptr, [&](const auto&, const auto&) { done = true; },
                 [&](const auto&, const ns::ErrorRef& e) {
                   failure = e;
                   done = true;
                 });
    // Either callback ends the wait. The name labels a timeout.
    ASSERT_TRUE(pumpUntil([&] { return done; })) << c.name;
    if (c.accepted) {
      EXPECT_FALSE(failure) << c.name << ": " << (failure ? failure->description() : "");
    } else {
      ASSERT_TRUE(failure) << c.name;
      // A trust refused by the policy ends the task as cancelled rather than with a TLS error
      // code.
      EXPECT_EQ(failure->code(), ns::NSURLErrorCancelled) << c.name;
      EXPECT_EQ(c.server->requestCount(), before) << c.name;  // not a byte of the request went out
    }
    manager->invalidateSessionCancelingTasks(true);
  }
}
