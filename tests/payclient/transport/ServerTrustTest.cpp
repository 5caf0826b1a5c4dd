// Server trust of the HTTP operations against HTTPS loopback servers: mode 0 evaluates chain and
// host name (whatever the certificate flag says), mode 1 pins public keys and mode 2 pins
// certificates carried in the app bundle, each after evaluation.
#include <gtest/gtest.h>

#include "OperationTestSupport.h"
#include "platform/net/URLError.h"
#include "support/platform/TestCertificates.h"

using paytest::Outcome;
using paytest::text;
using testing::LoopbackServer;
using testing::TestCertificates;

namespace {

class ServerTrustTest : public paytest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    server.on("GET", "/x", LoopbackServer::text("pinned"));
  }

  // A server presenting `identity`, answering "/x".
  std::unique_ptr<LoopbackServer> serverWith(const testing::TestCertificate& identity) {
    auto s = std::make_unique<LoopbackServer>(identity);
    EXPECT_TRUE(s->start());
    s->on("GET", "/x", LoopbackServer::text("other"));
    return s;
  }

  // Loads "/x" from a server with the given mode; the error code, or 0 on success.
  long load(const std::string& url, APURLConnectionOperationSSLPinningMode mode, bool allowsInvalid = false) {
    auto op = std::make_shared<APJSONRequestOperation>(ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url)));
    op->setSSLPinningMode(mode);
    op->setAllowsInvalidSSLCertificate(allowsInvalid);
    auto outcome = run(op);
    return outcome->error ? outcome->error->code() : 0;
  }

  std::shared_ptr<const TestCertificates> otherAuthority = TestCertificates::makeAuthority("Other Test CA");
  // The same authority's leaf for the same names, with a key of its own.
  testing::TestCertificate sibling = TestCertificates::shared()->issue({});
};

}  // namespace

TEST_F(ServerTrustTest, ModeZeroEvaluatesChainAndHostName) {
  auto impostor = serverWith(otherAuthority->leaf());
  auto wrongHost = serverWith(TestCertificates::shared()->issueForWrongHost());
  struct Case {
    std::string url;
    bool allowsInvalid;
    long code;
  };
  for (const auto& c : std::vector<Case>{
           {server.url("/x"), false, 0},
           {impostor->url("/x"), false, ns::NSURLErrorUserCancelledAuthentication},
           {wrongHost->url("/x"), false, ns::NSURLErrorUserCancelledAuthentication},
           // The certificate flag no longer lets an untrusted server through.
           {impostor->url("/x"), true, ns::NSURLErrorUserCancelledAuthentication},
           {wrongHost->url("/x"), true, ns::NSURLErrorUserCancelledAuthentication},
       })
    EXPECT_EQ(load(c.url, APSSLPinningModeNone, c.allowsInvalid), c.code) << c.url << " " << c.allowsInvalid;
  EXPECT_EQ(impostor->requestCount(), 0u);
  EXPECT_EQ(wrongHost->requestCount(), 0u);
}

TEST_F(ServerTrustTest, ModeTwoAcceptsOnlyAPinnedCertificate) {
  app.addBundleFile("gateway.cer", server.identity().certificateDER);
  ASSERT_EQ(APURLConnectionOperation::pinnedCertificates(), std::vector<ns::Bytes>{server.identity().certificateDER});
  auto siblingServer = serverWith(sibling);
  auto impostor = serverWith(otherAuthority->leaf());
  EXPECT_EQ(load(server.url("/x"), APSSLPinningModeCertificate), 0);
  // A valid chain is not enough without the pin.
  EXPECT_EQ(load(siblingServer->url("/x"), APSSLPinningModeCertificate), ns::NSURLErrorUserCancelledAuthentication);
  EXPECT_EQ(load(impostor->url("/x"), APSSLPinningModeCertificate), ns::NSURLErrorUserCancelledAuthentication);
  EXPECT_EQ(siblingServer->requestCount() + impostor->requestCount(), 0u);
  EXPECT_EQ(load(siblingServer->url("/x"), APSSLPinningModeNone), 0);
}

TEST_F(ServerTrustTest, ModeTwoStillChecksTheHostNameOfAPinnedCertificate) {
  testing::TestCertificate wrongHostLeaf = TestCertificates::shared()->issueForWrongHost();
  app.addBundleFile("wrong.cer", wrongHostLeaf.certificateDER);
  auto wrongHost = serverWith(wrongHostLeaf);
  EXPECT_EQ(load(wrongHost->url("/x"), APSSLPinningModeCertificate), ns::NSURLErrorUserCancelledAuthentication);
}

TEST_F(ServerTrustTest, ModeOneAcceptsOnlyAPinnedPublicKey) {
  app.addBundleFile("gateway.cer", server.identity().certificateDER);
  ASSERT_EQ(APURLConnectionOperation::pinnedPublicKeys(), std::vector<ns::Bytes>{server.identity().subjectPublicKeyInfoDER});
  auto siblingServer = serverWith(sibling);
  EXPECT_EQ(load(server.url("/x"), APSSLPinningModePublicKey), 0);
  EXPECT_EQ(load(siblingServer->url("/x"), APSSLPinningModePublicKey), ns::NSURLErrorUserCancelledAuthentication);

  // A certificate that does not evaluate on its own gives no key to pin.
  testing::AppHarness other;
  other.addBundleFile("stranger.cer", otherAuthority->leaf().certificateDER);
  EXPECT_EQ(APURLConnectionOperation::pinnedCertificates().size(), 1u);
  EXPECT_TRUE(APURLConnectionOperation::pinnedPublicKeys().empty());
}
