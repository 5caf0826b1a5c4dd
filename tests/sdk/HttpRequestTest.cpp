/*
 * End-to-end tests of SRequest and SHttpUtils against a local TLS GameServiceServer, whose address
 * SetUp installs as the data center's API override. Each request is started through SHttpUtils and
 * finished by pumping the app's run loop until an Outcome is filled, so the success and failure
 * callbacks run on that loop. The server's request log and the loopback log show what was actually
 * sent. The cases cover public parameters and their order, form encoding, how answers are judged,
 * transport and certificate failures, timeouts in platform time, cancelling, redacted debug lines
 * and the limits on answer size and JSON value count.
 */
#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLError.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/NetworkState.h"
#include "sdk/SHttpEntityBase.h"
#include "sdk/SHttpUtils.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/LoadingThread.h"
#include "support/platform/PlainHttpLanding.h"

using namespace sdktest;
using testing::GameServiceAnswer;
using testing::GameServiceServer;

namespace {

// What one request ended with.
struct Outcome {
  // Set by whichever callback fires; tests pump the run loop until it turns true.
  bool done = false;
  ns::Value answer;
  SErrorRef error;
  SRequestRef request;
};

class HttpRequestTest : public SdkTest {
 protected:
  // Gives the app a display name, which is sent as app_name.
  testing::AppHarness::Options options() override {
    testing::AppHarness::Options o;
    o.info.setObject("演示游戏", "CFBundleDisplayName");
    return o;
  }
  void SetUp() override {
    SdkTest::SetUp();
    // The server must be running before its address is installed as the override below.
    ASSERT_TRUE(server.start());
    addParams(ns::Dictionary{{"platform", ns::Dictionary{{"s_channel_id", "1001"},
                                                         {"apple_id", "1234567890"},
                                                         {"ht_app_key", "hk-1"}}}});
    // Every request in this fixture goes to the local server instead of a configured base.
    SDataCenter::getInstance()->setApiURLOverride(server.apiBase());
    SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}}));
    // A platform plugin must be loaded, or building an address throws, as
    // AddressesNeedAPlatformPlugin shows.
    plugin = loadTestPlugins();
  }
  void TearDown() override {
    // Nulling every box first means a request still in flight after the test cannot write into an
    // Outcome that is gone.
    for (auto& box : boxes) *box = nullptr;
    server.stop();
    SdkTest::TearDown();
  }

  // The callbacks hold the outcome, so a request still running when a test ends writes nowhere
  // it should not.
  SRequest::Success onSuccess(Outcome& o) {
    // The callback holds the box, not the Outcome, so TearDown can detach it later.
    auto box = std::make_shared<Outcome*>(&o);
    boxes.push_back(box);
    return [box](const SRequestRef& r, const ns::Value& answer) {
      // A detached box turns a late callback into a no-op.
      if (!*box) return;
      (*box)->done = true;
      (*box)->answer = answer;
      (*box)->request = r;
    };
  }
  SRequest::Failure onFailure(Outcome& o) {
    auto box = std::make_shared<Outcome*>(&o);
    boxes.push_back(box);
    return [box](const SRequestRef& r, const SErrorRef& error) {
      if (!*box) return;
      (*box)->done = true;
      (*box)->error = error;
      (*box)->request = r;
    };
  }
  std::vector<std::shared_ptr<Outcome*>> boxes;
  // Uses EXPECT rather than ASSERT because the function returns a value; if pumpUntil gives up, a
  // failure is recorded and the unfinished Outcome is returned.
  Outcome post(const std::string& path, const std::optional<ns::Dictionary>& params) {
    Outcome o;
    SHttpUtils::requestWithPath(path, params, onSuccess(o), onFailure(o));
    EXPECT_TRUE(app->pumpUntil([&] { return o.done; }));
    return o;
  }

  GameServiceServer server;
  std::shared_ptr<TestPlatformPlugin> plugin;
};

}  // namespace

TEST_F(HttpRequestTest, PostCarriesEveryPublicParameterToTheGameServiceAddress) {
  // The plugin's custom value for "vhc" replaces the built-in one, and "extra" is added to the
  // form.
  plugin->customParams = ns::Dictionary{{"vhc", "custom-wins"}, {"extra", "1"}};
  Outcome o = post("init", ns::Dictionary{{"roleid", "r1"}, {"level", 3}});
  ASSERT_FALSE(o.error);
  EXPECT_EQ(o.answer["errno"].number()->intValue(), 0);
  EXPECT_EQ(o.request->url(), server.urlFor("init", "demo", "dadodev"));
  // Requests made by requestWithPath carry a 30 second timeout.
  EXPECT_EQ(o.request->timeoutInterval(), 30.0);

  auto requests = server.requests("init");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.shortName, "demo");
  EXPECT_EQ(r.platformKey, "dadodev");
  EXPECT_TRUE(r.raw.tls);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.form) keys.push_back(k);
  // The caller's keys come first in their own order, then the public parameters; the plugin's
  // "extra" follows "lang", and timestamp, chid, appleid and appkey close the form.
  EXPECT_EQ(keys, (std::vector<std::string>{"roleid", "level", "udid", "vname", "vcode", "vcc", "vhc", "os_platform",
                                            "app_identifier", "app_name", "idfa", "mac", "device", "os_vname",
                                            "os_vcode", "resolution", "net_env", "net_market", "cip", "os_brand",
                                            "idfv", "lang", "extra", "timestamp", "chid", "appleid", "appkey"}));
  // Device values are read from the current profile rather than spelled out, so the expectations
  // follow whatever profile the harness pins.
  auto profile = sys::DeviceProfile::current();
  std::string idfa = profile->advertisingIdentifier;
  std::vector<std::pair<const char*, std::string>> expected = {
      {"roleid", "r1"},
      {"level", "3"},
      {"udid", idfa},
      {"vname", "1.0.0"},
      {"vcode", "1"},
      {"vcc", "2.2"},
      {"vhc", "custom-wins"},
      {"os_platform", "ios"},
      {"app_identifier", "com.gamehost.test"},
      {"app_name", "演示游戏"},
      {"idfa", idfa},
      {"device", profile->machine},
      {"os_vname", profile->systemVersion},
      {"os_vcode", profile->systemVersion},
      {"resolution", "375.0*812.0"},
      {"net_env", "wifi"},
      {"net_market", "中国移动"},
      {"os_brand", "Apple"},
      {"idfv", profile->identifierForVendor},
      {"lang", "zh-cn"},
      {"timestamp", "1767225600"},
      {"chid", "1001"},
      {"appleid", "1234567890"},
      {"appkey", "hk-1"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(r.param(key), value) << key;
  // A MAC address is six two-digit groups joined by five colons: 6 * 2 + 5 = 17 characters.
  EXPECT_EQ(r.param("mac").size(), 17u);
  EXPECT_FALSE(r.param("cip").empty());
  EXPECT_EQ(r.raw.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpRequestTest, PublicParameterRules) {
  // A channel id of the game's own wins over the platform's; a given timestamp stays.
  SDataCenter::resetForTesting();
  // These keys sit at the top level with no "platform" section, so the whole file serves as the
  // platform parameters.
  addParams(ns::Dictionary{{"customChannelId", "77"}, {"s_channel_id", "1001"}});
  SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}, {"language", 2}}));
  // true asks for the public parameters; "customChannelId" becomes chid in place of s_channel_id,
  // and with no apple_id configured there is no appleid key.
  auto p = SHttpUtils::requestParams(ns::Dictionary{{"timestamp", "1600000000"}}, true);
  EXPECT_EQ(p["chid"].str(), "77");
  EXPECT_EQ(p["timestamp"].str(), "1600000000");
  EXPECT_EQ(p["lang"].str(), "en");
  EXPECT_FALSE(p.contains("appleid"));
}

TEST_F(HttpRequestTest, WithoutPublicParametersNothingIsAdded) {
  // With false the caller's dictionary comes back unchanged, and nullopt gives an empty one.
  auto p = SHttpUtils::requestParams(ns::Dictionary{{"a", "1"}}, false);
  EXPECT_TRUE(p.isEqual(ns::Dictionary{{"a", "1"}}));
  EXPECT_TRUE(SHttpUtils::requestParams(std::nullopt, false).empty());

  sys::DeviceProfile profile = sys::DeviceProfile::pinned();
  profile.carrier.reset();  // no SIM: no carrier key at all
  sys::DeviceProfile::setCurrent(profile);
  EXPECT_FALSE(SHttpUtils::requestParams(std::nullopt, true).contains("net_market"));
}

TEST_F(HttpRequestTest, ValuesArePercentEncodedByteByByte) {
  Outcome o = post("role", ns::Dictionary{{"name", " &=ü"}, {"safe", "Az09-._~"}, {"plus", "a+b/c"}});
  ASSERT_FALSE(o.error);
  auto r = server.requests("role").at(0);
  std::string body(r.raw.rawBody.begin(), r.raw.rawBody.end());
  // Only A-Z, a-z, 0-9 and - . _ ~ pass unchanged; every other byte, including each UTF-8 byte of
  // ü, becomes %XX, and a space is %20 rather than +.
  EXPECT_EQ(body.rfind("name=%20%26%3D%C3%BC&safe=Az09-._~&plus=a%2Bb%2Fc&", 0), 0u) << body;
  EXPECT_EQ(r.param("name"), " &=ü");

  struct Case {
    const char* in;
    const char* out;
  };
  // Empty text stays empty, and each of the three UTF-8 bytes of the CJK character is encoded
  // separately.
  for (auto c : std::vector<Case>{{"", ""}, {"中", "%E4%B8%AD"}, {"a b", "a%20b"}, {"*!'()", "%2A%21%27%28%29"},
                                  {"\n", "%0A"}})
    EXPECT_EQ(SRequest::urlEncoded(c.in), c.out);
  EXPECT_EQ(SRequest::dic2HttpStr(std::nullopt), "");
  EXPECT_EQ(SRequest::dic2HttpStr(ns::Dictionary()), "");
  // true is sent as 1, and the keys keep the dictionary's order.
  EXPECT_EQ(SRequest::dic2HttpStr(ns::Dictionary{{"n", 12}, {"b", true}, {"f", 1.5}, {"s", "x y"}}),
            "n=12&b=1&f=1.5&s=x%20y");
  // A number from an answer sent on goes as it was written.
  EXPECT_EQ(SRequest::dic2HttpStr(ns::JSONSerialization::JSONObjectWithData(
                std::string_view(R"({"id":20240601123456789012,"x":1.10})")).dictionary()),
            "id=20240601123456789012&x=1.10");
}

TEST_F(HttpRequestTest, GetPutsTheFormIntoTheQuery) {
  Outcome o;
  // This call takes a full address and a method constant; the last argument false leaves out the
  // public parameters, so the query holds only the given form.
  SHttpUtils::requestWithHttpMethodURL(SHttpMethodGet, server.urlFor("init", "demo", "dadodev"), std::nullopt,
                                       onSuccess(o), onFailure(o), false);
  ASSERT_TRUE(app->pumpUntil([&] { return o.done; }));
  // GET is not what the server takes: it answers 405 with a JSON envelope, which is still an answer.
  ASSERT_FALSE(o.error);
  EXPECT_EQ(SHttpEntityBase(o.answer).code(), 405);
  auto logged = server.loopback().lastRequest();
  EXPECT_EQ(logged.method, "GET");
  // Even with no form the target ends in "?".
  EXPECT_EQ(logged.target, "/gs/demo/init/dadodev?");

  Outcome q;
  SHttpUtils::requestWithHttpMethodURL(SHttpMethodGet, server.urlFor("init", "demo", "dadodev"),
                                       ns::Dictionary{{"q", "a b"}}, onSuccess(q), onFailure(q), false);
  ASSERT_TRUE(app->pumpUntil([&] { return q.done; }));
  EXPECT_EQ(server.loopback().lastRequest().target, "/gs/demo/init/dadodev?q=a%20b");

  // A method that is neither sends nothing, and its caller hears why, once.
  std::size_t before = server.loopback().requestCount();
  Outcome none;
  // 7 matches neither method, so nothing is sent; the failure arrives later on the run loop with
  // NSURLErrorUnsupportedURL.
  auto request = SHttpUtils::requestWithHttpMethodURL(7, server.urlFor("init", "demo", "dadodev"), std::nullopt,
                                                      onSuccess(none), onFailure(none), false);
  ASSERT_TRUE(app->pumpUntil([&] { return none.done; }));
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->code, ns::NSURLErrorUnsupportedURL);
  EXPECT_EQ(none.error->message, "unsupported request method 7");
  EXPECT_FALSE(request->isRunning());
  EXPECT_EQ(server.loopback().requestCount(), before);
}

TEST_F(HttpRequestTest, AnswersAreJudgedByTheirBodyNotTheirStatus) {
  struct Case {
    const char* what;
    GameServiceAnswer answer;
    bool failure;
    long code;  // the envelope's code, or the error's
  };
  // A JSON body succeeds whatever the status, but an array has no envelope, so its code reads -1;
  // a body that is not JSON, empty included, fails with NSJSONErrorCode.
  std::vector<Case> cases = {
      {"JSON on a server error", GameServiceAnswer(ns::Dictionary{{"errno", 0}}, 500), false, 0},
      {"JSON that is an array", GameServiceAnswer(ns::Array{1, 2}), false, -1},
      {"HTML page", GameServiceAnswer::text("<html>busy</html>"), true, ns::NSJSONErrorCode},
      {"empty body", GameServiceAnswer::text("", "application/json"), true, ns::NSJSONErrorCode},
      {"errno as text", GameServiceAnswer(ns::Dictionary{{"errno", "30001"}, {"errmsg", "stop"}}), false, 30001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each queued answer serves the next "order" request, one per case.
    server.queueAnswer("order", c.answer);
    Outcome o = post("order", std::nullopt);
    if (c.failure) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->code, c.code);
      EXPECT_FALSE(o.error->message.empty());
    } else {
      ASSERT_FALSE(o.error);
      EXPECT_EQ(SHttpEntityBase(o.answer).code(), c.code);
    }
  }
}

TEST(SHttpEntityBaseTest, EnvelopeReading) {
  struct Case {
    const char* what;
    ns::Value answer;
    long code;
    std::optional<std::string> message;
    bool hasData;
  };
  // Only a dictionary is an envelope: a missing errno counts as 0, an errno given as text is
  // parsed, and data counts only when it is a dictionary; anything else reads code -1 with the
  // message "Parse error".
  std::vector<Case> cases = {
      {"errno 0 without a message", ns::Dictionary{{"errno", 0}}, 0, std::nullopt, false},
      {"no errno counts as 0", ns::Dictionary{{"errmsg", "x"}}, 0, "x", false},
      {"errno as text", ns::Dictionary{{"errno", "30001"}}, 30001, std::nullopt, false},
      {"data member", ns::Dictionary{{"errno", 30002}, {"errmsg", "m"}, {"data", ns::Dictionary{{"a", 1}}}}, 30002, "m",
       true},
      {"data that is no dictionary", ns::Dictionary{{"errno", 0}, {"data", "text"}}, 0, std::nullopt, false},
      {"nothing", ns::Value(), -1, "Parse error", false},
      {"an array", ns::Array{1}, -1, "Parse error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SHttpEntityBase e(c.answer);
    EXPECT_EQ(e.code(), c.code);
    // success holds exactly when the code is 0.
    EXPECT_EQ(e.success(), c.code == 0);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.jsonData().has_value(), c.hasData);
    EXPECT_TRUE(e.response().isEqual(c.answer));
    EXPECT_EQ(e.copy()->code(), c.code);
  }
  // A default-built envelope reads the same as a nil answer.
  EXPECT_EQ(SHttpEntityBase().code(), -1);
}

TEST_F(HttpRequestTest, TransportFailuresReachTheFailureCallbackAsErrors) {
  // Offline fails before any connection is made, so the server counts no request.
  sys::NetworkState::shared().setOffline(true);
  Outcome offline = post("init", std::nullopt);
  ASSERT_TRUE(offline.error);
  EXPECT_EQ(offline.error->code, ns::NSURLErrorNotConnectedToInternet);
  EXPECT_EQ(offline.error->message, ns::URLErrorDescription(ns::NSURLErrorNotConnectedToInternet));
  sys::NetworkState::shared().setOffline(false);
  EXPECT_EQ(server.requestCount(), 0u);

  // hangUp closes the connection without an answer, which surfaces as
  // NSURLErrorNetworkConnectionLost.
  server.queueAnswer("init", GameServiceAnswer::hangUp());
  Outcome dropped = post("init", std::nullopt);
  ASSERT_TRUE(dropped.error);
  EXPECT_EQ(dropped.error->code, ns::NSURLErrorNetworkConnectionLost);

  // Text that is no URL fails later, on this run loop, like any other failure.
  SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "my game"}}));
  // The space in the shortName "my game" is what makes the built address unusable; the done check
  // right after the call confirms nothing is reported synchronously.
  Outcome bad;
  SHttpUtils::requestWithPath("init", std::nullopt, onSuccess(bad), onFailure(bad));
  EXPECT_FALSE(bad.done);
  ASSERT_TRUE(app->pumpUntil([&] { return bad.done; }));
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->code, ns::NSURLErrorUnsupportedURL);
}

TEST_F(HttpRequestTest, TimesOutAfterThirtySecondsOfPlatformTime) {
  // The request's 30 second limit runs on app time, which the test advances by hand, independent
  // of the server's real delay.
  GameServiceAnswer slow = GameServiceAnswer::envelope(0);
  slow.delay = 60;  // real seconds; cut short when the server stops
  server.queueAnswer("login", slow);
  Outcome o;
  SHttpUtils::requestWithPath("login", std::nullopt, onSuccess(o), onFailure(o));
  // Waits until the request has reached the server and for the loading thread, so that advancing
  // the clock acts on a request already in flight.
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("login") == 1; }));
  ASSERT_TRUE(testing::waitForLoadingThread());
  // 29.5 seconds is still inside the limit; one more second crosses 30 and triggers the timeout.
  app->advance(29.5);
  EXPECT_FALSE(o.done);
  app->advance(1);
  ASSERT_TRUE(app->pumpUntil([&] { return o.done; }));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, ns::NSURLErrorTimedOut);
}

TEST_F(HttpRequestTest, CancelledRequestsCallNothing) {
  GameServiceAnswer slow = GameServiceAnswer::envelope(0);
  slow.delay = 0.5;
  server.queueAnswer("init", slow);
  server.queueAnswer("role", slow);
  Outcome a, b;
  auto first = SHttpUtils::requestWithPath("init", std::nullopt, onSuccess(a), onFailure(a));
  auto second = SHttpUtils::requestWithPath("role", std::nullopt, onSuccess(b), onFailure(b));
  // cancelAndCleanCallback also drops the callbacks, so success() turns false; cancel only stops
  // the request and keeps them.
  first->cancelAndCleanCallback();
  EXPECT_FALSE(first->success());
  second->cancel();
  EXPECT_TRUE(second->success());  // cancel keeps the callbacks
  EXPECT_FALSE(second->isRunning());
  // After the server settles and the run loop is pumped, neither cancelled request may have called
  // back.
  ASSERT_TRUE(server.waitForRequests("", 0));
  app->pump();
  EXPECT_FALSE(a.done);
  EXPECT_FALSE(b.done) << (b.error ? b.error->message : "");

  // The same request can run again after a cancel.
  second->asyncExecute();
  ASSERT_TRUE(app->pumpUntil([&] { return b.done; }));
  EXPECT_FALSE(b.error);
}

TEST_F(HttpRequestTest, DebugLinesRedactSecretsAndDeviceIdentifiers) {
  // The login answer carries a token, which the response line must hide.
  server.queueAnswer("login", GameServiceAnswer::envelope(0, "", GameServiceServer::defaultLoginData()));
  ns::LogCapture quiet;
  // With debug off nothing is logged, not even the request line.
  post("login", ns::Dictionary{{"username", "player1"}, {"sign", "s3cr3t-sign"}, {"logintime", "1767225600"}});
  EXPECT_TRUE(quiet.lines().empty());  // debug off: nothing

  SDataCenter::getInstance()->setDebugEnabled(true);
  ns::LogCapture log;
  post("login", ns::Dictionary{{"username", "player1"}, {"sign", "s3cr3t-sign"}, {"logintime", "1767225600"}});
  auto lines = log.lines();
  // With debug on there is one request line, giving the address and the form as a query, and one
  // response line.
  ASSERT_EQ(lines.size(), 2u);
  std::string prefix = "QNSDK:Post:" + server.urlFor("login", "demo", "dadodev") +
                       "?username=player1&sign=<redacted>&logintime=1767225600&udid=<redacted>&";
  EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("&idfa=<redacted>&mac=<redacted>&"), std::string::npos);
  EXPECT_NE(lines[0].find("&idfv=<redacted>&"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("QNSDK:response={", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("\"token\":\"<redacted>\""), std::string::npos);
  auto profile = sys::DeviceProfile::current();
  // None of these values, the sign and the device identifiers among them, may appear in either
  // line.
  for (const std::string& secret : {std::string("s3cr3t-sign"), std::string("a148faa8d76b100a"),
                                    profile->advertisingIdentifier, profile->identifierForVendor})
    for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << secret;
}

// The debug line is made from the one decode of the answer: an answer refused unread is not
// parsed for the log either, and its text (secrets and all) stays out of the line.
TEST_F(HttpRequestTest, DebugLinesOfAnswersRefusedUnreadSayWhy) {
  // The object, the token string, the list and its 1 + kRecordAnswerJSONValues zeros make
  // kRecordAnswerJSONValues + 4 values, over the limit, so the answer is refused before parsing.
  std::string text = R"({"token":"tok-in-clear","list":[0)";
  for (std::size_t i = 0; i < ns::kRecordAnswerJSONValues; ++i) text += ",0";
  server.queueAnswer("init", GameServiceAnswer::text(text + "]}", "application/json"));
  SDataCenter::getInstance()->setDebugEnabled(true);
  ns::LogCapture log;
  const ns::AnswerDecodingCounts before = ns::answerDecodingCounts();
  Outcome o = post("init", std::nullopt);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, ns::NSJSONErrorCode);
  // Exactly one decode is counted for the request, so writing the log line did not parse the
  // answer a second time.
  EXPECT_EQ(ns::answerDecodingCounts().decoded - before.decoded, 1u);
  std::vector<std::string> responses;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("tok-in-clear"), std::string::npos);
    if (line.rfind("QNSDK:response=", 0) == 0) responses.push_back(line);
  }
  ASSERT_EQ(responses.size(), 1u) << testing::PrintToString(log.lines());
  EXPECT_EQ(responses[0].rfind("QNSDK:response=<not read: ", 0), 0u) << responses[0];
  EXPECT_NE(responses[0].find("more than 65536 JSON values"), std::string::npos) << responses[0];
}

TEST_F(HttpRequestTest, AddressesNeedAPlatformPlugin) {
  // With no plugin loaded, requestWithPath throws an objc::Exception named "request" before
  // sending anything.
  SPluginManager::getInstance()->unLoadAllPlugins();
  try {
    SHttpUtils::requestWithPath("init", std::nullopt, nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "request");
    EXPECT_EQ(e.reason(), "SPluginPlatform instance is nil");
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

namespace {

// A device that does not trust the loopback server's certificate authority.
class UntrustedServerTest : public HttpRequestTest {
 protected:
  testing::AppHarness::Options options() override {
    auto o = HttpRequestTest::options();
    // The test certificate authority is not trusted here, so the TLS handshake itself fails.
    o.trustTestCA = false;
    return o;
  }
};

}  // namespace

TEST_F(UntrustedServerTest, CertificatesAreAlwaysVerified) {
  Outcome o = post("init", std::nullopt);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, ns::NSURLErrorServerCertificateUntrusted);
  // No request reaches the server, because verification fails before the request is sent.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpRequestTest, HostNamesAreAlwaysVerified) {
  // A certificate issued for another host name fails verification even though its authority is
  // trusted.
  GameServiceServer wrongHost(testing::TestCertificates::shared()->issueForWrongHost());
  ASSERT_TRUE(wrongHost.start());
  SDataCenter::getInstance()->setApiURLOverride(wrongHost.apiBase());
  Outcome o = post("init", std::nullopt);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, ns::NSURLErrorServerCertificateUntrusted);
  EXPECT_EQ(wrongHost.requestCount(), 0u);
  wrongHost.stop();
}

TEST_F(HttpRequestTest, HostileAnswersFailAtTheAnswerLimitWithBoundedMemoryAndALogLine) {
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    // Every method and path gets the hostile answer of this kind.
    server.loopback().on("*", "*", testing::hostileAnswer(kind));
    ns::LogCapture log;
    testing::PeakMemoryGrowth memory;
    // Without a resettable peak resident size the memory check cannot run, so the test is skipped.
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    Outcome o = post("init", std::nullopt);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, ns::NSURLErrorDataLengthExceedsMaximum);
    // Peak memory growth during the request must stay below the budget.
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
    // One line says which address failed and why.
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
      if (line.rfind("SRequest: ", 0) == 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    // The failure line starts with the full https address of the local server and then names the
    // error domain, code and reason.
    EXPECT_EQ(lines[0].rfind("SRequest: https://127.0.0.1:" + std::to_string(server.loopback().port()) + "/", 0), 0u);
    EXPECT_NE(lines[0].find(" failed (NSURLErrorDomain -1103: resource exceeds maximum size)"), std::string::npos);
  }
}

// An answer within the answer limit whose JSON would make more values than any reply needs is
// refused before it is parsed, as unreadable, with the usual failure line.
TEST_F(HttpRequestTest, AnswersOfTooManyJSONValuesAreRefusedUnparsed) {
  // zeros(n) builds an array of n - 1 zeros, n JSON values in all: zeros(3) is "[0,0]", the array
  // plus two numbers.
  auto zeros = [](std::size_t values) {
    std::string text = "[";
    for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
  };
  const struct {
    std::size_t values;
    bool refused;
  } rows[] = {{ns::kRecordAnswerJSONValues, false}, {ns::kRecordAnswerJSONValues + 1, true}, {3u << 19, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.values);
    server.queueAnswer("init", GameServiceAnswer::text(zeros(row.values), "application/json"));
    ns::LogCapture log;
    Outcome o = post("init", std::nullopt);
    if (!row.refused) {
      EXPECT_FALSE(o.error);
      ASSERT_TRUE(o.answer.isArray());
      EXPECT_EQ(o.answer.array()->count(), row.values - 1);
      continue;
    }
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, ns::NSJSONErrorCode);
    // A refused answer leaves the answer nil.
    EXPECT_TRUE(o.answer.isNil());
    EXPECT_TRUE(log.contains("SRequest: https://127.0.0.1:")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("more than 65536 JSON values")) << testing::PrintToString(log.lines());
  }
}

TEST_F(HttpRequestTest, ARedirectToPlainHttpIsRefused) {
  // A plain http server that would answer if reached; the TLS server redirects every request to
  // it.
  testing::PlainHttpLanding plain(testing::LoopbackServer::jsonText(R"({"code":0})"));
  ASSERT_TRUE(plain.started());
  server.loopback().on("*", "*", plain.redirectHere("/api"));
  Outcome o = post("init", std::nullopt);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, ns::NSURLErrorAppTransportSecurityRequiresSecureConnection);
  // The redirect is refused before the plain server is contacted.
  EXPECT_EQ(plain.requestCount(), 0u);
}
