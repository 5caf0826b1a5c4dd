// URL connections over HTTPS against loopback servers with run-time certificates: the default
// trust handling (device anchors, host names), delegates that pin a certificate or key, and the
// errors a refused server gives.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "platform/security/Pinning.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;
using testing::TestCertificates;

namespace {

// Fixture: an HTTPS loopback server with a form route that echoes the name field and whether the
// request came over TLS, plus a plain text route.
class URLConnectionTLS : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(server.start());
    server.on("POST", "/form", [](const LoopbackRequest& req, LoopbackResponse& r) {
      // The answer reflects what the server parsed, so the client's form body and TLS use are
      // checked end to end.
      r.setJSON(ns::Dictionary{{"name", req.formValue("name")}, {"tls", req.tls}});
    });
    server.on("GET", "/x", LoopbackServer::text("secret"));
  }

  // Used with both Recorder and TrustRecorder. EXPECT rather than ASSERT lets it return the
  // recorder even when the load never ends, so callers still check finished or failed themselves.
  template <class R>
  std::shared_ptr<R> load(const ns::URLRequestRef& request, std::shared_ptr<R> recorder) {
    ns::URLConnection::connectionWithRequest(request, recorder);
    EXPECT_TRUE(pumpUntil([&] { return recorder->done(); }));
    return recorder;
  }

  // Accepts only a server whose chain holds exactly this certificate.
  static std::function<void(const ns::URLAuthenticationChallengeRef&)> pinCertificate(const ns::Bytes& der) {
    // The judge compares only the leaf's DER bytes with the pin and runs no chain evaluation,
    // which is why a pinned server passes with no anchors installed.
    return [der](const ns::URLAuthenticationChallengeRef& challenge) {
      auto trust = challenge->protectionSpace()->serverTrust();
      // A challenge without a server trust, or a chain without a leaf, falls through to
      // cancelling.
      auto leaf = trust ? trust->certificateAtIndex(0) : nullptr;
      if (leaf && leaf->data() == der)
        challenge->sender()->useCredential(ns::URLCredential::credentialForTrust(trust), *challenge);
      else
        challenge->sender()->cancelAuthenticationChallenge(*challenge);
    };
  }

  LoopbackServer server{LoopbackServer::Scheme::HTTPS};
};

}  // namespace

TEST_F(URLConnectionTLS, PostsAFormToATrustedServer) {
  auto request = requestFor(server.url("/form"), "POST");
  request->setValue("application/x-www-form-urlencoded", "Content-Type");
  // The body is already form-encoded: percent escapes stand for UTF-8 bytes and '+' for a space.
  request->setHTTPBody(bytes("name=%E4%B8%AD+x&n=1"));
  auto recorder = load(request, std::make_shared<Recorder>());
  ASSERT_TRUE(recorder->finished) << (recorder->error ? recorder->error->description() : "");
  // The expected list holds no challenge event, and the trusted server's load goes straight from
  // the request to the response.
  EXPECT_EQ(recorder->folded(), (std::vector<std::string>{"request", "response 200", "data", "finish"}));
  // Events arrive on the thread that started the load.
  EXPECT_FALSE(recorder->offThread);
  // The escaped bytes come back raw inside the JSON string, the '+' as a space, and tls is true.
  EXPECT_EQ(text(recorder->data), "{\"name\":\"\xE4\xB8\xAD x\",\"tls\":true}");
  EXPECT_EQ(recorder->response->MIMEType().value_or(""), "application/json");
  auto logged = server.lastRequest();
  EXPECT_TRUE(logged.tls);
  EXPECT_EQ(logged.formValue("n"), "1");
}

TEST_F(URLConnectionTLS, TheDelegateSeesTheTrustChallengeFirst) {
  // TrustRecorder records each challenge and answers it through its judge; the server-trust
  // challenge must come before any response.
  auto recorder = load(requestFor(server.url("/x")), std::make_shared<TrustRecorder>());
  ASSERT_TRUE(recorder->finished);
  EXPECT_EQ(recorder->folded(), (std::vector<std::string>{"request", "challenge NSURLAuthenticationMethodServerTrust",
                                                          "response 200", "data", "finish"}));
  auto space = recorder->challenges.at(0)->protectionSpace();
  // The protection space names the loopback host, the server's own port and https, and its trust
  // holds the server's certificate as the leaf at index 0.
  EXPECT_EQ(space->host(), "127.0.0.1");
  EXPECT_EQ(space->port(), server.port());
  EXPECT_EQ(space->protocol(), "https");
  ASSERT_TRUE(space->serverTrust());
  EXPECT_EQ(space->serverTrust()->certificateAtIndex(0)->data(), server.identity().certificateDER);
  EXPECT_EQ(text(recorder->data), "secret");
}

TEST_F(URLConnectionTLS, RefusesAServerTheDeviceDoesNotTrust) {
  // Clearing the extra anchors removes what let the loopback server's authority be trusted, so the
  // default checks now reject it.
  sec::Trust::setExtraAnchors({});
  // Both delegate kinds must end the same way, so a delegate that sees the trust challenge gets no
  // way past an untrusted server by default.
  for (bool delegateJudges : {false, true}) {
    std::shared_ptr<Recorder> plain;
    std::shared_ptr<TrustRecorder> judging;
    ns::ErrorRef error;
    std::vector<std::string> events;
    if (delegateJudges) {
      judging = load(requestFor(server.url("/x")), std::make_shared<TrustRecorder>());
      error = judging->error;
      events = judging->folded();
    } else {
      plain = load(requestFor(server.url("/x")), std::make_shared<Recorder>());
      error = plain->error;
      events = plain->folded();
    }
    ASSERT_TRUE(error) << delegateJudges;
    EXPECT_EQ(error->code(), ns::NSURLErrorServerCertificateUntrusted);
    // The literal is split after "\xE2\x80\x9C" because a hex escape runs on through every hex
    // digit that follows, and would otherwise take in the host's leading digits.
    EXPECT_EQ(error->localizedDescription(),
              "The certificate for this server is invalid. You might be connecting to a server that is pretending to "
              "be \xE2\x80\x9C" "127.0.0.1\xE2\x80\x9D which could put your confidential information at risk.");
    // The failing trust object travels in the error's userInfo, where a caller can inspect the
    // chain.
    EXPECT_TRUE(error->userInfo()[ns::NSURLErrorFailingURLPeerTrustErrorKey].as<sec::Trust>());
    EXPECT_EQ(events.back(), "fail -1202");
    // No response event means the load failed before any HTTP answer was read.
    EXPECT_EQ(std::count(events.begin(), events.end(), "response 200"), 0);
  }
  EXPECT_EQ(server.requestCount(), 0u);  // no request ever went out
}

TEST_F(URLConnectionTLS, RefusesACertificateForAnotherHost) {
  // The leaf is issued by the shared test authority but for a different host name, so only the
  // host-name check can refuse it.
  LoopbackServer wrongHost(TestCertificates::shared()->issueForWrongHost());
  ASSERT_TRUE(wrongHost.start());
  wrongHost.on("GET", "/x", LoopbackServer::text("x"));
  auto recorder = load(requestFor(wrongHost.url("/x")), std::make_shared<Recorder>());
  ASSERT_TRUE(recorder->failed);
  EXPECT_EQ(recorder->error->code(), ns::NSURLErrorServerCertificateUntrusted);
  EXPECT_EQ(wrongHost.requestCount(), 0u);
  // The name the certificate does carry is not the one asked for; the same CA's right leaf passes.
  EXPECT_TRUE(load(requestFor(server.url("/x")), std::make_shared<Recorder>())->finished);
}

TEST_F(URLConnectionTLS, APinningDelegateAcceptsItsServerAndRefusesAnother) {
  // Pinning decides on its own: the pinned server passes even though no anchor vouches for it.
  sec::Trust::setExtraAnchors({});
  auto pinned = std::make_shared<TrustRecorder>();
  // The pin is this server's exact certificate.
  pinned->judge = pinCertificate(server.identity().certificateDER);
  load(requestFor(server.url("/x")), pinned);
  ASSERT_TRUE(pinned->finished) << (pinned->error ? pinned->error->description() : "");
  EXPECT_EQ(text(pinned->data), "secret");

  // With the usual anchor back, the impostor is signed by a different authority and is refused;
  // the cancelled-authentication code shows the pinning judge made the refusal.
  sec::Trust::setExtraAnchors({testCA()});
  auto other = TestCertificates::makeAuthority("Other Test CA");
  LoopbackServer impostor(other->leaf());
  ASSERT_TRUE(impostor.start());
  impostor.on("GET", "/x", LoopbackServer::text("x"));
  auto refused = std::make_shared<TrustRecorder>();
  refused->judge = pinCertificate(server.identity().certificateDER);
  load(requestFor(impostor.url("/x")), refused);
  ASSERT_TRUE(refused->failed);
  EXPECT_EQ(refused->error->code(), ns::NSURLErrorUserCancelledAuthentication);
  EXPECT_EQ(impostor.requestCount(), 0u);
}

TEST_F(URLConnectionTLS, KeyPinningComparesSubjectPublicKeyInfo) {
  // The pin is the key's SubjectPublicKeyInfo encoding, not the certificate, so any certificate
  // for the same key matches.
  ns::Bytes pinnedKey = server.identity().subjectPublicKeyInfoDER;
  auto judge = [pinnedKey](const ns::URLAuthenticationChallengeRef& challenge) {
    auto trust = challenge->protectionSpace()->serverTrust();
    // Evaluate first: only a chain that passes the default checks is compared.
    if (trust && sec::Trust::isTrustedResult(trust->evaluate()) && sec::chainContainsPublicKey(*trust, {pinnedKey}))
      challenge->sender()->useCredential(ns::URLCredential::credentialForTrust(trust), *challenge);
    else
      challenge->sender()->cancelAuthenticationChallenge(*challenge);
  };
  auto good = std::make_shared<TrustRecorder>();
  good->judge = judge;
  load(requestFor(server.url("/x")), good);
  EXPECT_TRUE(good->finished);

  // Same CA, same host, different key: refused.
  LoopbackServer rekeyed(TestCertificates::shared()->issue({}));
  ASSERT_TRUE(rekeyed.start());
  rekeyed.on("GET", "/x", LoopbackServer::text("x"));
  auto bad = std::make_shared<TrustRecorder>();
  bad->judge = judge;
  load(requestFor(rekeyed.url("/x")), bad);
  ASSERT_TRUE(bad->failed);
  // Cancelling the challenge gives the cancelled-authentication code, not the
  // untrusted-certificate one.
  EXPECT_EQ(bad->error->code(), ns::NSURLErrorUserCancelledAuthentication);
}

TEST_F(URLConnectionTLS, AnAnswerCanComeLaterFromAnotherThread) {
  auto recorder = std::make_shared<TrustRecorder>();
  std::vector<std::thread> answers;
  // The judge returns at once and answers from a new thread; answers is captured by reference so
  // the threads can be joined after the load.
  recorder->judge = [&](const ns::URLAuthenticationChallengeRef& challenge) {
    // The thread holds its own copy of the challenge pointer, keeping the challenge alive after
    // the judge has returned.
    answers.emplace_back([challenge] {
      auto trust = challenge->protectionSpace()->serverTrust();
      challenge->sender()->useCredential(ns::URLCredential::credentialForTrust(trust), *challenge);
      // A second answer to the same challenge changes nothing.
      challenge->sender()->cancelAuthenticationChallenge(*challenge);
    });
  };
  load(requestFor(server.url("/x")), recorder);
  // Every std::thread must be joined before the vector is destroyed, since destroying a joinable
  // thread terminates the process.
  for (auto& t : answers) t.join();
  EXPECT_TRUE(recorder->finished);
  // The load completed with the credential, so the later cancel on the same challenge had no
  // effect.
  EXPECT_EQ(text(recorder->data), "secret");
}

TEST_F(URLConnectionTLS, DefaultHandlingFromTheOlderCallbacks) {
  // A delegate with only the older pair, declining server trust: default handling applies.
  class Older : public TrustRecorder {
   public:
    // Forwarding to the base implementation makes this override act as if it were absent, so the
    // connection falls back to its default server-trust handling.
    void connectionWillSendRequestForAuthenticationChallenge(ns::URLConnection& c,
                                                             const ns::URLAuthenticationChallengeRef& ch) override {
      ns::URLConnectionAuthenticationDelegate::connectionWillSendRequestForAuthenticationChallenge(c, ch);
    }
  };
  // With the test authority still trusted, default handling lets the load finish.
  EXPECT_TRUE(load(requestFor(server.url("/x")), std::make_shared<Older>())->finished);
  sec::Trust::setExtraAnchors({});
  // Without anchors, the same default handling refuses the server with the untrusted-certificate
  // code.
  auto refused = load(requestFor(server.url("/x")), std::make_shared<Older>());
  ASSERT_TRUE(refused->failed);
  EXPECT_EQ(refused->error->code(), ns::NSURLErrorServerCertificateUntrusted);
}
