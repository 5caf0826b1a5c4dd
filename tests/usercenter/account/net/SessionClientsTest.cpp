// The two session-based user-center clients against the loopback server over HTTPS: the coded
// client's request form and its unjudged answers, and the plain client's sorted form posts, JSON
// served as text/html, and failures.
#include <gtest/gtest.h>

#include "platform/net/URLError.h"
#include "support/platform/LoadingThread.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Collects what one request's callbacks report. It is held by shared_ptr so the callbacks can
// still fill it after the helper that made it returns. done turns true once either callback has
// run, and the counts let a test check that exactly one callback ran, exactly once.
struct Outcome {
  int successes = 0;
  int failures = 0;
  ns::Value reply;
  ns::ErrorRef error;
  bool done() const { return successes + failures > 0; }
};

class SessionClientsTest : public uctest::UserCenterTest {
 protected:
  // Sends through NetWorkManager's PostCouponURL with a path relative to its own base. The
  // returned Outcome is only meaningful after finish has waited for it.
  std::shared_ptr<Outcome> coded(const std::string& path, const ns::Value& parameters) {
    auto outcome = std::make_shared<Outcome>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        path, parameters,
        [outcome](const ns::Value& reply) {
          outcome->successes++;
          outcome->reply = reply;
        },
        [outcome](const ns::ErrorRef& error) {
          outcome->failures++;
          outcome->error = error;
        });
    return outcome;
  }

  // A negative method (the default) posts through PostWithURLString with the bare path. Any other
  // method code goes to requestWithURLString with the server's apiBase prepended, so path stays
  // relative in both cases; PlainMethodCodes passes 1 for GET and 2 for a code that sends nothing.
  std::shared_ptr<Outcome> plain(const std::string& path, const ns::Value& parameters, long method = -1) {
    auto outcome = std::make_shared<Outcome>();
    auto success = [outcome](const ns::Value& reply) {
      outcome->successes++;
      outcome->reply = reply;
    };
    auto failure = [outcome](const ns::ErrorRef& error) {
      outcome->failures++;
      outcome->error = error;
    };
    if (method < 0) {
      CXRSdpNetTool::sharedTool()->PostWithURLString(path, parameters, success, failure);
    } else {
      CXRSdpNetTool::sharedTool()->requestWithURLString(server.apiBase() + path, parameters, method, success, failure);
    }
    return outcome;
  }

  // After the first callback has run, the app is pumped once more, so a second callback or late
  // log line queued behind it shows in the counts the test checks. Returns false when waitFor gave
  // up.
  bool finish(const std::shared_ptr<Outcome>& outcome) {
    bool done = waitFor([&] { return outcome->done(); });
    app.pump();
    return done;
  }
};

TEST_F(SessionClientsTest, CodedRequestsArriveAsTheServerReadsThem) {
  // The 200-character value makes the coded body long enough that its base64 is wrapped, which the
  // last check sees as CRLF line breaks. The non-ASCII key and value must come back unchanged in
  // the decoded parameters.
  ns::Dictionary parameters{{"g", "1001"}, {"long", std::string(200, 'x')}, {"名", "值"}};
  auto outcome = coded("pay/getjiasu", parameters);
  ASSERT_TRUE(finish(outcome));
  EXPECT_EQ(outcome->successes, 1);
  EXPECT_TRUE(outcome->reply.isEqual(ns::Dictionary{{"b", "0"}}));
  UserCenterExchange x = server.lastExchange("pay/getjiasu");
  ASSERT_TRUE(x.decoded) << x.failure;
  EXPECT_TRUE(x.parameters.isEqual(parameters));
  EXPECT_EQ(x.request.method, "POST");
  EXPECT_EQ(x.request.header("Content-Type"), "text/html");
  EXPECT_TRUE(x.request.tls);
  EXPECT_FALSE(x.request.header("User-Agent").empty());
  EXPECT_FALSE(x.request.header("Accept-Language").empty());
  EXPECT_NE(x.base64.find("\r\n"), std::string::npos);
}

// Every coded answer reaches the success callback once, even a 500 or one served as image/png.
// Bodies that don't decode give a null reply, and only the undecodable HTML body is logged as "did
// not decode"; the empty one is not.
TEST_F(SessionClientsTest, CodedAnswersAreHandedOverWhateverTheirStatus) {
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    int successes;
    ns::Value reply;
    bool logged;
  } cases[] = {
      {"ok", UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}}), 1, ns::Dictionary{{"z", "1"}}, false},
      {"server error with a coded body", UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"x", "忙"}}, 500), 1,
       ns::Dictionary{{"z", "0"}, {"x", "忙"}}, false},
      {"served as an image", [] {
         auto a = UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}});
         a.contentType = "image/png";
         return a;
       }(), 1, ns::Dictionary{{"z", "1"}}, false},
      {"undecodable", UserCenterAnswer::raw(ns::Bytes{'<', 'h', 't', 'm', 'l', '>'}, 502), 1, ns::Value(), true},
      {"empty", UserCenterAnswer::raw(ns::Bytes()), 1, ns::Value(), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script reads c by reference, so each case's request must be answered within its own
    // iteration; finish waits for that before the loop moves on.
    server.setScript("login/setTime", [&](const UserCenterExchange&) { return c.answer; });
    // Made per case, so the log check sees only this case's lines.
    ns::LogCapture log;
    auto outcome = coded("login/setTime", ns::Dictionary{{"n", "u"}});
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(outcome->successes, c.successes);
    EXPECT_TRUE(outcome->reply.isEqual(c.reply)) << outcome->reply.description();
    EXPECT_EQ(log.contains("did not decode"), c.logged);
  }
}

// A hang-up gives one failure in NSURLErrorDomain. The second answer is delayed 30 seconds, so
// only the client's timeout can end that request.
TEST_F(SessionClientsTest, CodedTransportFailures) {
  server.setScript("login/setTime", [](const UserCenterExchange&) { return UserCenterAnswer::hangUp(); });
  auto dropped = coded("login/setTime", ns::Dictionary());
  ASSERT_TRUE(finish(dropped));
  EXPECT_EQ(dropped->failures, 1);
  ASSERT_TRUE(dropped->error);
  EXPECT_EQ(dropped->error->domain(), ns::NSURLErrorDomain);

  server.setScript("login/setTime", [](const UserCenterExchange&) {
    auto a = UserCenterAnswer::coded(ns::Dictionary());
    a.delay = 30;
    return a;
  });
  auto slow = coded("login/setTime", ns::Dictionary());
  // The server must hold the second request and the loading thread must be idle before app time
  // moves, or the advance could pass before the timeout is armed.
  ASSERT_TRUE(waitFor([&] { return server.server().requestCount() >= 2; }));
  ASSERT_TRUE(testing::waitForLoadingThread());
  // Nothing has fired at 9.5 seconds, and one more second (10.5 in all) brings NSURLErrorTimedOut.
  // The timeout therefore lies after 9.5 and no later than 10.5 seconds of app time.
  app.advance(9.5);
  EXPECT_FALSE(slow->done());
  app.advance(1);
  ASSERT_TRUE(finish(slow));
  EXPECT_EQ(slow->failures, 1);
  EXPECT_EQ(slow->error->code(), ns::NSURLErrorTimedOut);
}

// The form is posted with its keys sorted: z, b, c goes out as b=agent&c=1001&z=player01. A JSON
// body is still parsed though it is labelled text/html.
TEST_F(SessionClientsTest, PlainPostsSortedFormsAndReadsJSONServedAsHTML) {
  server.setScript("Sdkmsg/indexios", [](const UserCenterExchange&) {
    auto a = UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "1"}, {"msg", "ok"}});
    a.contentType = "text/html; charset=utf-8";
    return a;
  });
  auto outcome = plain("Sdkmsg/indexios", ns::Dictionary{{"z", "player01"}, {"b", "agent"}, {"c", "1001"}});
  ASSERT_TRUE(finish(outcome));
  EXPECT_EQ(outcome->successes, 1);
  EXPECT_TRUE(outcome->reply.isEqual(ns::Dictionary{{"code", "1"}, {"msg", "ok"}}));
  UserCenterExchange x = server.lastExchange("Sdkmsg/indexios");
  EXPECT_EQ(x.form, uctest::RequestForm::Form);
  EXPECT_EQ(x.request.bodyText(), "b=agent&c=1001&z=player01");
}

// A 404 with a JSON body fails, and exactly two log lines start with "error = Error Domain=". No
// line holds the body's sid value. A 200 labelled application/json whose body "not" isn't JSON
// also fails.
TEST_F(SessionClientsTest, PlainFailuresAreLoggedTwiceWithoutTheirBody) {
  server.setScript("Sdkmsg/indexios", [](const UserCenterExchange&) {
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "1"}, {"sid", "sid-secret"}}, 404);
  });
  ns::LogCapture log;
  auto outcome = plain("Sdkmsg/indexios", ns::Dictionary());
  ASSERT_TRUE(finish(outcome));
  EXPECT_EQ(outcome->failures, 1);
  std::size_t errorLines = 0;
  for (auto& line : log.lines()) {
    if (line.rfind("error = Error Domain=", 0) == 0) errorLines++;
    EXPECT_EQ(line.find("sid-secret"), std::string::npos) << line;
  }
  EXPECT_EQ(errorLines, 2u);

  server.setScript("Sdkmsg/indexios", [](const UserCenterExchange&) {
    return UserCenterAnswer::raw(ns::Bytes{'n', 'o', 't'}, 200, "application/json");
  });
  auto garbled = plain("Sdkmsg/indexios", ns::Dictionary());
  ASSERT_TRUE(finish(garbled));
  EXPECT_EQ(garbled->failures, 1);
}

// Method code 1 sends GET with the parameters in the query string.
TEST_F(SessionClientsTest, PlainMethodCodes) {
  server.setScript("Sdkmsg/indexios", [](const UserCenterExchange& x) {
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"method", x.request.method}});
  });
  auto get = plain("Sdkmsg/indexios", ns::Dictionary{{"q", "1"}}, 1);
  ASSERT_TRUE(finish(get));
  EXPECT_TRUE(get->reply["method"].isEqual("GET"));
  EXPECT_EQ(server.lastExchange("Sdkmsg/indexios").request.queryValue("q"), "1");

  // Any other code sends nothing, and its caller hears why, once.
  auto none = plain("Sdkmsg/indexios", ns::Dictionary(), 2);
  // Advancing 15 seconds after the failure shows no late second callback. The server still holds
  // only the GET exchange.
  ASSERT_TRUE(finish(none));
  app.advance(15);
  EXPECT_EQ(none->successes, 0);
  EXPECT_EQ(none->failures, 1);
  ASSERT_TRUE(none->error);
  EXPECT_EQ(none->error->code(), ns::NSURLErrorUnsupportedURL);
  EXPECT_EQ(server.exchangesFor("Sdkmsg/indexios").size(), 1u);
}

}  // namespace

namespace {

// The same harness, but the test CA is not trusted, so the loopback server's certificate can't be
// verified.
class UntrustedSessionTest : public uctest::UserCenterTest {
 protected:
  UntrustedSessionTest() : UserCenterTest([] {
    auto options = uctest::harnessOptions();
    options.trustTestCA = false;
    return options;
  }()) {}
};

// Both clients fail in NSURLErrorDomain, and the server records no exchange at all, so neither
// request was read by the server.
TEST_F(UntrustedSessionTest, TheDefaultSecurityPolicyRefusesAnUntrustedServer) {
  int successes = 0;
  ns::ErrorRef coded, plain;
  NetWorkManager::sharedInstance()->PostCouponURL(
      "login/setTime", ns::Dictionary(), [&](const ns::Value&) { successes++; }, [&](const ns::ErrorRef& e) { coded = e; });
  CXRSdpNetTool::sharedTool()->PostWithURLString(
      "Sdkmsg/indexios", ns::Dictionary(), [&](const ns::Value&) { successes++; }, [&](const ns::ErrorRef& e) { plain = e; });
  ASSERT_TRUE(waitFor([&] { return coded && plain; }));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(coded->domain(), ns::NSURLErrorDomain);
  EXPECT_EQ(plain->domain(), ns::NSURLErrorDomain);
  EXPECT_TRUE(server.exchanges().empty());
}

}  // namespace
