// HTTPS on the loopback server: trusted through the test CA and nothing else, presenting other
// identities on demand.
#include <gtest/gtest.h>

#include <filesystem>

#include "CurlClient.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"

namespace testing {
namespace {

using curltest::CurlClient;
using curltest::fetch;

// The shared CA's PEM files are written once for the whole suite and their directory removed at
// the end. Each test reads files->caPEM as its only trust anchor.
class LoopbackHTTPSTest : public ::testing::Test {
 protected:
  // A static pointer, because gtest's suite set-up and tear-down are static functions with no
  // fixture object.
  static void SetUpTestSuite() { files = new TestCertificates::Files(TestCertificates::shared()->writePEMFiles()); }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(files->directory);
    delete files;
    files = nullptr;
  }

  // A request that verifies against caFile instead of curl's default CA bundle, with peer and host
  // checks still on.
  static curltest::Request trusting(const std::string& caFile) {
    curltest::Request request;
    request.caFile = caFile;
    return request;
  }

  static TestCertificates::Files* files;
};

TestCertificates::Files* LoopbackHTTPSTest::files = nullptr;

TEST_F(LoopbackHTTPSTest, VerifiesAgainstTheTestCAByNameAndAddress) {
  ASSERT_FALSE(files->caPEM.empty());
  LoopbackServer server(LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(server.start());
  server.on("GET", "/secure", LoopbackServer::text("secret"));
  EXPECT_EQ(server.baseURL(), "https://127.0.0.1:" + std::to_string(server.port()));
  // An HTTPS server built from the scheme alone presents the shared authority's leaf.
  EXPECT_EQ(server.identity().certificateDER, TestCertificates::shared()->leaf().certificateDER);

  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto result = fetch(server.baseURL(host) + "/secure", trusting(files->caPEM));
    ASSERT_EQ(result.code, CURLE_OK) << curl_easy_strerror(result.code);
    EXPECT_EQ(result.body, "secret");
  }
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_TRUE(server.lastRequest().tls);
}

TEST_F(LoopbackHTTPSTest, RefusedWithoutTheTestCA) {
  LoopbackServer server(LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(server.start());
  // No caFile, so curl checks against its default anchors, which do not include the test CA.
  auto result = fetch(server.url("/"));  // the system's anchors only
  EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(result.code);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(server.connectionCount(), 1u);  // the handshake reached the server, no request did
}

TEST_F(LoopbackHTTPSTest, OtherIdentitiesAreRefusedByTheTestCA) {
  auto other = TestCertificates::makeAuthority("Unrelated Test CA");
  auto otherFiles = other->writePEMFiles();
  ASSERT_FALSE(otherFiles.caPEM.empty());
  // Removes the other CA's file directory when the test ends, including the early return of a
  // failed ASSERT.
  struct RemoveDirectory {
    std::string path;
    ~RemoveDirectory() { std::filesystem::remove_all(path); }
  } cleanup{otherFiles.directory};

  struct Case {
    std::string name;
    TestCertificate identity;
    std::vector<TestCertificate> chain;
    std::string caFile;
    std::string host;
    CURLcode expected;
  };
  // The unrelated leaf fails only against the wrong CA. The wrong-host leaf is signed by the test
  // CA but fails the name check. Sending the CA along in the chain still verifies. An RSA leaf
  // verifies like the default one.
  const Case cases[] = {
      {"other CA's leaf, test CA", other->leaf(), {}, files->caPEM, "127.0.0.1", CURLE_PEER_FAILED_VERIFICATION},
      {"other CA's leaf, its own CA", other->leaf(), {}, otherFiles.caPEM, "localhost", CURLE_OK},
      {"wrong host", TestCertificates::shared()->issueForWrongHost(), {}, files->caPEM, "localhost",
       CURLE_PEER_FAILED_VERIFICATION},
      {"leaf sent with its CA", TestCertificates::shared()->leaf(), {TestCertificates::shared()->ca()}, files->caPEM,
       "localhost", CURLE_OK},
      {"RSA leaf", TestCertificates::shared()->issue(TestCertificateOptions{.keyType = TestKeyType::RSA}), {},
       files->caPEM, "127.0.0.1", CURLE_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.identity, c.chain);
    ASSERT_TRUE(server.start());
    server.on("GET", "/", LoopbackServer::text("hi"));
    auto result = fetch(server.baseURL(c.host) + "/", trusting(c.caFile));
    EXPECT_EQ(result.code, c.expected) << curl_easy_strerror(result.code);
    // A refused handshake never becomes a request, so the log is empty exactly when curl fails.
    EXPECT_EQ(server.requestCount(), c.expected == CURLE_OK ? 1u : 0u);
  }
}

TEST_F(LoopbackHTTPSTest, AnUnusableIdentityFailsToStart) {
  // A default TestCertificate has neither certificate nor key; start returns false and the server
  // stays stopped.
  LoopbackServer noKey(TestCertificate{});
  EXPECT_FALSE(noKey.start());
  EXPECT_FALSE(noKey.isRunning());

  TestCertificate mismatched = TestCertificates::shared()->leaf();
  // The leaf's certificate paired with the CA's key does not match, so start refuses it.
  mismatched.key = TestCertificates::shared()->ca().key;
  LoopbackServer wrongKey(mismatched);
  EXPECT_FALSE(wrongKey.start());
}

TEST_F(LoopbackHTTPSTest, KeepAliveFaultsAndBodiesWorkOverTLS) {
  LoopbackServer server(LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(server.start());
  server.on("POST", "/echo", [](const LoopbackRequest& request, LoopbackResponse& response) {
    response.setText(request.formValue("q"));
  });
  server.on("GET", "/drop", [](const LoopbackRequest&, LoopbackResponse& response) { response.drop = true; });
  server.on("GET", "/chunks", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.setChunks({"one", "two"});
  });

  // One handle for the first two requests, so both share one TLS connection, which connectionCount
  // then confirms as 1.
  CurlClient client;
  auto post = trusting(files->caPEM);
  post.method = "POST";
  post.body = "q=%E2%9C%93";
  post.headers = {"Content-Type: application/x-www-form-urlencoded"};
  // The body is percent-encoded on the wire; the server decodes the form value and echoes the
  // decoded bytes.
  EXPECT_EQ(client.perform(server.url("/echo"), post).body, "\xE2\x9C\x93");
  EXPECT_EQ(client.perform(server.url("/chunks"), trusting(files->caPEM)).body, "onetwo");
  EXPECT_EQ(server.connectionCount(), 1u);

  // A fresh connection: on a reused one curl would quietly send the request a second time.
  auto dropped = fetch(server.url("/drop"), trusting(files->caPEM));
  EXPECT_NE(dropped.code, CURLE_OK);
  EXPECT_TRUE(dropped.body.empty());
  // The dropped request is still logged, making three in all.
  EXPECT_EQ(server.requestCount(), 3u);
}

}  // namespace
}  // namespace testing
