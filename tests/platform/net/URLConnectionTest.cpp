// URL connections over plain HTTP against a loopback server: event order and thread, methods and
// bodies, redirects, chunked and compressed answers, failures, time-outs on the platform clock,
// cancellation and the connection's own lifetime.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "NetTestSupport.h"
#include "platform/net/HTTPCookieStorage.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Fixture: a plain HTTP loopback server started before each test; each test adds the routes it
// needs.
class URLConnectionHTTP : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(server.start());
  }
  // Starts a connection with a fresh Recorder and pumps the main loop until the recorder reports
  // done; EXPECT still hands back the recorder when the wait runs out.
  std::shared_ptr<Recorder> load(const ns::URLRequestRef& request) {
    auto recorder = std::make_shared<Recorder>();
    ns::URLConnection::connectionWithRequest(request, recorder);
    EXPECT_TRUE(pumpUntil([&] { return recorder->done(); }));
    return recorder;
  }
  LoopbackServer server;
};

}  // namespace

TEST_F(URLConnectionHTTP, DeliversEventsInOrderOnTheStartingThread) {
  server.on("GET", "/hello", [](const LoopbackRequest&, LoopbackResponse& r) {
    // The MIME type keeps only the part before the semicolon, and the charset parameter becomes
    // the text encoding name.
    r.setText("hello there", "text/plain; charset=ISO-8859-1");
    r.setHeader("X-Thing", "1");
    // The lower-case header name checks that the response reads header names without regard to
    // case.
    r.setHeader("content-disposition", "attachment; filename=\"greeting.txt\"");
  });
  auto recorder = load(requestFor(server.url("/hello")));
  EXPECT_EQ(recorder->folded(), (std::vector<std::string>{"request", "response 200", "data", "finish"}));
  EXPECT_FALSE(recorder->offThread);
  EXPECT_EQ(text(recorder->data), "hello there");

  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(recorder->response);
  ASSERT_TRUE(http);
  EXPECT_EQ(http->URL()->absoluteString(), server.url("/hello"));
  EXPECT_EQ(http->MIMEType().value_or(""), "text/plain");
  EXPECT_EQ(http->textEncodingName().value_or(""), "ISO-8859-1");
  // 11 is the length of "hello there".
  EXPECT_EQ(http->expectedContentLength(), 11);
  // The file name comes from the filename parameter of the Content-Disposition header.
  EXPECT_EQ(http->suggestedFilename(), "greeting.txt");
  // Lookup by field name ignores case: "x-thing" finds the field sent as "X-Thing".
  EXPECT_EQ(http->valueForHTTPHeaderField("x-thing").value_or(""), "1");
  // allHeaderFields gives the key in capitalised form even though the server sent it in lower
  // case.
  EXPECT_EQ(http->allHeaderFields()["Content-Disposition"].str(), "attachment; filename=\"greeting.txt\"");

  auto logged = server.lastRequest();
  EXPECT_EQ(logged.method, "GET");
  // The client has to offer gzip; the compressed-answer test depends on it.
  EXPECT_NE(logged.header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_FALSE(logged.header("User-Agent").empty());
}

TEST_F(URLConnectionHTTP, SendsMethodsHeadersAndBodies) {
  // "*" matches any method, so one handler answers every case with the method and body it
  // received.
  server.on("*", "/echo", [](const LoopbackRequest& req, LoopbackResponse& r) {
    r.setText(req.method + ":" + req.bodyText());
  });
  struct Case {
    const char* method;
    std::optional<std::string> body;
    const char* answer;
  } cases[] = {
      {"POST", std::string("a=1&b=x%20y"), "POST:a=1&b=x%20y"},
      {"PUT", std::string("{\"k\":1}"), "PUT:{\"k\":1}"},
      {"DELETE", std::nullopt, "DELETE:"},
      {"PATCH", std::string("p"), "PATCH:p"},
      {"POST", std::nullopt, "POST:"},
      {"GET", std::string("ignored"), "GET:"},  // a GET body is not sent
  };
  for (const auto& c : cases) {
    auto request = requestFor(server.url("/echo"), c.method);
    // Cases without a body set none, so their echo ends right after the colon.
    if (c.body) request->setHTTPBody(bytes(*c.body));
    request->setValue("application/x-www-form-urlencoded", "content-type");
    request->setValue("Yes", "X-Custom-Header");
    // The value holds CR LF: the whole field must be dropped, so neither it nor the line tucked
    // inside it reaches the server.
    request->setValue("evil\r\nX-Injected: 1", "X-Split");
    request->setValue("999", "Content-Length");  // stale; the real length is sent
    auto recorder = load(request);
    ASSERT_TRUE(recorder->finished) << c.method;
    EXPECT_EQ(text(recorder->data), c.answer) << c.method;
    auto logged = server.lastRequest();
    EXPECT_EQ(logged.header("X-Custom-Header"), "Yes");
    EXPECT_FALSE(logged.hasHeader("X-Split"));
    EXPECT_FALSE(logged.hasHeader("X-Injected"));
  }
  // front() is the first request logged for /echo, the POST case; its body "a=1&b=x%20y" is 11
  // bytes, and that length is sent instead of the stale 999.
  auto form = server.requestsFor("/echo").front();
  // The server decodes %20 to a space.
  EXPECT_EQ(form.formValue("b"), "x y");
  EXPECT_EQ(form.header("Content-Length"), "11");

  // A method that is not a token never reaches the wire.
  std::size_t before = server.requestCount();
  // Both methods contain a space and the first also CR LF, so neither is a single token.
  for (const char* method : {"GET /x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", "GET /x"}) {
    auto refused = load(requestFor(server.url("/echo"), method));
    ASSERT_TRUE(refused->error) << method;
    EXPECT_EQ(refused->error->code(), ns::NSURLErrorBadURL) << method;
  }
  EXPECT_EQ(server.requestCount(), before);

  // HEAD reads the head only.
  server.on("GET", "/big", LoopbackServer::text(std::string(5000, 'x')));
  auto head = load(requestFor(server.url("/big"), "HEAD"));
  EXPECT_TRUE(head->finished);
  // The head states a length of 5000, yet no body bytes are delivered.
  EXPECT_TRUE(head->data.empty());
  EXPECT_EQ(head->response->expectedContentLength(), 5000);
}

TEST_F(URLConnectionHTTP, ReportsUploadProgress) {
  server.on("POST", "/upload", LoopbackServer::status(204));
  auto request = requestFor(server.url("/upload"), "POST");
  // 300000 bytes, each of value 7.
  request->setHTTPBody(ns::Bytes(300000, 7));
  auto recorder = load(request);
  EXPECT_TRUE(recorder->finished);
  // Both progress totals equal the body size, so every byte was counted as sent.
  EXPECT_EQ(recorder->bodyBytesSent, 300000);
  EXPECT_EQ(recorder->bodyBytesExpected, 300000);
  EXPECT_EQ(server.lastRequest().body.size(), 300000u);
}

TEST_F(URLConnectionHTTP, FollowsRedirectsThroughTheDelegate) {
  // /old answers 302 and /keep 307, both pointing at /new, which echoes the method and body it
  // gets.
  server.on("*", "/old", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/new", 302); });
  server.on("*", "/keep", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/new", 307); });
  server.on("*", "/new", [](const LoopbackRequest& req, LoopbackResponse& r) { r.setText(req.method + ":" + req.bodyText()); });

  auto post = requestFor(server.url("/old"), "POST");
  post->setHTTPBody(bytes("x=1"));
  auto recorder = load(post);
  // The redirect reaches the delegate before the final response.
  EXPECT_EQ(recorder->folded(), (std::vector<std::string>{"request", "redirect 302", "response 200", "data", "finish"}));
  EXPECT_EQ(text(recorder->data), "GET:");  // a 302 after POST asks with GET
  EXPECT_EQ(recorder->response->URL()->absoluteString(), server.url("/new"));
  // redirects holds the redirect responses; the first carries the server's Location as sent,
  // relative.
  EXPECT_EQ(recorder->redirects.at(0)->valueForHTTPHeaderField("Location").value_or(""), "/new");

  auto keep = requestFor(server.url("/keep"), "POST");
  keep->setHTTPBody(bytes("x=1"));
  EXPECT_EQ(text(load(keep)->data), "POST:x=1");  // 307 keeps method and body

  // A delegate that refuses the redirect gets the redirect answer itself.
  auto refusing = std::make_shared<Recorder>();
  // Returning null refuses the redirect, so the 302 itself becomes the final response and the load
  // finishes without following it.
  refusing->onRedirect = [](const ns::URLRequestRef&, const ns::URLResponseRef&) { return nullptr; };
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/old")), refusing);
  ASSERT_TRUE(pumpUntil([&] { return refusing->done(); }));
  EXPECT_EQ(refusing->folded(), (std::vector<std::string>{"request", "redirect 302", "response 302", "finish"}));
  // Two requests have reached /new so far, from the POST and the 307 loads; the refused redirect
  // added none.
  EXPECT_EQ(server.requestsFor("/new").size(), 2u);

  // A delegate may change where the redirect goes.
  server.on("GET", "/elsewhere", LoopbackServer::text("elsewhere"));
  auto steering = std::make_shared<Recorder>();
  // The delegate returns a changed copy of the proposed request with another URL, and the
  // connection follows that instead.
  steering->onRedirect = [&](const ns::URLRequestRef& r, const ns::URLResponseRef&) -> ns::URLRequestRef {
    auto changed = r->mutableCopy();
    changed->setURL(ns::URL::URLWithString(server.url("/elsewhere")));
    return changed;
  };
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/old")), steering);
  ASSERT_TRUE(pumpUntil([&] { return steering->done(); }));
  EXPECT_EQ(text(steering->data), "elsewhere");

  // A server cannot send the client to the device's own files.
  server.on("GET", "/tofile", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("file:///etc/passwd", 302); });
  auto toFile = load(requestFor(server.url("/tofile")));
  ASSERT_TRUE(toFile->failed);
  EXPECT_EQ(toFile->error->code(), ns::NSURLErrorUnsupportedURL);
  EXPECT_TRUE(toFile->data.empty());

  // A redirect back to itself never ends; the connection gives up with the too-many-redirects
  // code.
  server.on("GET", "/loop", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/loop", 302); });
  auto looping = load(requestFor(server.url("/loop")));
  ASSERT_TRUE(looping->failed);
  EXPECT_EQ(looping->error->code(), ns::NSURLErrorHTTPTooManyRedirects);
}

TEST_F(URLConnectionHTTP, ReadsChunkedAndCompressedAnswers) {
  // Three chunks sent without a Content-Length.
  server.on("GET", "/chunks", [](const LoopbackRequest&, LoopbackResponse& r) { r.setChunks({"ab", "cd", "ef"}); });
  server.on("GET", "/gzip", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.setText(std::string(2000, 'z') + "end");
    // The body is sent gzip-compressed; the client must deliver the decompressed text.
    r.gzip = true;
  });
  server.on("GET", "/cut", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.setChunks({"ab", "cd"});
    // The server closes after these chunks without ending the chunked body.
    r.dropAfterChunks = true;
  });
  auto chunked = load(requestFor(server.url("/chunks")));
  EXPECT_TRUE(chunked->finished);
  EXPECT_EQ(text(chunked->data), "abcdef");
  // -1 means the length was not known in advance, as the chunked answer gives no Content-Length.
  EXPECT_EQ(chunked->response->expectedContentLength(), -1);

  auto gz = load(requestFor(server.url("/gzip")));
  EXPECT_TRUE(gz->finished);
  EXPECT_EQ(text(gz->data), std::string(2000, 'z') + "end");

  auto cut = load(requestFor(server.url("/cut")));
  ASSERT_TRUE(cut->failed);
  // A chunked body cut short counts as a lost connection, not a finished load.
  EXPECT_EQ(cut->error->code(), ns::NSURLErrorNetworkConnectionLost);
  EXPECT_EQ(cut->error->localizedDescription(), "The network connection was lost.");
}

TEST_F(URLConnectionHTTP, ReusesConnections) {
  server.on("GET", "/r", LoopbackServer::text("r"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(load(requestFor(server.url("/r")))->finished);
  EXPECT_EQ(server.requestCount(), 3u);
  // One connection for three requests: it was kept open and reused between the loads.
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLConnectionHTTP, FailuresCarryTheURLError) {
  // The server closes the connection without answering.
  server.on("GET", "/drop", [](const LoopbackRequest&, LoopbackResponse& r) { r.drop = true; });
  auto dropped = load(requestFor(server.url("/drop")));
  ASSERT_TRUE(dropped->failed);
  EXPECT_EQ(dropped->error->code(), ns::NSURLErrorNetworkConnectionLost);
  EXPECT_EQ(dropped->error->domain(), ns::NSURLErrorDomain);
  // The failing URL is given twice in userInfo, as a string and as a URL object.
  EXPECT_EQ(dropped->error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].str(), server.url("/drop"));
  auto failingURL = dropped->error->userInfo()[ns::NSURLErrorFailingURLErrorKey].as<ns::URL>();
  ASSERT_TRUE(failingURL);
  EXPECT_EQ(failingURL->absoluteString(), server.url("/drop"));

  // Taken before stopping, so the URL still names the port the server had.
  std::string closedURL = server.url("/gone");
  // With the server stopped nothing listens on that port, so the connect is refused.
  server.stop();
  auto refused = load(requestFor(closedURL));
  ASSERT_TRUE(refused->failed);
  EXPECT_EQ(refused->error->code(), ns::NSURLErrorCannotConnectToHost);
  EXPECT_EQ(refused->error->localizedDescription(), "Could not connect to the server.");

  // A scheme the loader does not handle fails with the unsupported-URL code.
  auto unsupported = load(requestFor("ftp://127.0.0.1/x"));
  ASSERT_TRUE(unsupported->failed);
  EXPECT_EQ(unsupported->error->code(), ns::NSURLErrorUnsupportedURL);
  // The refused load shows only the request and the failure, with no response or data events.
  EXPECT_EQ(refused->folded(), (std::vector<std::string>{"request", "fail -1004"}));
}

TEST_F(URLConnectionHTTP, OfflineFailsBeforeAnySocket) {
  server.on("GET", "/x", LoopbackServer::text("x"));
  // Offline makes the load fail at once; connectionCount staying 0 shows no socket was opened.
  sys::NetworkState::shared().setOffline(true);
  auto offline = load(requestFor(server.url("/x")));
  ASSERT_TRUE(offline->failed);
  EXPECT_EQ(offline->error->code(), ns::NSURLErrorNotConnectedToInternet);
  EXPECT_EQ(offline->error->localizedDescription(), "The Internet connection appears to be offline.");
  EXPECT_EQ(server.connectionCount(), 0u);

  sys::NetworkState::shared().setOffline(false);
  // Marks only this host as unreachable, which gives the cannot-find-host code.
  sys::NetworkState::shared().setHostUnreachable("127.0.0.1", true);
  auto unreachable = load(requestFor(server.url("/x")));
  ASSERT_TRUE(unreachable->failed);
  EXPECT_EQ(unreachable->error->code(), ns::NSURLErrorCannotFindHost);
  EXPECT_EQ(unreachable->error->localizedDescription(), "A server with the specified hostname could not be found.");
  EXPECT_EQ(server.connectionCount(), 0u);

  // reset clears both settings, so the next load connects and succeeds.
  sys::NetworkState::shared().reset();
  EXPECT_TRUE(load(requestFor(server.url("/x")))->finished);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLConnectionHTTP, GoingOfflineEndsLoadsInFlight) {
  server.on("GET", "/slow", [](const LoopbackRequest&, LoopbackResponse& r) {
    // The long delay keeps the load in flight while the network goes away.
    r.delay = 5;
    r.setText("late");
  });
  auto recorder = std::make_shared<Recorder>();
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/slow")), recorder);
  // Going offline only after the server has the request tests a load already on the wire.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 1; }));
  sys::NetworkState::shared().setOffline(true);
  ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }));
  EXPECT_EQ(recorder->error->code(), ns::NSURLErrorNotConnectedToInternet);
}

TEST_F(URLConnectionHTTP, TimesOutOnThePlatformClock) {
  server.on("GET", "/slow", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.delay = 2;
    r.setText("late");
  });
  auto request = requestFor(server.url("/slow"));
  request->setTimeoutInterval(1);
  auto recorder = std::make_shared<Recorder>();
  auto started = std::chrono::steady_clock::now();
  ns::URLConnection::connectionWithRequest(request, recorder);
  // The clock is moved only once the request is in flight.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 1; }));
  // The clock has not moved: nothing times out however long the loop runs.
  pumpUntil([&] { return recorder->done(); }, 0.2);
  EXPECT_FALSE(recorder->done());
  // 0.5 seconds is short of the 1-second time-out, so the load keeps running.
  manualClock()->advance(0.5);
  pumpUntil([&] { return recorder->done(); }, 0.1);
  EXPECT_FALSE(recorder->done());
  // 0.5 + 0.6 = 1.1 seconds passes the 1-second time-out, so the next pumps deliver the failure.
  manualClock()->advance(0.6);
  ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }));
  // Less than 1.9 real seconds shows the load never waited out the server's delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));  // never waited for the server
  ASSERT_TRUE(recorder->failed);
  EXPECT_EQ(recorder->error->code(), ns::NSURLErrorTimedOut);
  EXPECT_EQ(recorder->error->localizedDescription(), "The request timed out.");
  // A timed-out load delivers no response or data events.
  EXPECT_EQ(recorder->folded(), (std::vector<std::string>{"request", "fail -1001"}));
}

TEST_F(URLConnectionHTTP, CancelStopsEveryEventAndReleasesTheDelegate) {
  server.on("GET", "/slow", [](const LoopbackRequest&, LoopbackResponse& r) {
    // Three chunks 0.3 seconds apart, so the whole body takes about 0.9 seconds.
    r.setChunks({"one", "two", "three"}, 0.3);
  });
  auto recorder = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> weakRecorder = recorder;
  auto connection = ns::URLConnection::connectionWithRequest(requestFor(server.url("/slow")), recorder);
  // Cancel only once some data has arrived, so the load is cut in the middle.
  ASSERT_TRUE(pumpUntil([&] { return !recorder->data.empty(); }));
  connection->cancel();
  auto seen = recorder->events;
  // The predicate never holds, so the loop runs the whole 1.2 seconds, more than the 0.9 the
  // remaining chunks need.
  pumpUntil([] { return false; }, 1.2);  // the rest of the body would have arrived by now
  EXPECT_EQ(recorder->events, seen);
  // A cancelled load reports neither finish nor failure.
  EXPECT_FALSE(recorder->done());
  recorder.reset();
  // The connection is still in scope, yet dropping the test's reference frees the delegate, so
  // cancel made the connection let go of it.
  EXPECT_TRUE(weakRecorder.expired());
}

TEST_F(URLConnectionHTTP, KeepsItselfAliveAndLetsGoOfItsDelegateWhenDone) {
  server.on("GET", "/x", LoopbackServer::text("x"));
  auto recorder = std::make_shared<Recorder>();
  // The returned shared_ptr is a temporary; only the weak pointer is left, so the connection has
  // to keep itself alive while it loads.
  std::weak_ptr<ns::URLConnection> weakConnection = ns::URLConnection::connectionWithRequest(requestFor(server.url("/x")), recorder);
  EXPECT_FALSE(weakConnection.expired());  // nobody else holds it
  ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }));
  EXPECT_TRUE(recorder->finished);
  // Once the load is done, the connection drops its hold on itself and is destroyed.
  EXPECT_TRUE(pumpUntil([&] { return weakConnection.expired(); }));
  // A count of 1 means nothing else still holds the delegate.
  EXPECT_EQ(recorder.use_count(), 1);
}

TEST_F(URLConnectionHTTP, StartsLaterAndDeliversWhereScheduled) {
  server.on("GET", "/x", LoopbackServer::text("x"));
  auto recorder = std::make_shared<Recorder>();
  // The false argument creates the connection without starting it.
  auto connection = ns::URLConnection::create(requestFor(server.url("/x")), recorder, false);
  pumpUntil([] { return false; }, 0.2);
  // After 0.2 seconds of pumping without a start, the server has seen nothing.
  EXPECT_EQ(server.requestCount(), 0u);
  // Only the tracking mode: a default-mode pass delivers nothing.
  connection->scheduleInRunLoop(ns::RunLoop::main(), ns::UITrackingRunLoopMode);
  connection->start();
  // One default-mode pass whose deadline is the current time, so it handles only what is ready and
  // returns.
  ns::RunLoop::main()->runMode(ns::NSDefaultRunLoopMode, core::Clock::current().now());
  EXPECT_TRUE(recorder->events.empty());
  // Repeated tracking-mode passes deliver the events until the recorder is done.
  ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] {
    ns::RunLoop::main()->runMode(ns::UITrackingRunLoopMode, core::Clock::current().now());
    return recorder->done();
  }));
  EXPECT_TRUE(recorder->finished);
}

TEST_F(URLConnectionHTTP, DeliversOnADelegateQueue) {
  server.on("GET", "/x", LoopbackServer::text("queued"));
  auto recorder = std::make_shared<Recorder>();
  auto queue = dispatch::createSerial("delegate");
  auto connection = ns::URLConnection::create(requestFor(server.url("/x")), recorder, false);
  // Set before start, so every callback runs on this serial queue.
  connection->setDelegateQueue(queue);
  connection->start();
  std::atomic<bool> done{false};
  ASSERT_TRUE(pumpUntil([&] {
    // The recorder is read only inside a sync block on its queue, so the read never overlaps a
    // callback writing it; sync must report success.
    EXPECT_TRUE(dispatch::sync(queue, [&] { done = recorder->done(); }));
    return done.load();
  }));
  EXPECT_TRUE(dispatch::sync(queue, [&] {
    EXPECT_TRUE(recorder->finished);
    EXPECT_EQ(text(recorder->data), "queued");
  }));
}

TEST_F(URLConnectionHTTP, StoresAndSendsCookies) {
  // The shared jar is process-wide, so it is emptied at the start and at the end to keep cookies
  // from passing between tests.
  auto jar = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  jar->removeAllCookies();
  server.on("GET", "/login", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.addHeader("Set-Cookie", "session=s1; Path=/");
    r.addHeader("Set-Cookie", "theme=dark; Path=/");
    r.setText("in");
  });
  server.on("GET", "/me", [](const LoopbackRequest& req, LoopbackResponse& r) { r.setText(req.header("Cookie")); });
  EXPECT_TRUE(load(requestFor(server.url("/login")))->finished);
  EXPECT_EQ(jar->cookies().size(), 2u);
  // Both stored cookies are sent back in the order they were set, joined by "; ".
  EXPECT_EQ(text(load(requestFor(server.url("/me")))->data), "session=s1; theme=dark");

  auto without = requestFor(server.url("/me"));
  // With cookie handling off no Cookie header is sent, and the server echoes an empty string.
  without->setHTTPShouldHandleCookies(false);
  EXPECT_EQ(text(load(without)->data), "");
  auto own = requestFor(server.url("/me"));
  own->setValue("mine=1", "Cookie");  // a request's own field stays as it is
  EXPECT_EQ(text(load(own)->data), "mine=1");
  jar->removeAllCookies();
}

TEST_F(URLConnectionHTTP, AnswersPasswordChallengesThroughTheDelegate) {
  server.on("GET", "/private", [](const LoopbackRequest& req, LoopbackResponse& r) {
    if (req.header("Authorization") == "Basic bWU6cHc=") {  // me:pw
      r.setText("welcome");
    } else {
      // Any other request gets 401 with a Basic challenge for the realm "api".
      r.status = 401;
      r.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
      r.setText("who are you");
    }
  });
  struct Case {
    const char* password;  // nullptr: continue without a credential
    bool cancel;
    std::vector<std::string> events;
    long failures;
  } cases[] = {
      {"pw", false, {"request", "challenge NSURLAuthenticationMethodHTTPBasic", "response 200", "data", "finish"}, 0},
      {nullptr, false, {"request", "challenge NSURLAuthenticationMethodHTTPBasic", "response 401", "data", "finish"}, 0},
      {nullptr, true, {"request", "challenge NSURLAuthenticationMethodHTTPBasic", "fail -1012"}, 0},
      // A wrong password is asked about again, with the count of failures; then given up.
      {"wrong", false,
       {"request", "challenge NSURLAuthenticationMethodHTTPBasic", "challenge NSURLAuthenticationMethodHTTPBasic",
        "response 401", "data", "finish"},
       1},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<TrustRecorder>();
    // c is captured by reference; it lives until its iteration ends, after the load is done.
    recorder->judge = [&c](const ns::URLAuthenticationChallengeRef& challenge) {
      EXPECT_EQ(challenge->protectionSpace()->realm().value_or(""), "api");
      EXPECT_EQ(challenge->protectionSpace()->protocol(), "http");
      EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(challenge->failureResponse())->statusCode(), 401);
      // Cancelling fails the load; a password is given only on the first try, otherwise the 401 is
      // accepted. For "wrong": the first challenge has a failure count of 0 and gets the password,
      // the retry has 1 and continues without a credential, so the 401 comes through.
      if (c.cancel)
        challenge->sender()->cancelAuthenticationChallenge(*challenge);
      else if (c.password && challenge->previousFailureCount() == 0)
        challenge->sender()->useCredential(
            ns::URLCredential::credentialWithUser("me", c.password, ns::NSURLCredentialPersistenceNone), *challenge);
      else
        challenge->sender()->continueWithoutCredential(*challenge);
    };
    ns::URLConnection::connectionWithRequest(requestFor(server.url("/private")), recorder);
    ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }));
    EXPECT_EQ(recorder->folded(), c.events) << (c.password ? c.password : "none");
    // The last challenge's failure count is 1 only in the case that sent a wrong password.
    EXPECT_EQ(recorder->challenges.back()->previousFailureCount(), c.failures);
  }
  // A delegate that does not answer challenges gets the refusal as the answer.
  auto plain = load(requestFor(server.url("/private")));
  EXPECT_EQ(plain->folded(), (std::vector<std::string>{"request", "response 401", "data", "finish"}));
  EXPECT_EQ(text(plain->data), "who are you");
}

TEST_F(URLConnectionHTTP, LocalAddressesServeRegularFilesOnly) {
  // A device, a pipe or a terminal has no end: reading one would hold the loading thread (and
  // every other transfer) for ever, or pour out data without bound.
  char folder[] = "/tmp/urlfileXXXXXX";
  // mkdtemp replaces the X's with a unique name and creates the folder, or returns null when it
  // cannot.
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  std::string regular = dir + "/page.html", fifo = dir + "/pipe";
  {
    std::ofstream out(regular);
    out << "<p>local</p>";
  }
  // A FIFO that no process writes to.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path;
    long error;  // 0: loads
  };
  // Each path with its expected error; 0 means the file loads.
  const std::vector<Row> rows = {
      {regular, 0},
      {dir, ns::NSURLErrorFileIsDirectory},
      {dir + "/missing.html", ns::NSURLErrorFileDoesNotExist},
      {fifo, ns::NSURLErrorNoPermissionsToReadFile},
      {"/dev/zero", ns::NSURLErrorNoPermissionsToReadFile},
      {"/proc/self/fd/0", ns::NSURLErrorNoPermissionsToReadFile},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // When standard input comes from a regular file, this path resolves to that file and would
    // load, so the row is skipped.
    if (row.path == "/proc/self/fd/0") {
      struct stat st;
      if (::stat(row.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;  // input redirected from a file
    }
    auto recorder = load(requestFor("file://" + row.path));
    ASSERT_TRUE(recorder->done());
    if (row.error) {
      ASSERT_TRUE(recorder->failed);
      EXPECT_EQ(recorder->error->code(), row.error);
      EXPECT_TRUE(recorder->data.empty());
    } else {
      EXPECT_TRUE(recorder->finished);
      EXPECT_EQ(text(recorder->data), "<p>local</p>");
    }
    // The network goes on.
    server.on("GET", "/after", [](const LoopbackRequest&, LoopbackResponse& r) { r.setText("after"); });
    // After every row a network load must still work, showing the file read did not hold up the
    // loading thread.
    EXPECT_EQ(text(load(requestFor(server.url("/after")))->data), "after");
  }
  // Removes the folder along with the regular file and the FIFO.
  std::filesystem::remove_all(dir);
}
