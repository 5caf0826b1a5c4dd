// One gateway call on the wire: the exact form body and header fields, gzip from 160 bytes, the
// ETag / If-None-Match / 304 round through the URL cache, the answer's character set, and the
// cookie jar's header.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "RpcTestSupport.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/HTTPCookieLimits.h"
#include "platform/net/HTTPCookieStorage.h"
#include "rpc/APHTTPCookieStorage.h"
#include "rpc/DTRpcErrors.h"
#include "rpc/DTURLCache.h"

using namespace rpctest;
using gatewaytest::GatewayAnswer;

namespace {

// Copies the raw bytes into a string as they are, with no character decoding, so bodies compare
// byte for byte.
std::string text(const ns::Bytes& b) { return std::string(b.begin(), b.end()); }

// Every call goes to the loopback gateway's URL with a method from the fixture. make() leaves the
// operation unqueued, so the request it built at creation can be inspected first. run() queues it
// on the client's queue and blocks until it finishes.
class RpcOperationTest : public GatewayTest {
 protected:
  // Runs one operation on the client's queue and waits for it.
  std::shared_ptr<DTRpcOperation> run(const std::string& operationType, std::optional<ns::Array> params,
                                      bool gzip = false, const std::string& returnType = "@\"NSString\"") {
    auto op = make(operationType, std::move(params), returnType);
    // Set before queuing, so the operation sees the switch when it runs.
    op->setRequestBodyGZip(gzip);
    client->requestQueue()->addOperation(op);
    op->waitUntilFinished();
    return op;
  }
  std::shared_ptr<DTRpcOperation> make(const std::string& operationType, std::optional<ns::Array> params,
                                       const std::string& returnType = "@\"NSString\"") {
    return std::make_shared<DTRpcOperation>(ns::URL::URLWithString(peer.gatewayURL()), method(operationType, returnType),
                                            std::move(params));
  }
};

}  // namespace

// Calls buildRequestDataWithMethod directly, with no gateway. The parameters become JSON that is
// percent-encoded into requestData, while the operation type goes in as written, so its '&', '='
// and space stay raw. With no parameter array at all, requestData is a literal unencoded [],
// unlike an empty array, which is sent as %5B%5D. In the reserved case -._~ stay as they are, and
// é goes out as its two UTF-8 bytes, %C3%A9.
TEST(DTRpcOperationBody, WritesTheFormBodyExactly) {
  auto city = std::make_shared<RpcAddress>();
  city->city = "b";
  struct Case {
    const char* what;
    std::string operationType;
    std::optional<ns::Array> params;
    std::string body;
  } cases[] = {
      {"one model", "op", ns::Array{city}, "operationType=op&requestData=%5B%7B%22city%22%3A%22b%22%7D%5D"},
      {"only null", "op", ns::Array{ns::Value::null()}, "operationType=op&requestData=%5Bnull%5D"},
      {"an empty array", "op", ns::Array{}, "operationType=op&requestData=%5B%5D"},
      {"no array at all", "op", std::nullopt, "operationType=op&requestData=[]"},
      {"the operation type unescaped", "a&b=c d", std::nullopt, "operationType=a&b=c d&requestData=[]"},
      {"every reserved character encoded", "op", ns::Array{"!*'();:@&=+$,/?%#[] -._~é"},
       "operationType=op&requestData=%5B%22%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20-._~%C3%A9%22%5D"},
  };
  for (const auto& c : cases) {
    DTRpcMethod m;
    m.operationType = c.operationType;
    EXPECT_EQ(text(DTRpcOperation::buildRequestDataWithMethod(m, c.params)), c.body) << c.what;
  }
}

// Checks the request twice: once as built at creation, and once as the loopback gateway received
// it.
TEST_F(RpcOperationTest, SendsTheFormPostWithItsHeaderFields) {
  peer.answerResult("rpc.wire", "ok");
  auto op = make("rpc.wire", ns::Array{1});
  auto request = op->request();
  EXPECT_EQ(request->HTTPMethod(), "POST");
  // The request carries a 10-second timeout.
  EXPECT_DOUBLE_EQ(request->timeoutInterval(), 10.0);
  std::vector<std::string> names;
  for (const auto& [name, value] : request->headerFields()) names.push_back(name);
  // The header fields come in exactly this order. Cookie is not among them before the run, yet the
  // request holds an empty Cookie field after it.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "uuid", "Connection", "Content-Length"}));
  std::string uuid = request->valueForHTTPHeaderField("uuid").value_or("");
  // The uuid field is lowercase hex grouped 8-4-4-4-12.
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << uuid;
  // Each new operation draws a fresh uuid.
  EXPECT_NE(make("rpc.wire", ns::Array{1})->request()->valueForHTTPHeaderField("uuid"), uuid);
  // copy() keeps the form body byte for byte.
  EXPECT_EQ(op->copy()->request()->HTTPBody(), request->HTTPBody());
  EXPECT_NE(op->copy()->request()->valueForHTTPHeaderField("uuid"), uuid) << "a copy is built afresh";

  client->requestQueue()->addOperation(op);
  op->waitUntilFinished();
  EXPECT_TRUE(op->resultObject().isEqual("ok"));
  auto received = peer.lastCall().request;
  EXPECT_EQ(received.method, "POST");
  // The form goes to the gateway's /mgw.htm path.
  EXPECT_EQ(received.path, "/mgw.htm");
  EXPECT_EQ(received.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(received.header("uuid"), uuid);
  EXPECT_EQ(received.header("Connection"), "Keep-Alive");
  EXPECT_EQ(received.header("Content-Length"), std::to_string(received.body.size()));
  // Present even when the jar has nothing: the field goes out empty (which the loopback server's
  // parser does not keep, so it is checked on the request as sent).
  EXPECT_EQ(op->request()->valueForHTTPHeaderField("Cookie").value_or("<absent>"), "");
  // SetUp emptied the URL cache, so there is no tag to revalidate.
  EXPECT_FALSE(received.hasHeader("If-None-Match"));
  EXPECT_EQ(received.bodyText(), "operationType=rpc.wire&requestData=%5B1%5D");
}

// In these cases gzip happens only when it is asked for and the plain form is at least 160 bytes.
// Compressed or not, the gateway decodes the same form, and Content-Length states the bytes
// actually on the wire.
TEST_F(RpcOperationTest, CompressesBodiesFrom160Bytes) {
  // "operationType=" + type + "&requestData=[]" is 29 bytes plus the type.
  struct Case {
    std::size_t bodyLength;
    bool gzip;
    bool compressed;
  } cases[] = {{159, true, false}, {160, true, true}, {400, true, true}, {400, false, false}};
  for (const auto& c : cases) {
    // The nine characters of rpc.gzip. plus the 29 fixed bytes set the padding. For 159, there are
    // 121 x's, giving a 130-character type and a 159-byte form.
    std::string type = "rpc.gzip." + std::string(c.bodyLength - 29 - 9, 'x');
    peer.answerResult(type, "ok");
    auto op = run(type, std::nullopt, c.gzip);
    EXPECT_TRUE(op->resultObject().isEqual("ok")) << c.bodyLength;
    auto call = peer.lastCall();
    std::string plain = "operationType=" + type + "&requestData=[]";
    // Guards the arithmetic above, so a wrong length fails here rather than as a gzip mismatch.
    ASSERT_EQ(plain.size(), c.bodyLength);
    EXPECT_EQ(call.gzip, c.compressed) << c.bodyLength;
    EXPECT_EQ(call.bodyText, plain) << "the gateway reads the same form either way";
    EXPECT_EQ(call.request.header("Content-Length"), std::to_string(call.wireLength));
    // A compressed body must be smaller on the wire; the run of x's compresses well.
    if (c.compressed) EXPECT_LT(call.wireLength, c.bodyLength);
    else EXPECT_EQ(call.wireLength, c.bodyLength);
  }
}

// The first call sends no If-None-Match and gets a tagged answer. The second is built with that
// tag, receives a 304, and is answered from the cache.
TEST_F(RpcOperationTest, RevalidatesWithTheETagAndTakesA304FromTheCache) {
  peer.answerResult("rpc.etag", ns::Dictionary{{"count", 9}}, /*etag=*/true);
  auto first = run("rpc.etag", ns::Array{"same"}, false, "RpcItem");
  ASSERT_FALSE(first->error());
  std::string etag = peer.lastCall().request.header("If-None-Match");
  // The value is empty because nothing was cached yet: SetUp cleared the cache.
  EXPECT_EQ(etag, "");
  auto answered = std::dynamic_pointer_cast<ns::HTTPURLResponse>(first->response());
  ASSERT_TRUE(answered);
  std::string tag = answered->valueForHTTPHeaderField("ETag").value_or("");
  // 34 characters: the quoted 32-hex-digit MD5 of the body, the form CalculateETag gives in the
  // ETag rules test.
  EXPECT_EQ(tag.size(), 34u);
  EXPECT_EQ(tag, gatewaytest::GatewayRpcPeer::etagOf(text(*first->responseData())));

  auto second = make("rpc.etag", ns::Array{"same"}, "RpcItem");
  // The tag is looked up from the body when the operation is created, before anything is queued.
  EXPECT_EQ(second->request()->valueForHTTPHeaderField("If-None-Match").value_or(""), tag);
  client->requestQueue()->addOperation(second);
  second->waitUntilFinished();
  EXPECT_TRUE(peer.lastCall().answeredNotModified);
  ASSERT_FALSE(second->error());
  auto item = second->resultObject().as<RpcItem>();
  ASSERT_TRUE(item) << "the 304 is decoded like the cached 200";
  EXPECT_EQ(item->count, 9);
  // The operation's response is the cached 200, not the 304 the gateway sent.
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(second->response())->statusCode(), 200);

  // Other parameters are another body, another key.
  EXPECT_FALSE(make("rpc.etag", ns::Array{"other"})->request()->valueForHTTPHeaderField("If-None-Match"));
  // The entry lives on disk under the caches directory.
  EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(ns::Sandbox::cachesDirectory() + "/RPC.db"));
  EXPECT_GT(DTURLCache::sharedCache()->currentDiskUsage(), 0u);
}

TEST_F(RpcOperationTest, TheGatewaysConfirmationsWriteNothingToItsCache) {
  // A call whose large answer the gateway then confirms with a 304 again and again: the gateway's
  // cache writes the answer once, and nothing for the 304s.
  const std::string big(200 << 10, 'k');
  // The body is 200 << 10 = 204,800 bytes, large enough that a rewrite on every 304 would show in
  // diskBytesWritten.
  peer.answerResult("rpc.confirmed", big, /*etag=*/true);
  ASSERT_TRUE(run("rpc.confirmed", ns::Array{})->resultObject().isEqual(big));
  // Taken after the first answer has been stored, so only the ten 304 rounds are measured.
  const std::uint64_t before = DTURLCache::sharedCache()->diskBytesWritten();
  for (int n = 0; n < 10; ++n) {
    auto op = run("rpc.confirmed", ns::Array{});
    EXPECT_TRUE(peer.lastCall().answeredNotModified) << n;
    EXPECT_TRUE(op->resultObject().isEqual(big)) << n;
  }
  EXPECT_EQ(DTURLCache::sharedCache()->diskBytesWritten() - before, 0u);
}

TEST_F(RpcOperationTest, CompressedCallsAreCachedUnderTheCompressedBody) {
  // rpc.etag.gzip. is 14 characters. With 200 y's the form is 29 + 14 + 200 = 243 bytes, over the
  // 160-byte threshold, so the gzip call is compressed.
  std::string type = "rpc.etag.gzip." + std::string(200, 'y');
  peer.answerResult(type, "big", true);
  auto first = run(type, ns::Array{}, true);
  ASSERT_TRUE(peer.lastCall().gzip);
  EXPECT_TRUE(first->resultObject().isEqual("big"));
  auto second = make(type, ns::Array{});
  EXPECT_FALSE(second->request()->valueForHTTPHeaderField("If-None-Match"))
      << "the creation-time lookup uses the plain body";
  // The answer is there, under the compressed body the transport sent.
  EXPECT_TRUE(DTURLCache::sharedCache()->cachedResponseForRequest(first->request()));
}

// The override is a well-formed, quoted 32-hex tag that is not the MD5 of the answer. The cache
// therefore refuses the answer, and the next call carries no tag.
TEST_F(RpcOperationTest, AnswersWhoseTagDoesNotMatchTheirBodyAreNotCached) {
  GatewayAnswer a = GatewayAnswer::result("x");
  a.etagOverride = "\"0123456789abcdef0123456789abcdef\"";
  peer.answer("rpc.badtag", a);
  run("rpc.badtag", ns::Array{});
  EXPECT_FALSE(make("rpc.badtag", ns::Array{})->request()->valueForHTTPHeaderField("If-None-Match"));
}

// A bare 304 with nothing cached behind it fails with DTRpcErrorEmptyResponse and leaves the
// operation without a response.
TEST_F(RpcOperationTest, A304WithoutACachedAnswerIsAnEmptyAnswer) {
  GatewayAnswer a;
  a.httpStatus = 304;
  a.rawText = "";
  peer.answer("rpc.304", a);
  auto op = run("rpc.304", ns::Array{});
  ASSERT_TRUE(op->error());
  EXPECT_EQ(op->error()->code(), DTRpcErrorEmptyResponse);
  EXPECT_FALSE(op->response());
}

// In each case the gateway refuses with code 2001 and the memo in the named character set, and the
// memo comes back as the error's description. An unknown character set cannot be decoded, so that
// call fails as an empty response and carries that error's description instead.
TEST_F(RpcOperationTest, DecodesTheAnswerInItsCharacterSet) {
  struct Case {
    const char* charset;
    const char* memo;
    long code;
    const char* description;
  } cases[] = {
      {"utf-8", "中文 memo", 2001, "中文 memo"},
      {"ISO-8859-1", "café", 2001, "café"},
      {"gbk", "网关繁忙", 2001, "网关繁忙"},
      {"", "é by default", 2001, "é by default"},  // no charset named: UTF-8
      {"x-no-such-charset", "m", DTRpcErrorEmptyResponse, "服务端返回的数据为空。"},
  };
  for (const auto& c : cases) {
    GatewayAnswer a = GatewayAnswer::failure(2001, c.memo, "");
    a.charset = c.charset;
    peer.answer("rpc.charset", a);
    auto op = run("rpc.charset", ns::Array{});
    ASSERT_TRUE(op->error()) << c.charset;
    EXPECT_EQ(op->error()->code(), c.code) << c.charset;
    EXPECT_EQ(op->error()->localizedDescription(), c.description) << c.charset;
  }
}

// A memo or tip the gateway writes as a JSON number is the text it was written as.
TEST_F(RpcOperationTest, AMemoWrittenAsANumberIsItsWrittenText) {
  // Parses the text as a bare JSON fragment, so the gateway writes the memo unquoted, as a number.
  auto number = [](const char* json) {
    return ns::JSONSerialization::JSONObjectWithData(std::string_view(json), ns::NSJSONReadingFragmentsAllowed);
  };
  // 20240601123456789012 exceeds the largest 64-bit unsigned integer, and 1.10 would lose its last
  // zero as a double. The description must still match the written text character for character.
  for (const char* written : {"20240601123456789012", "1.10"}) {
    peer.answer("rpc.memo", GatewayAnswer::failure(2001, number(written), ns::Value()));
    auto op = run("rpc.memo", ns::Array{});
    ASSERT_TRUE(op->error()) << written;
    EXPECT_EQ(op->error()->localizedDescription(), written);
  }
}

// The jar holds one cookie for the loopback host and one for another domain. Only the first goes
// out, written as name=value; with its trailing semicolon, and sending removes neither cookie.
TEST_F(RpcOperationTest, SendsTheCookieJarsHeader) {
  auto jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
  jar->setCookie(ns::HTTPCookie::cookieWithProperties(ns::Dictionary{
      {ns::NSHTTPCookieName, "session"}, {ns::NSHTTPCookieValue, "s1"}, {ns::NSHTTPCookieDomain, "127.0.0.1"}, {ns::NSHTTPCookiePath, "/"}}));
  jar->setCookie(ns::HTTPCookie::cookieWithProperties(ns::Dictionary{
      {ns::NSHTTPCookieName, "other"}, {ns::NSHTTPCookieValue, "x"}, {ns::NSHTTPCookieDomain, "elsewhere.test"}, {ns::NSHTTPCookiePath, "/"}}));
  peer.answerResult("rpc.cookie", "ok");
  run("rpc.cookie", ns::Array{});
  EXPECT_EQ(peer.lastCall().request.header("Cookie"), "session=s1;");
  EXPECT_EQ(jar->cookies().size(), 2u);
  jar->deleteAllCookies();
}

// The gateway's cookies go to the RPC jar and come back on its next calls; the platform's shared
// jar neither keeps them nor adds its own.
TEST_F(RpcOperationTest, CookiesTheGatewaySetsComeBackOnItsNextCall) {
  auto jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
  auto shared = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  // The platform's shared jar starts empty except for one page cookie on the gateway's host. This
  // shows that it is neither sent nor joined by the gateway's cookies.
  shared->removeAllCookies();
  auto gateway = ns::URL::URLWithString(peer.gatewayURL());
  shared->setCookie(ns::HTTPCookie::cookieWithProperties(ns::Dictionary{
      {ns::NSHTTPCookieName, "page"}, {ns::NSHTTPCookieValue, "p"}, {ns::NSHTTPCookieDomain, "127.0.0.1"}, {ns::NSHTTPCookiePath, "/"}}));
  struct Case {
    const char* what;
    std::vector<std::string> setCookies;  // the answer to this call
    std::string sent;                     // the Cookie field of the call
  } cases[] = {
      {"an empty jar", {"served=1; Path=/", "route=a; Path=/; HttpOnly"}, ""},
      {"what the gateway set", {"served=2; Path=/"}, "served=1;route=a;"},
      {"replaced in place", {"route=; Path=/; Max-Age=0"}, "served=2;route=a;"},
      {"one deleted", {"elsewhere=1; Domain=other.test; Path=/"}, "served=2;"},
      {"another site's refused", {}, "served=2;"},
  };
  // Each row's sent field shows the effect of the previous row's answer. route keeps its place
  // when served changes, Max-Age=0 removes route, and a cookie for other.test is refused.
  for (const auto& c : cases) {
    GatewayAnswer a = GatewayAnswer::result("ok");
    a.setCookies = c.setCookies;
    peer.answer("rpc.cookie", a);
    auto op = run("rpc.cookie", ns::Array{});
    EXPECT_FALSE(op->error()) << c.what;
    EXPECT_EQ(peer.lastCall().request.header("Cookie"), c.sent) << c.what;
  }
  // Only served=2 is left in the RPC jar.
  EXPECT_EQ(jar->cookies().size(), 1u);
  ASSERT_EQ(shared->cookiesForURL(gateway).size(), 1u);
  EXPECT_EQ(shared->cookiesForURL(gateway)[0]->name(), "page");
  jar->deleteAllCookies();
  shared->removeAllCookies();
}

// A gateway setting cookies without end: the jar keeps its site's share, the Cookie line its
// length, and the call still goes out.
TEST_F(RpcOperationTest, AGatewaySettingCookiesWithoutEndKeepsTheJarsBudget) {
  // Each round answers with 1000 cookies with 60-byte values, far past the per-site cap. The jar
  // stays within kCookiesPerSite and the Cookie field within kCookieLineMaxBytes. After three
  // rounds the jar is full to the cap.
  auto jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
  for (int round = 0; round < 3; ++round) {
    GatewayAnswer a = GatewayAnswer::result("ok");
    for (int i = 0; i < 1000; ++i)
      a.setCookies.push_back("c" + std::to_string(round) + "_" + std::to_string(i) + "=" + std::string(60, 'v') + "; Path=/");
    peer.answer("rpc.flood", a);
    auto op = run("rpc.flood", ns::Array{});
    EXPECT_FALSE(op->error()) << round;
    EXPECT_LE(jar->cookies().size(), ns::kCookiesPerSite) << round;
    EXPECT_LE(peer.lastCall().request.header("Cookie").size(), ns::kCookieLineMaxBytes) << round;
  }
  EXPECT_EQ(jar->cookies().size(), ns::kCookiesPerSite);
  peer.answerResult("rpc.flood", "ok");
  EXPECT_FALSE(run("rpc.flood", ns::Array{})->error());
  // After a plain answer, the next Cookie line is filled close to its limit rather than emptied,
  // and the call still succeeds.
  EXPECT_GT(peer.lastCall().request.header("Cookie").size(), ns::kCookieLineMaxBytes - 100);
  jar->deleteAllCookies();
}

TEST_F(RpcOperationTest, SwitchesTheNetworkActivityIndicator) {
  // Drains switches queued by earlier tests before the handler is installed.
  ns::RunLoop::main()->runUntilIdle();
  std::vector<bool> switches;
  DTURLRequestOperation::setNetworkActivityIndicatorHandler([&](bool visible) { switches.push_back(visible); });
  // Clears the handler when the test leaves, even through a failed ASSERT, because the handler
  // captures the local switches vector.
  struct Reset {
    ~Reset() { DTURLRequestOperation::setNetworkActivityIndicatorHandler(nullptr); }
  } reset;
  peer.answerResult("rpc.indicator", "ok");
  run("rpc.indicator", ns::Array{});
  // Both switches were queued for the main thread before the operation finished.
  ns::RunLoop::main()->runUntilIdle();
  // Looks for an on switch and then an off switch after it; other switches may come in between.
  auto on = std::find(switches.begin(), switches.end(), true);
  ASSERT_NE(on, switches.end());
  EXPECT_NE(std::find(on, switches.end(), false), switches.end());
  EXPECT_FALSE(DTURLRequestOperation::isNetworkActivityIndicatorVisible());

  switches.clear();
  auto quiet = make("rpc.indicator", ns::Array{});
  // With the indicator turned off for this operation, no on switch may be posted at all.
  quiet->setNetworkActivityIndicatorVisible(false);
  client->requestQueue()->addOperation(quiet);
  quiet->waitUntilFinished();
  ns::RunLoop::main()->runUntilIdle();
  EXPECT_EQ(std::count(switches.begin(), switches.end(), true), 0);
}

// A call's answer is read by the one decoding step on its own queue, not on the network thread
// the gateway's calls share: a result and a refusal alike.
TEST_F(RpcOperationTest, AnswersAreReadOnTheDecodingQueue) {
  struct Case {
    const char* name;
    GatewayAnswer answer;
    long code;  // 0: a result
  };
  const Case cases[] = {
      {"a result", GatewayAnswer::result(ns::Value("ok")), 0},
      {"a refusal", GatewayAnswer::failure(2001, "busy", ""), 2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.answer("rpc.decoded", c.answer);
    // The counters are process-wide, so only their change across this one call is compared.
    const ns::AnswerDecodingCounts before = ns::answerDecodingCounts();
    auto op = run("rpc.decoded", ns::Array{});
    const ns::AnswerDecodingCounts after = ns::answerDecodingCounts();
    EXPECT_GT(after.decoded, before.decoded);
    EXPECT_EQ(after.offDecodingQueue, before.offDecodingQueue);
    if (c.code == 0) {
      EXPECT_FALSE(op->error());
      EXPECT_EQ(op->resultObject(), ns::Value("ok"));
    } else {
      ASSERT_TRUE(op->error());
      EXPECT_EQ(op->error()->code(), c.code);
    }
  }
}

TEST_F(RpcOperationTest, AnAnswerDecodingToManyTimesWhatItReceivedIsCachedInMemoryOnly) {
  // 450 KB of one letter in gzip is a few hundred bytes on the wire: the gateway's cache keeps it
  // (its ETag still comes back), but its disk takes nothing of it. The same answer sent plain is
  // written.
  const std::string big(450 << 10, 'z');
  // The body is 450 << 10 = 460,800 bytes. Each row uses its own operation type, so the gzip row's
  // cache entry cannot serve the plain row.
  struct Row {
    const char* name;
    bool gzip;
    bool onDisk;
  } rows[] = {
      {"gzip", true, false},
      {"plain (the control)", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string type = std::string("rpc.big.") + (row.gzip ? "gzip" : "plain");
    GatewayAnswer a = GatewayAnswer::result(big);
    a.etag = true;
    a.gzip = row.gzip;
    peer.answer(type, a);
    const std::uint64_t before = DTURLCache::sharedCache()->diskBytesWritten();
    auto first = run(type, ns::Array{});
    ASSERT_FALSE(first->error());
    // A tag is found for a new request, which shows the answer was kept even when the disk took
    // nothing.
    EXPECT_TRUE(make(type, ns::Array{})->request()->valueForHTTPHeaderField("If-None-Match")) << "kept in memory";
    const std::uint64_t written = DTURLCache::sharedCache()->diskBytesWritten() - before;
    if (row.onDisk) {
      // The plain control writes at least the whole 460,800-byte body.
      EXPECT_GE(written, big.size());
    } else {
      EXPECT_EQ(written, 0u);
    }
  }
}
