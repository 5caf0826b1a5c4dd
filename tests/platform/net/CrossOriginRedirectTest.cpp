// What a redirect to another origin (scheme, host or port) takes along, for a connection and a
// session alike: the fields a client set by hand to speak for it stay behind whatever the status,
// the jar fills in the new address's own cookies, a credential a challenge gave stays with its
// origin, and a body goes on only where the client lets it. Loads against loopback servers on two
// ports of 127.0.0.1, one of them reached as "localhost" too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "URLSessionTestSupport.h"
#include "platform/net/CrossOrigin.h"
#include "platform/net/HTTPCookie.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLResponse.h"
#include "support/platform/OtherOriginLanding.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Checks four helpers without any network. isSameOrigin runs over a table of address pairs.
// isCredentialField is tested by name, and the table shows case is ignored. dropCredentialFields
// is run on one request. sendsBody is tried on each combination of method, body and stream.
TEST(CrossOrigin, OriginsCredentialFieldsAndBodies) {
  struct Pair {
    const char* a;
    const char* b;
    // Each pair expects this result from isSameOrigin whichever way round the pair is given.
    bool same;
  } pairs[] = {
      {"http://a.test/x", "http://A.TEST:80/y?z", true},  // case and the default port written
      {"https://a.test/", "https://a.test:443/", true},
      {"HTTP://a.test/", "http://a.test/", true},
      {"http://me:pw@a.test/", "http://a.test/", true},  // who asks is no part of where
      {"http://a.test/", "https://a.test/", false},
      {"http://a.test/", "http://a.test:8080/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
      {"http://a.test/", "http://b.test/", false},
      {"http://127.0.0.1/", "http://localhost/", false},
      {"http://a.test/", "http://a.test./", false},  // not told apart as one host: kept apart
  };
  // Each pair is tried in both orders, so the relation must be symmetric as well as match `same`.
  for (const auto& p : pairs) {
    auto a = ns::URL::URLWithString(p.a), b = ns::URL::URLWithString(p.b);
    // Stops the test if either address fails to parse, because both are dereferenced next.
    ASSERT_TRUE(a && b) << p.a << " " << p.b;
    EXPECT_EQ(ns::isSameOrigin(*a, *b), p.same) << p.a << " " << p.b;
    EXPECT_EQ(ns::isSameOrigin(*b, *a), p.same) << p.b << " " << p.a;
  }

  for (const char* name : {"Cookie", "cookie", "COOKIE2", "Authorization", "proxy-authorization"})
    EXPECT_TRUE(ns::isCredentialField(name)) << name;
  // These names are near to credential names ("Set-Cookie", "Cookies", "X-Authorization") or
  // empty, and none may count as one.
  for (const char* name : {"Set-Cookie", "Cookies", "X-Authorization", "Content-Type", "uuid", ""})
    EXPECT_FALSE(ns::isCredentialField(name)) << name;
  auto request = requestFor("http://a.test/", "POST");
  request->setValue("text/plain", "Content-Type");
  for (const auto& [name, value] : testing::handSetCredentials()) request->setValue(value, name);
  request->setValue("k=v", "cookie2");
  ns::dropCredentialFields(*request);
  // Comparing the whole field map proves two things: every hand-set credential and the lower-case
  // "cookie2" are gone, and Content-Type is the only field left.
  EXPECT_EQ(request->headerFields(), (ns::HTTPHeaderFields{{"Content-Type", "text/plain"}}));

  struct Body {
    const char* method;
    const char* body;  // nullptr: none
    bool stream;
    // In these rows a POST or PUT sends a non-empty body or a stream, but not an empty body or
    // none at all. GET and HEAD send nothing even when a body or stream is set.
    bool sends;
  } bodies[] = {
      {"POST", "a=1", false, true},      {"PUT", nullptr, true, true},   {"POST", "", false, false},
      {"POST", nullptr, false, false},   {"GET", "a=1", false, false},  {"HEAD", nullptr, true, false},
  };
  for (const auto& b : bodies) {
    auto r = requestFor("http://a.test/", b.method);
    if (b.body) r->setHTTPBody(bytes(b.body));
    if (b.stream) r->setHTTPBodyStream(ns::InputStream::inputStreamWithData(bytes("streamed")));
    EXPECT_EQ(ns::sendsBody(*r), b.sends) << b.method << " " << (b.body ? b.body : "(none)") << " " << b.stream;
  }
}

enum class Client { Connection, Session };
const char* nameOf(Client c) { return c == Client::Connection ? "connection" : "session"; }

// server hosts "/hop" and "/landed" on 127.0.0.1. landing and secureLanding give other origins for
// "/landed", and secureLanding is HTTPS. Each test clears the logs before every load and then
// reads landed().
class CrossOriginRedirect : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The cookie jar is shared across the process, so it is emptied before and after each test;
    // otherwise a cookie left by one test would reach another test's "/landed".
    jar()->removeAllCookies();
    // "/hop?status=N&to=ADDRESS" sends the request on to ADDRESS.
    server.on("*", "/hop", [](const LoopbackRequest& request, LoopbackResponse& response) {
      // `to` arrives as it was put into the query, unescaped, so a target with an '&' of its own
      // would be cut short. std::stoi throws if status is missing or not a number.
      response.redirect(request.queryValue("to"), std::stoi(request.queryValue("status")));
    });
    server.on("*", "/landed", LoopbackServer::text("landed"));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(landing.started());
    ASSERT_TRUE(secureLanding.started());
  }
  void TearDown() override {
    // Each session that load() made is cancelled here, so none outlives the fixture.
    for (auto& s : sessions) s->invalidateAndCancel();
    jar()->removeAllCookies();
    NetTest::TearDown();
  }
  static std::shared_ptr<ns::HTTPCookieStorage> jar() { return ns::HTTPCookieStorage::sharedHTTPCookieStorage(); }

  // For example, hop(307, T) builds server.url("/hop?status=307&to=" + T), and the server
  // redirects to T with 307.
  std::string hop(int status, const std::string& to) const {
    return server.url("/hop?status=" + std::to_string(status) + "&to=" + to);
  }

  struct Outcome {
    long status = 0;  // of the answer the client got
    long error = 0;
  };
  // One load of `request` by `client`, following redirects as the platform does by default.
  Outcome load(Client client, const ns::URLRequestRef& request) {
    Outcome out;
    if (client == Client::Connection) {
      ns::URLResponseRef response;
      ns::ErrorRef error;
      ns::URLConnection::sendSynchronousRequest(request, &response, &error);
      if (error) out.error = error->code();
      // dynamic_pointer_cast yields null for a missing or non-HTTP response, which leaves status
      // at 0.
      if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) out.status = http->statusCode();
      return out;
    }
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                            recorder, nullptr);
    sessions.push_back(session);
    auto task = session->dataTaskWithRequest(request);
    task->resume();
    // A time-out is only recorded, so the error and response read next show whatever state the
    // task reached.
    EXPECT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }, testing::kHangGuard));
    if (auto error = recorder->errorOf(task->taskIdentifier())) out.error = error->code();
    if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(task->response())) out.status = http->statusCode();
    return out;
  }

  // The requests that landed on "/landed", wherever it is, since the logs were cleared.
  std::vector<LoopbackRequest> landed() const {
    // Only the main server's log is filtered by path, because it also holds the "/hop" requests.
    // Every request in the two landing servers' logs counts.
    std::vector<LoopbackRequest> out = server.requestsFor("/landed");
    for (const auto& r : landing.requests()) out.push_back(r);
    for (const auto& r : secureLanding.requests()) out.push_back(r);
    return out;
  }
  void clearLogs() {
    server.clearLog();
    landing.clearLog();
    secureLanding.clearLog();
  }

  struct Hop {
    const char* name;
    std::string to;
    // True when `to` is a different origin from server. The "localhost" row differs only in host
    // name, which isSameOrigin treats as a different origin, as the pairs table shows.
    bool crosses;
  };
  std::vector<Hop> hops() const {
    return {
        {"another port", landing.url("/landed"), true},
        {"another host name, the same port", server.baseURL("localhost") + "/landed", true},
        {"another scheme and port", secureLanding.url("/landed", "localhost"), true},
        {"the same origin (the control)", server.url("/landed"), false},
    };
  }

  LoopbackServer server;
  testing::OtherOriginLanding landing;
  testing::OtherOriginLanding secureLanding{LoopbackServer::Scheme::HTTPS};
  std::vector<ns::URLSessionRef> sessions;
};

}  // namespace

// For each client, redirect status and hop, the hand-set credential fields must reach "/landed"
// only on the same-origin control. X-Trace must arrive every time.
TEST_F(CrossOriginRedirect, FieldsAClientSetByHandStayWithTheirOrigin) {
  for (Client client : {Client::Connection, Client::Session})
    for (int status : testing::kRedirectStatuses)
      for (const Hop& h : hops()) {
        SCOPED_TRACE(std::string(nameOf(client)) + ", " + std::to_string(status) + " to " + h.name);
        clearLogs();
        auto request = requestFor(hop(status, h.to));
        for (const auto& [name, value] : testing::handSetCredentials()) request->setValue(value, name);
        request->setValue("kept", "X-Trace");  // a field that speaks for no one goes on
        Outcome out = load(client, request);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.status, 200);
        auto arrived = landed();
        // Exactly one arrival means the redirect was followed once, and only to the landing that
        // was asked for.
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].header("X-Trace"), "kept");
        for (const auto& [name, value] : testing::handSetCredentials())
          EXPECT_EQ(arrived[0].header(name), h.crosses ? "" : value) << name;
      }
}

// The hop goes to "localhost" on the server's own port. The hand-set Cookie must stay on the first
// request, and the jar's cookie for "localhost" fills the field on the second.
TEST_F(CrossOriginRedirect, TheJarFillsInTheNewAddressesOwnCookies) {
  // The jar knows a cookie of "localhost"; the request carries one of its own for the first host.
  auto cookie = ns::HTTPCookie::cookieWithProperties(
      ns::Dictionary{{ns::NSHTTPCookieName, "jar"}, {ns::NSHTTPCookieValue, "1"}, {ns::NSHTTPCookieDomain, "localhost"},
                     {ns::NSHTTPCookiePath, "/"}});
  ASSERT_TRUE(cookie);
  jar()->setCookie(cookie);
  for (Client client : {Client::Connection, Client::Session}) {
    SCOPED_TRACE(nameOf(client));
    clearLogs();
    auto request = requestFor(hop(302, server.baseURL("localhost") + "/landed"));
    request->setValue("gwsession=s3cr3t", "Cookie");
    EXPECT_EQ(load(client, request).status, 200);
    auto arrived = landed();
    ASSERT_EQ(arrived.size(), 1u);
    // The exact value shows the hand-set cookie was not merged in beside the jar's.
    EXPECT_EQ(arrived[0].header("Cookie"), "jar=1");
    ASSERT_EQ(server.requestsFor("/hop").size(), 1u);
    EXPECT_EQ(server.requestsFor("/hop")[0].header("Cookie"), "gwsession=s3cr3t") << "its own field on the first hop";
  }
}

// A 302 turns the POST into a bodiless GET, whether or not it crosses an origin. A 307 or 308
// within the origin keeps both method and body. One that crosses is not followed unless
// setAllowsBodyAcrossOrigins is on. Authorization is dropped on every crossing, even one where the
// body is allowed.
TEST_F(CrossOriginRedirect, ABodyGoesOnToAnotherOriginOnlyWhereTheClientLetsIt) {
  struct Row {
    int status;
    bool crosses;
    bool allows;
    const char* landedMethod;  // nullptr: not followed
    const char* landedBody;
  } rows[] = {
      {302, true, false, "GET", ""},  // a POST sent on with 302 is a GET without the body
      {302, false, false, "GET", ""},
      {307, false, false, "POST", "a=1"},
      {308, false, false, "POST", "a=1"},
      {307, true, false, nullptr, nullptr},  // the redirect's own answer is the answer
      {308, true, false, nullptr, nullptr},
      {307, true, true, "POST", "a=1"},
      {308, true, true, "POST", "a=1"},
  };
  for (Client client : {Client::Connection, Client::Session})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(nameOf(client)) + ", " + std::to_string(row.status) +
                   (row.crosses ? " to another port" : " within the origin") + (row.allows ? ", allowed" : ""));
      clearLogs();
      // The crossing target is always `landing`, which is another port on the same host.
      auto request = requestFor(hop(row.status, row.crosses ? landing.url("/landed") : server.url("/landed")), "POST");
      request->setValue("application/x-www-form-urlencoded", "Content-Type");
      request->setValue("Bearer t0ken", "Authorization");
      request->setHTTPBody(bytes("a=1"));
      request->setAllowsBodyAcrossOrigins(row.allows);
      Outcome out = load(client, request);
      EXPECT_EQ(out.error, 0);
      auto arrived = landed();
      if (!row.landedMethod) {
        // When the redirect is not followed, the client gets the redirect itself as a plain answer
        // with no error, and nothing arrives at "/landed".
        EXPECT_EQ(out.status, row.status);
        EXPECT_TRUE(arrived.empty());
        continue;
      }
      EXPECT_EQ(out.status, 200);
      ASSERT_EQ(arrived.size(), 1u);
      EXPECT_EQ(arrived[0].method, row.landedMethod);
      EXPECT_EQ(arrived[0].bodyText(), row.landedBody);
      EXPECT_EQ(arrived[0].header("Authorization"), row.crosses ? "" : "Bearer t0ken");
    }
}

// A connection meets a Basic challenge and answers it through TrustRecorder's judge. The
// credential the challenge brought must reach the redirect's target only when that target has the
// same origin.
TEST_F(CrossOriginRedirect, ACredentialAChallengeGaveStaysWithItsOrigin) {
  // The first host asks for a password, then sends the load on.
  server.on("GET", "/guarded", [](const LoopbackRequest& request, LoopbackResponse& response) {
    // Any request without the expected Authorization gets a 401 and a Basic challenge. Only the
    // retry that carries the judge's credential gets the 302 on to `to`.
    if (request.header("Authorization") != "Basic bWU6cHc=") {  // me:pw
      response.status = 401;
      response.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
      response.setText("who are you");
      return;
    }
    response.redirect(request.queryValue("to"), 302);
  });
  for (const Hop& h : hops()) {
    SCOPED_TRACE(h.name);
    clearLogs();
    auto recorder = std::make_shared<TrustRecorder>();
    recorder->judge = [](const ns::URLAuthenticationChallengeRef& challenge) {
      // Server-trust challenges, such as the one the HTTPS hop may raise, go to default handling;
      // only the other challenges get the password.
      if (challenge->protectionSpace()->authenticationMethod() == ns::NSURLAuthenticationMethodServerTrust)
        return challenge->sender()->performDefaultHandling(*challenge);
      challenge->sender()->useCredential(
          ns::URLCredential::credentialWithUser("me", "pw", ns::NSURLCredentialPersistenceNone), *challenge);
    };
    ns::URLConnection::connectionWithRequest(requestFor(server.url("/guarded?to=" + h.to)), recorder);
    // This wait is asserted, because reading landed() after a hang would check nothing.
    ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }));
    EXPECT_TRUE(recorder->finished);
    auto arrived = landed();
    ASSERT_EQ(arrived.size(), 1u);
    // The expected value is what the server itself checks for, so on the same-origin control the
    // credential is sent again after the redirect.
    EXPECT_EQ(arrived[0].header("Authorization"), h.crosses ? "" : "Basic bWU6cHc=");
  }
}
