// The gateway network client against the loopback gateway peer: the sealed request goes out
// with the envelope headers, the peer opens it, and its enveloped answer opens on the client;
// transport failures, rejected answers and the 30-second time-out reach the failure block.
#include <gtest/gtest.h>

#include "payclient/APayGatewaySettings.h"
#include "payclient/PayClientTestSupport.h"
#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/transport/APayGzip.h"
#include "payclient/transport/APayNetwork.h"
#include "payclient/transport/APaySecurity.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/URLError.h"
#include "support/paygateway/PayGatewayPeer.h"
#include "support/platform/AppHarness.h"
#include "support/platform/DrippingAnswer.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/LoadingThread.h"

using paytest::bytes;
using paytest::GatewayAnswer;
using paytest::GatewayExchange;
using paytest::text;

namespace {

// Both blocks of post() fill the same Reply, and each sets done, so a wait ends on success or
// failure alike; onMain records whether that block ran on the main thread.
struct Reply {
  bool done = false;
  bool onMain = false;
  ns::Value JSON;
  ns::Dictionary headers;
  ns::ErrorRef error;
};

class GatewayTest : public ::testing::Test {
 protected:
  // The gateway host and the log host both name the loopback peer. The peer's own public key is
  // the configured key, so requests sealed by the client open with the peer's private key.
  static testing::AppHarness::Options optionsFor(const paytest::PayGatewayPeer& peer) {
    testing::AppHarness::Options o;
    o.bundleIdentifier = "com.gamehost.shop";
    o.info.setObject(peer.host(), APayGatewaySettings::kGatewayHostKey);
    o.info.setObject(peer.host(), APayGatewaySettings::kLogHostKey);
    o.info.setObject(peer.publicKey(), APayGatewaySettings::kPublicKeyKey);
    return o;
  }
  // The stored "public_key" entry is removed before and after each test, so the security object
  // falls back to the configured key, which is the peer's own.
  void SetUp() override {
    ASSERT_TRUE(peerStarted);
    APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
  }
  void TearDown() override { APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key"); }

  // A nullopt url lets the client choose the gateway address, which with these settings is the
  // peer's /mgw.htm. The Reply is shared with both blocks, so it stays alive after post returns
  // and until a block runs.
  std::shared_ptr<Reply> post(const std::optional<std::string>& url, const ns::Dictionary& headers,
                              const std::optional<ns::Bytes>& body) {
    auto reply = std::make_shared<Reply>();
    network->postWithUrl(
        url, headers, body,
        [reply](const ns::Value& JSON, const ns::Dictionary& fields) {
          reply->done = true;
          reply->onMain = ns::RunLoop::isMainThread();
          reply->JSON = JSON;
          reply->headers = fields;
        },
        [reply](const ns::ErrorRef& error) {
          reply->done = true;
          reply->onMain = ns::RunLoop::isMainThread();
          reply->error = error;
        });
    return reply;
  }
  // pumpUntil runs the app's loop until the reply is done or 20 seconds pass; false means neither
  // block ran in time.
  bool wait(const std::shared_ptr<Reply>& reply) { return app.pumpUntil([&] { return reply->done; }, 20); }

  // A business request as the processor lays it out: head, then the sealed parameters.
  struct Sealed {
    APayRequestKey key;
    ns::Bytes body;
    ns::Dictionary headers;
  };
  // The parameters JSON is gzipped before it is sealed under a fresh request key. The headers
  // therefore say Msp-Gzip true, and the peer gunzips after opening; the key is kept so the answer
  // can be opened later.
  Sealed seal(const ns::Value& head, const ns::Value& parameters) {
    Sealed s;
    ap_random_request_key(&s.key);
    auto zipped = gzipCompressWithData(ns::JSONSerialization::dataWithJSONObject(parameters));
    auto sealed = APaySecurity::sharedSecurity()->encryptData(*zipped, s.key);
    EXPECT_TRUE(sealed);
    s.body = *ap_request_body(ns::JSONSerialization::dataWithJSONObject(head), sealed);
    s.headers = APaySecurity::requestHeaders(APayZipTypeGzip);
    return s;
  }

  // The JSON inside an enveloped answer, opened with the request's key.
  static ns::Value open(const ns::Bytes& answer, APayRequestKey key, bool gzip) {
    std::size_t headLength = std::stoul(text(ns::Bytes(answer.begin(), answer.begin() + 5)));
    std::size_t at = 5 + headLength;
    std::size_t cipherLength = std::stoul(text(ns::Bytes(answer.begin() + static_cast<long>(at), answer.begin() + static_cast<long>(at + 5))));
    ns::Bytes cipher(answer.begin() + static_cast<long>(at + 5), answer.begin() + static_cast<long>(at + 5 + cipherLength));
    auto plain = APaySecurity::sharedSecurity()->decryptData(cipher, key);
    if (!plain) return ns::Value();
    if (gzip) plain = gzipDecompressWithData(*plain);
    return plain ? ns::JSONSerialization::JSONObjectWithData(*plain) : ns::Value();
  }

  paytest::PayGatewayPeer peer;
  bool peerStarted = peer.start();  // before the app: its settings name the peer's port
  testing::AppHarness app{optionsFor(peer)};
  // A new client for each test, so no queue or state carries over between tests.
  std::shared_ptr<APayNetwork> network = std::make_shared<APayNetwork>();
};

}  // namespace

TEST_F(GatewayTest, ASealedRequestReachesThePeerAndItsEnvelopedAnswerOpens) {
  ns::Dictionary head{{"data", ns::Dictionary{{"namespace", "com.apay.mobilecashier"}, {"api_name", "com.apay.mcpay"},
                                              {"api_version", "4.9.0"}}}};
  ns::Dictionary parameters{{"action", ns::Dictionary{{"type", "cashier"}, {"method", "main"}}}, {"external_info", "order"}};
  // The peer puts the external_info it read back into its answer, so the client's side shows that
  // the parameters were opened, not only that a reply arrived.
  peer.setScript([](const GatewayExchange& x) {
    return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
                                    ns::Dictionary{{"end_code", "0"}, {"got", x.parametersJSON["external_info"]}});
  });
  Sealed s = seal(head, parameters);
  auto reply = post(std::nullopt, s.headers, s.body);
  ASSERT_TRUE(wait(reply));
  ASSERT_FALSE(reply->error) << reply->error->description();
  EXPECT_TRUE(reply->onMain);

  // What the peer read.
  GatewayExchange x = peer.lastExchange();
  ASSERT_TRUE(x.opened) << x.failure;
  EXPECT_EQ(x.request.path, "/mgw.htm");
  EXPECT_TRUE(x.request.tls);
  EXPECT_EQ(x.request.method, "POST");
  EXPECT_EQ(x.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(x.header("Operation-Type"), "apay.msp.cashier.dispatch.bytes");
  EXPECT_EQ(x.header("Msp-Gzip"), "true");
  EXPECT_EQ(x.header("AppId"), "SHOP");
  EXPECT_EQ(x.header("Version"), "2.0");
  // "Msp-Param" goes out with an empty value, which the loopback server's parser does not
  // keep; the request carries it.
  EXPECT_EQ(APayNetwork::requestWithUrl(peer.url(), s.headers, s.body)->valueForHTTPHeaderField("Msp-Param"),
            std::optional<std::string>(""));
  // The key block is the 128-byte RSA block of a 1024-bit key, so its length field reads 00128.
  EXPECT_EQ(x.keyBlockLengthField, "00128");
  EXPECT_EQ(x.requestKey, std::string(s.key.text()));
  EXPECT_EQ(x.headJSON, ns::Value(head));
  EXPECT_EQ(x.parametersJSON, ns::Value(parameters));
  // Length fields are five zero-padded decimal digits; a 90-byte head gives "00090".
  EXPECT_EQ(x.headLengthField, ns::format("%05d", static_cast<int>(x.head.size())));
  EXPECT_EQ(x.cipherLengthField, ns::format("%05d", static_cast<int>(x.cipher.size())));

  // What the client got: the raw envelope and the header fields; it opens under the request key.
  ASSERT_TRUE(reply->JSON.isData());
  EXPECT_EQ(reply->headers["Msp-Gzip"].str(), "true");
  ns::Value answer = open(*reply->JSON.bytes(), s.key, true);
  EXPECT_EQ(answer["end_code"].str(), "0");
  EXPECT_EQ(answer["got"].str(), "order");
}

TEST_F(GatewayTest, AnAnswerCarryingANewPublicKeyMovesLaterSealsToIt) {
  std::string oldKey = peer.publicKey();
  // The first request has no "again" parameter and gets a head-only answer carrying a rotated key.
  // The second gets an ungzipped answer (third argument false), which is why it is opened with
  // gzip false below.
  peer.setScript([this](const GatewayExchange& x) {
    if (x.parametersJSON["again"].isNil())
      return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary{{"public_key", peer.rotateKey()}}}}}},
                                      ns::Value());
    return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary()}}, ns::Dictionary{{"ok", true}}, false);
  });
  Sealed first = seal(ns::Dictionary{{"data", ns::Dictionary()}}, ns::Dictionary{{"n", 1}});
  auto reply = post(std::nullopt, first.headers, first.body);
  ASSERT_TRUE(wait(reply));
  ns::Bytes answer = *reply->JSON.bytes();
  std::size_t headLength = std::stoul(text(ns::Bytes(answer.begin(), answer.begin() + 5)));
  // No cipher length field follows the head, so the envelope ends at 5 + headLength.
  EXPECT_EQ(answer.size(), 5 + headLength);  // head only
  ns::Value headJSON = ns::JSONSerialization::JSONObjectWithData(ns::Bytes(answer.begin() + 5, answer.end()));
  std::string newKey = headJSON["data"]["params"]["public_key"].str();
  ASSERT_NE(newKey, oldKey);
  // Sealing reads the stored key ahead of the configured one, so saving newKey here is what puts
  // the second request under the rotated key.
  ASSERT_TRUE(APaySecurity::sharedSecurity()->savePublicKey(newKey));

  Sealed second = seal(ns::Dictionary{{"data", ns::Dictionary()}}, ns::Dictionary{{"again", true}});
  reply = post(std::nullopt, second.headers, second.body);
  ASSERT_TRUE(wait(reply));
  ASSERT_TRUE(peer.lastExchange().opened) << peer.lastExchange().failure;
  EXPECT_EQ(open(*reply->JSON.bytes(), second.key, false)["ok"], ns::Value(true));
}

TEST_F(GatewayTest, HeadOnlyRequestsAndExplicitAddresses) {
  network->setUrl("https://elsewhere.invalid/x");  // has no effect
  // Log headers for an unzipped body carry no Msp-Gzip, and a nullopt sealed part makes the body
  // the length-prefixed head alone.
  auto reply = post(std::nullopt, APaySecurity::logRequestHeaders(APayZipTypeNone), *ap_request_body(bytes("{}"), std::nullopt));
  ASSERT_TRUE(wait(reply));
  GatewayExchange x = peer.lastExchange();
  EXPECT_TRUE(x.opened);
  EXPECT_FALSE(x.sealed);
  EXPECT_EQ(x.request.path, "/mgw.htm");
  EXPECT_FALSE(x.hasHeader("Msp-Gzip"));

  // An explicit URL overrides the gateway path. The numeric X-Number value is dropped from the
  // headers, and a nullopt body goes out empty.
  reply = post(APayGatewaySettings::logURL(), ns::Dictionary{{"Msp-Gzip", "false"}, {"X-Number", 5}}, std::nullopt);
  ASSERT_TRUE(wait(reply));
  x = peer.lastExchange();
  EXPECT_EQ(x.request.path, "/sdklog.do");
  EXPECT_EQ(x.header("Msp-Gzip"), "false");
  EXPECT_FALSE(x.hasHeader("X-Number"));  // only text headers are sent
  EXPECT_TRUE(x.request.body.empty());

  // A header named Content-Type replaces the octet-stream one.
  auto request = APayNetwork::requestWithUrl(peer.url(), ns::Dictionary{{"Content-Type", "text/plain"}}, bytes("b"));
  EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type").value_or(""), "text/plain");
  EXPECT_EQ(request->HTTPMethod(), "POST");
  EXPECT_EQ(request->timeoutInterval(), 30);
  EXPECT_EQ(*request->HTTPBody(), bytes("b"));
}

TEST_F(GatewayTest, RejectedAnswersAndTransportFailuresReachTheFailureBlock) {
  // code 0 means the success block must run, and emptyValue then says whether the JSON must be
  // nil. Error statuses give -1011, a non-empty image body gives -1016, and an empty image body or
  // a plain answer succeeds.
  struct Case {
    GatewayAnswer answer;
    long code;  // 0: success
    bool emptyValue;
  };
  std::vector<Case> cases = {
      {GatewayAnswer::raw(bytes("server broke"), 500, "text/plain"), -1011, false},
      {GatewayAnswer::raw(bytes("no"), 404, "application/json"), -1011, false},
      {GatewayAnswer::raw(bytes("<png>"), 200, "image/png"), -1016, false},
      {GatewayAnswer::raw(ns::Bytes(), 200, "image/png"), 0, true},
      {GatewayAnswer::plain(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary{{"tid", "T"}}}}}}), 0, false},
  };
  for (const auto& c : cases) {
    // c is captured by reference; this holds because the script is replaced before the next loop
    // step, and wait returns only after this case's answer is done.
    peer.setScript([&](const GatewayExchange&) { return c.answer; });
    auto reply = post(std::nullopt, ns::Dictionary(), bytes("00002{}"));
    ASSERT_TRUE(wait(reply));
    EXPECT_TRUE(reply->onMain);
    if (c.code) {
      ASSERT_TRUE(reply->error) << c.answer.status;
      EXPECT_EQ(reply->error->code(), c.code);
    } else {
      ASSERT_FALSE(reply->error) << reply->error->description();
      EXPECT_EQ(reply->JSON.isNil(), c.emptyValue);
    }
  }

  // Nobody listening.
  int port = peer.server().port();
  peer.server().stop();
  auto reply = post("https://127.0.0.1:" + std::to_string(port) + "/mgw.htm", ns::Dictionary(), bytes("x"));
  ASSERT_TRUE(wait(reply));
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(reply->error->code(), ns::NSURLErrorCannotConnectToHost);

  // Not an address at all.
  reply = post(std::string("http://bad host/\x01"), ns::Dictionary(), std::nullopt);
  ASSERT_TRUE(wait(reply));
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(reply->error->code(), ns::NSURLErrorBadURL);
}

TEST_F(GatewayTest, AGatewayThatDoesNotAnswerTimesOutAfterThirtySeconds) {
  peer.setScript([](const GatewayExchange&) {
    GatewayAnswer a = GatewayAnswer::plain(ns::Dictionary());
    return a;
  });
  // The peer holds its answer for 60 seconds, beyond the client's 30-second request time-out.
  peer.server().injectFault(testing::LoopbackFault{.delay = 60});
  auto reply = post(std::nullopt, ns::Dictionary(), bytes("00002{}"));
  // The request must have reached the peer and the loading thread must be idle before the clock
  // moves, or advance could pass the time before the time-out timer exists.
  ASSERT_TRUE(peer.server().waitForRequests(1));
  ASSERT_TRUE(testing::waitForLoadingThread());
  // After 29 simulated seconds the time-out must not have fired yet; a further 2 takes the clock
  // to 31, past 30.
  app.advance(29);
  EXPECT_FALSE(app.pumpUntil([&] { return reply->done; }, 0.2));
  app.advance(2);
  ASSERT_TRUE(wait(reply));
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(reply->error->code(), ns::NSURLErrorTimedOut);
}

// A gateway that keeps its answer coming a byte at a time, each within the 30 s between bytes,
// holds the post no longer than the answer deadline every connection has.
TEST_F(GatewayTest, ADrippingGatewayEndsThePostAtTheAnswerDeadline) {
  testing::DrippingAnswer drip;
  peer.server().on("*", "*", drip.handler());
  auto reply = post(std::nullopt, ns::Dictionary(), bytes("00002{}"));
  testing::DripDriver driver{[this](double seconds) { app.advance(seconds); },
                             [this](const std::function<bool()>& condition, double realSeconds) {
                               return app.pumpUntil(condition, realSeconds);
                             }};
  // endsAt drives the drip with simulated time, and checks that the post is still open just before
  // the default answer deadline and has ended just after it.
  auto ends = drip.endsAt(ns::URLRequest::kDefaultAnswerDeadline, 20, driver, [&] { return reply->done; });
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(reply->error->code(), ns::NSURLErrorTimedOut);
}

TEST_F(GatewayTest, ManyPostsRunTogether) {
  std::vector<std::shared_ptr<Reply>> replies;
  std::vector<Sealed> sealed;
  for (int i = 0; i < 6; ++i) {
    sealed.push_back(seal(ns::Dictionary{{"data", ns::Dictionary()}}, ns::Dictionary{{"i", i}}));
    replies.push_back(post(std::nullopt, sealed.back().headers, sealed.back().body));
  }
  // The client's queue keeps the default concurrency limit, so all six posts may be in flight at
  // once.
  EXPECT_EQ(network->operationQueue()->maxConcurrentOperationCount(), ns::OperationQueue::kDefaultMaxConcurrentOperationCount);
  ASSERT_TRUE(app.pumpUntil([&] {
    for (auto& r : replies)
      if (!r->done) return false;
    return true;
  }, 30));
  for (int i = 0; i < 6; ++i) {
    ASSERT_FALSE(replies[i]->error) << i;
    // With no script set, the peer echoes the opened parameters under "echo". Each answer must
    // open under its own request's key and carry its own i, which shows the replies were not
    // crossed.
    EXPECT_EQ(open(*replies[i]->JSON.bytes(), sealed[i].key, true)["echo"]["i"].number()->intValue(), i);
  }
  // defaultClient returns the same instance on every call.
  EXPECT_EQ(APayNetwork::defaultClient(), APayNetwork::defaultClient());
}

TEST_F(GatewayTest, HostileAnswersFailThePostAtTheAnswerLimitWithBoundedMemory) {
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    peer.server().on("*", "*", testing::hostileAnswer(kind));
    ns::LogCapture log;
    testing::PeakMemoryGrowth memory;
    // Peak memory growth cannot be measured here, so the test is skipped rather than passed.
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    auto reply = post(std::nullopt, ns::Dictionary(), bytes("00002{}"));
    ASSERT_TRUE(wait(reply));
    ASSERT_TRUE(reply->error);
    // Each hostile answer must end at the answer size limit with -1103, while memory growth stays
    // under the budget. The log must name the failed URL with that error.
    EXPECT_EQ(reply->error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
    EXPECT_TRUE(log.contains("APURLConnectionOperation: https://")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("/mgw.htm failed (NSURLErrorDomain -1103: resource exceeds maximum size)"));
  }
}
