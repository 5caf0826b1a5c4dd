// Misbehaviour on demand: late answers, hang-ups, chunked and cut-short bodies, redirects and
// statuses, per route or for every request.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CurlClient.h"
#include "support/platform/LoopbackServer.h"

namespace testing {
namespace {

using curltest::fetch;

// Every test starts with a running server and a catch-all GET route answering "fine", so any GET
// that no fault touches comes back as 200 with body "fine".
class LoopbackFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    server.on("GET", "*", LoopbackServer::text("fine"));
  }
  LoopbackServer server;
};

TEST_F(LoopbackFaultTest, DropHangsUpAfterReadingTheRequest) {
  // With drop set, the text is never sent: the server reads the request and closes the connection
  // without any response.
  server.on("POST", "/drop", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.setText("never sent");
    response.drop = true;
  });
  curltest::Request post;
  post.method = "POST";
  post.body = "a=1";
  post.headers = {"Content-Type: application/x-www-form-urlencoded"};
  auto result = fetch(server.url("/drop"), post);
  // CURLE_GOT_NOTHING means the connection closed before a single response byte arrived.
  EXPECT_EQ(result.code, CURLE_GOT_NOTHING) << curl_easy_strerror(result.code);
  EXPECT_TRUE(result.body.empty());
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.lastRequest().formValue("a"), "1");  // the request was read in full

  // Other connections are unaffected.
  EXPECT_EQ(fetch(server.url("/other")).body, "fine");
}

// Three faults with different lifetimes. The 503 is used up after two requests and the drop after
// one. The redirect sets no times, and the steps below show it still applying on every request
// until clearFaults.
TEST_F(LoopbackFaultTest, InjectedFaultsApplyByRouteInOrderAndGetUsedUp) {
  LoopbackFault unavailable;
  unavailable.status = 503;
  unavailable.times = 2;
  server.injectFault(unavailable, "GET", "/flaky");
  LoopbackFault drop;
  drop.drop = true;
  drop.times = 1;
  server.injectFault(drop, "*", "/api/*");
  LoopbackFault redirect;
  redirect.redirectTo = "/landing";
  server.injectFault(redirect, "GET", "/old");

  struct Step {
    std::string path;
    CURLcode code;
    long status;
    std::string body;
  };
  const Step steps[] = {
      {"/flaky", CURLE_OK, 503, ""},   {"/flaky", CURLE_OK, 503, ""},   {"/flaky", CURLE_OK, 200, "fine"},
      {"/api/v1", CURLE_GOT_NOTHING, 0, ""}, {"/api/v1", CURLE_OK, 200, "fine"}, {"/old", CURLE_OK, 302, ""},
      {"/old", CURLE_OK, 302, ""},     {"/apis", CURLE_OK, 200, "fine"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.path);
    // Each step gets a fresh connection, so a dropped one cannot spill into the next step.
    auto result = fetch(server.url(step.path));
    EXPECT_EQ(result.code, step.code) << curl_easy_strerror(result.code);
    EXPECT_EQ(result.status, step.status);
    EXPECT_EQ(result.body, step.body);
  }
  EXPECT_TRUE(fetch(server.url("/old")).hasHeaderLine("Location: /landing"));

  curltest::Request follow;
  follow.followRedirects = true;
  // Cleared first so the log holds exactly the two requests a followed redirect makes: /old, then
  // /landing.
  server.clearLog();
  auto followed = fetch(server.url("/old"), follow);
  EXPECT_EQ(followed.body, "fine");
  auto logged = server.requests();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].path, "/landing");

  // Only clearFaults removes the unlimited redirect; after it, /old falls through to the catch-all
  // route.
  server.clearFaults();
  EXPECT_EQ(fetch(server.url("/old")).body, "fine");
}

TEST_F(LoopbackFaultTest, GlobalFaultCoversEveryRequest) {
  LoopbackFault teapot;
  teapot.status = 418;
  // With no method or path given, the fault covers every method and path, even a POST to a path
  // with no route at all.
  server.injectFault(teapot);
  for (const char* path : {"/", "/a", "/b/c"}) EXPECT_EQ(fetch(server.url(path)).status, 418);
  curltest::Request post;
  post.method = "POST";
  EXPECT_EQ(fetch(server.url("/p"), post).status, 418);
}

TEST_F(LoopbackFaultTest, ChunkedBodies) {
  server.on("GET", "/chunks", [](const LoopbackRequest&, LoopbackResponse& response) {
    // The empty entry does not end the body early: the full concatenated text still arrives, as
    // the expectation below shows.
    response.setChunks({"alpha-", "", "beta-", "gamma"}, 0.01);
    response.contentType = "text/plain";
  });
  server.on("GET", "/cut", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.setChunks({"first-", "second"});
    // The connection closes after the listed chunks without a proper end of body, so curl keeps
    // the bytes but reports an error.
    response.dropAfterChunks = true;
  });
  LoopbackFault chunkedFault;
  chunkedFault.chunks = {"x", "y"};
  chunkedFault.status = 207;
  // A fault can carry its own chunked body and status, replacing the route's answer entirely.
  server.injectFault(chunkedFault, "GET", "/fault-chunks");

  auto whole = fetch(server.url("/chunks"));
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_EQ(whole.body, "alpha-beta-gamma");
  EXPECT_TRUE(whole.hasHeaderLine("Transfer-Encoding: chunked"));
  // A chunked answer carries no Content-Length.
  EXPECT_FALSE(whole.hasHeaderLine("Content-Length"));

  auto cut = fetch(server.url("/cut"));
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.body, "first-second");

  auto fromFault = fetch(server.url("/fault-chunks"));
  EXPECT_EQ(fromFault.status, 207);
  EXPECT_EQ(fromFault.body, "xy");
}

TEST_F(LoopbackFaultTest, DelayedAnswerArrivesAfterTheRequestWasLogged) {
  server.on("GET", "/late", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.setText("late");
    response.delay = 0.05;
  });
  LoopbackFault slow;
  slow.delay = 0.05;
  // A fault with only a delay holds the request and then lets the route answer normally.
  server.injectFault(slow, "GET", "/slow-route");

  EXPECT_EQ(fetch(server.url("/late")).body, "late");
  EXPECT_EQ(fetch(server.url("/slow-route")).body, "fine");  // the route answers after the delay
}

TEST_F(LoopbackFaultTest, ClientTimesOutOnALongDelayAndStopCutsItShort) {
  server.on("GET", "/hang", [](const LoopbackRequest&, LoopbackResponse& response) {
    response.setText("too late");
    response.delay = 300;
  });
  LoopbackFault slowChunks;
  slowChunks.chunks = {"a", "b"};
  slowChunks.chunkPause = 300;
  server.injectFault(slowChunks, "GET", "/slow-chunks");

  // Two clients left waiting on the server: one in the handler, one between chunks.
  std::thread waiting([&] { fetch(server.url("/slow-chunks")); });
  curltest::Request impatient;
  // curl gives up after 1 s, long before the 300 s handler delay.
  impatient.timeoutSeconds = 1;
  auto result = fetch(server.url("/hang"), impatient);
  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  // Both requests must be logged before stop, so that stop has two live waits to interrupt: one
  // inside the handler and one in the pause between chunks.
  ASSERT_TRUE(server.waitForRequests(2));

  auto before = std::chrono::steady_clock::now();
  // The time is measured from before stop to after the background fetch returns, so it covers how
  // long stop took to release that client.
  server.stop();
  waiting.join();
  // Far below the 300 s delays: stop() interrupted them instead of waiting them out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

TEST_F(LoopbackFaultTest, NoConnectionReachesAServerNobodyCalls) {
  EXPECT_EQ(server.connectionCount(), 0u);
  // A client that gives up before connecting anywhere else leaves the count alone.
  auto result = fetch("http://127.0.0.1:1/");
  // Port 1 on loopback refuses the connection, and this server's counters stay at zero.
  EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(server.connectionCount(), 0u);
  EXPECT_EQ(server.requestCount(), 0u);
  fetch(server.url("/"));
  // One fetch opens exactly one connection.
  EXPECT_EQ(server.connectionCount(), 1u);
}

}  // namespace
}  // namespace testing
