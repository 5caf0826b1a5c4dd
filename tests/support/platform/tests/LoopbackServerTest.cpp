// The loopback server seen from a bare libcurl client: routes, the request log with decoded
// bodies, keep-alive and concurrency, lifecycle.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include "CurlClient.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/platform/LoopbackServer.h"

namespace testing {
namespace {

using curltest::CurlClient;
using curltest::fetch;

// Compresses text in a single deflate call. windowBits 15 + 16 selects the gzip wrapper instead of
// zlib's. The buffer is deflateBound's estimate plus spare room, so Z_FINISH can complete in one
// pass. It is then cut back to total_out, the bytes actually produced.
std::string gzipText(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Only starts the server; with no routes, any path answers 404 "Not Found".
class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  LoopbackServer server;
};

TEST_F(LoopbackServerTest, ServesOnAnEphemeralLoopbackPort) {
  EXPECT_GT(server.port(), 0);
  EXPECT_TRUE(server.isRunning());
  EXPECT_EQ(server.baseURL(), "http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(server.baseURL("localhost"), "http://localhost:" + std::to_string(server.port()));
  EXPECT_EQ(server.url("/a?b=1"), server.baseURL() + "/a?b=1");

  LoopbackServer second;
  ASSERT_TRUE(second.start());
  // Two running servers never share a port.
  EXPECT_NE(second.port(), server.port());
}

TEST_F(LoopbackServerTest, RoutesByMethodAndPath) {
  server.on("GET", "/hello", LoopbackServer::text("hello"));
  // Same path, different method: the routes are kept apart, and this one also sets status 201.
  server.on("POST", "/hello", LoopbackServer::text("posted", "text/plain", 201));
  server.on("*", "/any", LoopbackServer::text("any"));
  server.on("GET", "/files/*", [](const LoopbackRequest& request, LoopbackResponse& response) {
    response.setText("file " + request.path);
  });
  server.on("GET", "/override", LoopbackServer::text("first"));
  // A second route for the same method and path replaces the first, so /override answers "second".
  server.on("GET", "/override", LoopbackServer::text("second"));

  struct Case {
    std::string method;
    std::string path;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/hello", 200, "hello"},
      {"POST", "/hello", 201, "posted"},
      {"PUT", "/hello", 404, "Not Found"},
      {"DELETE", "/any", 200, "any"},
      {"PATCH", "/any", 200, "any"},
      {"GET", "/files/a/b.txt", 200, "file /files/a/b.txt"},
      {"GET", "/files", 404, "Not Found"},
      {"GET", "/override", 200, "second"},
      {"GET", "/nothing", 404, "Not Found"},
      {"HEAD", "/hello", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    curltest::Request request;
    request.method = c.method;
    auto result = fetch(server.url(c.path), request);
    ASSERT_EQ(result.code, CURLE_OK) << curl_easy_strerror(result.code);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
  }
  // Every request is logged, 404s included.
  EXPECT_EQ(server.requestCount(), std::size(cases));
}

TEST_F(LoopbackServerTest, AnswersExactlyWhatTheHandlerSet) {
  server.on("GET", "/json", LoopbackServer::json(ns::Dictionary{{"ok", true}, {"n", 7}, {"s", "a/b"}}));
  server.on("GET", "/custom", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.status = 418;
    response.setHeader("X-One", "1");
    response.addHeader("Set-Cookie", "a=1");
    response.addHeader("Set-Cookie", "b=2");
    response.setText("{\"k\":1}", "application/json");
  });
  server.on("GET", "/gzip", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.setText(std::string(1000, 'z'));
    response.gzip = true;
  });

  auto json = fetch(server.url("/json"));
  // The serializer keeps key insertion order and writes "/" as "\/".
  EXPECT_EQ(json.body, "{\"ok\":true,\"n\":7,\"s\":\"a\\/b\"}");
  EXPECT_TRUE(json.hasHeaderLine("Content-Type: application/json"));

  // No compression unless the handler asks, whatever the client accepts.
  curltest::Request acceptsGzip;
  acceptsGzip.headers = {"Accept-Encoding: gzip, deflate"};
  auto custom = fetch(server.url("/custom"), acceptsGzip);
  EXPECT_EQ(custom.status, 418);
  EXPECT_EQ(custom.body, "{\"k\":1}");
  EXPECT_TRUE(custom.hasHeaderLine("X-One: 1"));
  EXPECT_TRUE(custom.hasHeaderLine("Set-Cookie: a=1"));
  EXPECT_TRUE(custom.hasHeaderLine("Set-Cookie: b=2"));
  EXPECT_FALSE(custom.hasHeaderLine("Content-Encoding"));

  auto gzipped = fetch(server.url("/gzip"));
  EXPECT_TRUE(gzipped.hasHeaderLine("Content-Encoding: gzip"));
  // The client never sets CURLOPT_ACCEPT_ENCODING, so the body arrives still compressed: 1000
  // identical bytes shrink to under 100.
  EXPECT_LT(gzipped.body.size(), 100u);
  EXPECT_EQ(gzipped.body.substr(0, 2), std::string("\x1f\x8b"));
}

TEST_F(LoopbackServerTest, LogsQueryAndHeaders) {
  curltest::Request request;
  request.headers = {"X-Custom: value one", "User-Agent: LoopbackTest/1.0"};
  // The URL mixes an encoded space in the path, "+" in the query, a repeated key, a key with no
  // "=" and a key with an empty value.
  fetch(server.url("/p%20q/r?b=2&a=x+y&a=%E4%B8%AD&flag&empty="), request);

  ASSERT_EQ(server.requestCount(), 1u);
  LoopbackRequest logged = server.lastRequest();
  EXPECT_EQ(logged.method, "GET");
  // target and query stay as sent; path is percent-decoded.
  EXPECT_EQ(logged.target, "/p%20q/r?b=2&a=x+y&a=%E4%B8%AD&flag&empty=");
  EXPECT_EQ(logged.path, "/p q/r");
  EXPECT_EQ(logged.query, "b=2&a=x+y&a=%E4%B8%AD&flag&empty=");
  // Items keep their order and duplicates, with "+" decoded as a space and a missing "=" read as
  // an empty value.
  LoopbackFields expected = {{"b", "2"}, {"a", "x y"}, {"a", "\xE4\xB8\xAD"}, {"flag", ""}, {"empty", ""}};
  EXPECT_EQ(logged.queryItems, expected);
  // With duplicates, queryValue gives the first one.
  EXPECT_EQ(logged.queryValue("a"), "x y");
  // Header lookup ignores case.
  EXPECT_EQ(logged.header("x-custom"), "value one");
  EXPECT_EQ(logged.header("USER-AGENT"), "LoopbackTest/1.0");
  // The client address is kept in remoteAddress and never added among the headers.
  EXPECT_FALSE(logged.hasHeader("REMOTE_ADDR"));
  EXPECT_EQ(logged.remoteAddress, "127.0.0.1");
  EXPECT_GT(logged.remotePort, 0);
  EXPECT_FALSE(logged.tls);
}

TEST_F(LoopbackServerTest, DecodesRequestBodies) {
  const std::string largeValue(20000, 'v');  // beyond any small form-size limit
  const std::string json = "{\"user\":{\"id\":42,\"name\":\"\\u4e2d\"},\"tags\":[\"a\",true,null]}";

  struct Case {
    std::string name;
    std::string contentType;
    std::string body;
    bool gzip;
    bool chunked;
  };
  // The form covers "+" as a space, escaped "&", "=" and "+", and a 20000-byte value.
  const std::string form = "z=1&a=b+c&enc=%26%3D%2B&big=" + largeValue;
  const Case cases[] = {
      {"form", "application/x-www-form-urlencoded", form, false, false},
      {"json", "application/json; charset=utf-8", json, false, false},
      {"gzip-json", "application/json", json, true, false},
      {"gzip-form", "application/x-www-form-urlencoded", form, true, false},
      {"chunked-form", "application/x-www-form-urlencoded", form, false, true},
      {"chunked-gzip-json", "application/vnd.api+json", json, true, true},
      {"text", "text/plain", "just text", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    curltest::Request request;
    request.method = "POST";
    // For gzip cases the wire carries compressed bytes: bodyText must equal the original text,
    // while rawBody equals what was sent.
    request.body = c.gzip ? gzipText(c.body) : c.body;
    request.headers = {"Content-Type: " + c.contentType};
    if (c.gzip) request.headers.push_back("Content-Encoding: gzip");
    // With this header set, curl sends the body in chunks instead of with a Content-Length.
    if (c.chunked) request.headers.push_back("Transfer-Encoding: chunked");
    auto result = fetch(server.url("/submit"), request);
    ASSERT_EQ(result.code, CURLE_OK);

    ASSERT_EQ(server.requestCount(), 1u);
    LoopbackRequest logged = server.lastRequest();
    EXPECT_EQ(logged.method, "POST");
    EXPECT_EQ(logged.bodyText(), c.body);
    EXPECT_EQ(std::string(logged.rawBody.begin(), logged.rawBody.end()), request.body);  // as sent
    EXPECT_EQ(logged.header("Transfer-Encoding"), c.chunked ? "chunked" : "");
    // rfind at position 0 is a prefix test. A form is expected only for urlencoded bodies, and
    // JSON whenever "json" appears anywhere in the type, such as application/vnd.api+json.
    if (c.contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
      LoopbackFields expected = {{"z", "1"}, {"a", "b c"}, {"enc", "&=+"}, {"big", largeValue}};
      EXPECT_EQ(logged.form, expected);
      EXPECT_TRUE(logged.json.isNil());
    } else if (c.contentType.find("json") != std::string::npos) {
      EXPECT_TRUE(logged.form.empty());
      EXPECT_EQ(logged.json["user"]["id"].number()->longLongValue(), 42);
      EXPECT_EQ(logged.json["user"]["name"].str(), "\xE4\xB8\xAD");
      // true is kept as a boolean number, and JSON null as isNull, which differs from isNil, the
      // state of a body that was not parsed.
      EXPECT_TRUE(logged.json["tags"].at(1).number()->isBool());
      EXPECT_TRUE(logged.json["tags"].at(2).isNull());
    } else {
      EXPECT_TRUE(logged.form.empty());
      EXPECT_TRUE(logged.json.isNil());
    }
  }
}

// A truncated JSON body leaves json nil and sets jsonError, while the raw text is still logged.
TEST_F(LoopbackServerTest, MalformedJSONBodyIsLoggedWithItsError) {
  curltest::Request request;
  request.method = "PUT";
  request.body = "{\"a\":";
  request.headers = {"Content-Type: application/json"};
  fetch(server.url("/x"), request);
  LoopbackRequest logged = server.lastRequest();
  EXPECT_EQ(logged.method, "PUT");
  EXPECT_EQ(logged.bodyText(), "{\"a\":");
  EXPECT_TRUE(logged.json.isNil());
  EXPECT_FALSE(logged.jsonError.empty());
}

TEST_F(LoopbackServerTest, DecodesMultipartParts) {
  std::string binary;
  // All 256 byte values followed by a fake boundary line: the part must be cut at the real
  // boundary, not at CRLF or "--" inside the data.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "\r\n--not-a-boundary\r\n";
  curltest::Request request;
  request.parts = {
      {"title", "hello world", "", ""},
      {"avatar", binary, "face.png", "image/png"},
      {"note", "\xE4\xB8\xAD\xE6\x96\x87", "", "text/plain; charset=utf-8"},
  };
  auto result = fetch(server.url("/upload"), request);
  ASSERT_EQ(result.code, CURLE_OK);

  LoopbackRequest logged = server.lastRequest();
  EXPECT_EQ(logged.method, "POST");
  ASSERT_EQ(logged.parts.size(), 3u);
  EXPECT_EQ(logged.parts[0].name, "title");
  EXPECT_EQ(logged.parts[0].text(), "hello world");
  EXPECT_EQ(logged.parts[0].filename, "");
  // part() finds a part by name and returns null for a name that was never sent.
  ASSERT_NE(logged.part("avatar"), nullptr);
  EXPECT_EQ(logged.part("avatar")->filename, "face.png");
  EXPECT_EQ(logged.part("avatar")->contentType, "image/png");
  EXPECT_EQ(logged.part("avatar")->text(), binary);
  EXPECT_EQ(logged.part("note")->text(), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(logged.part("missing"), nullptr);
  std::string raw(logged.rawBody.begin(), logged.rawBody.end());
  EXPECT_NE(raw.find("Content-Disposition: form-data; name=\"avatar\"; filename=\"face.png\""), std::string::npos);
  // For multipart, body stays empty; the content is in parts and rawBody.
  EXPECT_TRUE(logged.body.empty());
}

TEST_F(LoopbackServerTest, KeepAliveReusesOneConnection) {
  server.on("GET", "*", LoopbackServer::text("ok"));
  EXPECT_EQ(server.connectionCount(), 0u);

  CurlClient client;
  // Three requests on one handle share one connection, which the matching client ports confirm.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client.perform(server.url("/k")).code, CURLE_OK);
  EXPECT_EQ(server.connectionCount(), 1u);
  auto logged = server.requests();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].remotePort, logged[2].remotePort);

  // A second handle opens its own connection, from a different client port.
  CurlClient other;
  ASSERT_EQ(other.perform(server.url("/k")).code, CURLE_OK);
  EXPECT_EQ(server.connectionCount(), 2u);
  EXPECT_NE(server.lastRequest().remotePort, logged[0].remotePort);
}

TEST_F(LoopbackServerTest, ConnectionCloseFromEitherSideEndsTheConnection) {
  server.on("GET", "/last", [](const LoopbackRequest&, LoopbackResponse& response) {
    // The server's close forces the client onto a new connection for the next request, hence 2.
    response.setHeader("Connection", "close");
    response.setText("bye");
  });
  server.on("GET", "/more", LoopbackServer::text("more"));

  CurlClient client;
  EXPECT_EQ(client.perform(server.url("/last")).body, "bye");
  EXPECT_EQ(client.perform(server.url("/more")).body, "more");
  EXPECT_EQ(server.connectionCount(), 2u);

  curltest::Request closing;
  closing.headers = {"Connection: close"};
  // The client's close ends connection 2 after this answer, so the following request opens the
  // third.
  EXPECT_EQ(client.perform(server.url("/more"), closing).body, "more");  // on the second connection
  EXPECT_EQ(client.perform(server.url("/more")).body, "more");
  EXPECT_EQ(server.connectionCount(), 3u);
}

TEST_F(LoopbackServerTest, AnswersConcurrentRequests) {
  // Each answer waits until all requests have arrived, which only happens if they are served
  // side by side; idle keep-alive connections are open throughout.
  constexpr std::size_t kClients = 12;
  // Ten keep-alive clients, held in the vector until the test ends, keep idle connections open
  // while the concurrent requests run.
  std::vector<std::unique_ptr<CurlClient>> idle;
  server.on("GET", "/idle", LoopbackServer::text("idle"));
  for (int i = 0; i < 10; ++i) {
    idle.push_back(std::make_unique<CurlClient>());
    ASSERT_EQ(idle.back()->perform(server.url("/idle")).code, CURLE_OK);
  }
  // Cleared so the count the handler waits for starts at zero and counts only /together requests.
  server.clearLog();
  server.on("GET", "/together", [this](const LoopbackRequest&, LoopbackResponse& response) {
    // Each handler blocks until kClients requests are logged, with a guard of 20, and answers
    // "alone" if that never happens.
    response.setText(server.waitForRequests(kClients, 20) ? "together" : "alone");
  });

  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] { bodies[i] = fetch(server.url("/together")).body; });
  }
  for (auto& t : threads) t.join();
  for (const auto& body : bodies) EXPECT_EQ(body, "together");
  // 10 idle connections plus one fresh connection for each of the 12 fetches gives 22.
  EXPECT_EQ(server.connectionCount(), 10u + kClients);
}

TEST_F(LoopbackServerTest, WaitForRequestsGivesUpAfterItsGuard) {
  // Nothing sent yet, so the 0.05 s wait gives up and returns false.
  EXPECT_FALSE(server.waitForRequests(1, 0.05));
  fetch(server.url("/a"));
  EXPECT_TRUE(server.waitForRequests(1, 0.05));
  EXPECT_EQ(server.requestsFor("/a").size(), 1u);
  EXPECT_TRUE(server.requestsFor("/b").empty());
  server.clearLog();
  EXPECT_EQ(server.requestCount(), 0u);
  // On an empty log, lastRequest returns a default request whose method is empty.
  EXPECT_EQ(server.lastRequest().method, "");
}

TEST(LoopbackServerLifecycle, StopIsIdempotentAndRestartKeepsThePort) {
  LoopbackServer server;
  server.stop();  // never started
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(server.start());  // already running
  server.on("GET", "/x", LoopbackServer::text("x"));
  int port = server.port();

  // An idle keep-alive connection stays open across stop(); stop must not wait for it.
  CurlClient client;
  ASSERT_EQ(client.perform(server.url("/x")).body, "x");
  server.stop();
  server.stop();
  EXPECT_FALSE(server.isRunning());
  // Once stopped, the port is closed and the connection is refused.
  EXPECT_EQ(fetch(server.url("/x")).code, CURLE_COULDNT_CONNECT);

  ASSERT_TRUE(server.start());
  // A restart binds the same port again.
  EXPECT_EQ(server.port(), port);
  // stop closed the client's old connection, so this request opens a new one. The log and counters
  // survive the restart: 2 requests on 2 connections.
  EXPECT_EQ(client.perform(server.url("/x")).body, "x");  // routes survive a restart
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.connectionCount(), 2u);
}

// The server is destroyed while the client's keep-alive connection is still open; the destructor
// must still shut the port.
TEST(LoopbackServerLifecycle, DestructorStopsAServerWithOpenConnections) {
  CurlClient client;
  std::string url;
  {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    url = server.url("/");
    client.perform(url);
  }
  EXPECT_EQ(fetch(url).code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace testing
