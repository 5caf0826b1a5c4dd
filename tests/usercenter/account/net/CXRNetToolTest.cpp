// The connection-based client against the loopback user-center server over HTTPS: the coded
// request as the server reads it, bodies gathered to their end, one callback per request, and
// failures.
#include <gtest/gtest.h>

#include "platform/net/URLError.h"
#include "platform/system/NetworkState.h"
#include "support/platform/LoadingThread.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/CXRNetTool.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Filled by the callbacks. reply keeps the decoded value of a success and error that of a failure.
// done() turns true at the first of either.
struct Outcome {
  int successes = 0;
  int failures = 0;
  ns::Value reply;
  ns::ErrorRef error;
  bool done() const { return successes + failures > 0; }
};

class CXRNetToolTest : public uctest::UserCenterTest {
 protected:
  std::shared_ptr<Outcome> post(const std::string& path, const ns::Value& parameters) {
    // Shared so that callbacks running after post returns still write into the object the test
    // reads.
    auto outcome = std::make_shared<Outcome>();
    CXRNetTool::sharedInstance()->POST(
        server.apiBase() + path, parameters,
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
};

TEST_F(CXRNetToolTest, PostsACodedBodyAndReadsGzipJSON) {
  // Registers on the loopback server the account that the request's z field names.
  server.addAccount({.name = "player01", .password = "pw"});
  auto outcome = post("login/iosaddxiaohao", ns::Dictionary{{"z", "player01"}, {"c", "1001"}, {"x", "小号一"}});
  ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->successes, 1);
  // The reply is read back from the gzipped JSON answer, and the nickname comes back unchanged,
  // non-ASCII text included.
  EXPECT_TRUE(outcome->reply["code"].isEqual("1"));
  EXPECT_TRUE(outcome->reply["data"].at(0)["nickname"].isEqual("小号一"));

  // The server's own view of the request: whether its decoder could read the coded body, why not
  // if it failed, and the fields it found.
  UserCenterExchange x = server.lastExchange("login/iosaddxiaohao");
  EXPECT_TRUE(x.decoded) << x.failure;
  EXPECT_EQ(x.request.method, "POST");
  // The coded body goes out labelled text/html, not as JSON.
  EXPECT_EQ(x.request.header("Content-Type"), "text/html");
  EXPECT_TRUE(x.request.tls);
  EXPECT_EQ(x.text("x"), "小号一");
}

TEST_F(CXRNetToolTest, GathersAChunkedBodyBeforeDecoding) {
  ns::Array list;
  for (int i = 0; i < 10; ++i)
    list.addObject(ns::Dictionary{{"nickname", std::string(200, static_cast<char>('a' + i))}, {"username", "u"}});
  server.setScript("login/iosxiaohao", [&](const UserCenterExchange&) {
    auto answer = UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1"}, {"data", list}});
    // Seven-byte chunks split the gzip stream many times over. The reply can only equal list if
    // the whole body is gathered before it is inflated and decoded.
    answer.chunkSize = 7;
    return answer;
  });
  auto outcome = post("login/iosxiaohao", ns::Dictionary{{"z", "u"}});
  ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->successes, 1);
  EXPECT_TRUE(outcome->reply["data"].isEqual(list));
}

TEST_F(CXRNetToolTest, EachRequestKeepsItsOwnCallbacks) {
  // The server echoes each request's z field, so a reply delivered to the wrong callback would
  // carry the other request's name.
  server.setScript("login/iosxiaohao", [](const UserCenterExchange& x) {
    auto answer = UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1"}, {"echo", x.text("z")}});
    // The first request is answered last.
    if (x.text("z") == "first") answer.delay = 0.3;
    return answer;
  });
  auto first = post("login/iosxiaohao", ns::Dictionary{{"z", "first"}});
  auto second = post("login/iosxiaohao", ns::Dictionary{{"z", "second"}});
  // Both must finish; with the first one delayed, the answers arrive out of order.
  ASSERT_TRUE(waitFor([&] { return first->done() && second->done(); }));
  EXPECT_EQ(first->successes, 1);
  EXPECT_EQ(second->successes, 1);
  EXPECT_TRUE(first->reply["echo"].isEqual("first"));
  EXPECT_TRUE(second->reply["echo"].isEqual("second"));
}

TEST_F(CXRNetToolTest, AnswersAreNotJudgedByStatus) {
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    ns::Value reply;
  } cases[] = {
      {"server error with a body", UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}}, 500), ns::Dictionary{{"code", "0"}}},
      {"not gzip", UserCenterAnswer::raw(ns::Bytes{'<', 'h', '>'}), ns::Value()},
      {"gzip but not JSON", UserCenterAnswer::raw(uctest::UserCenterServer::gzip(ns::Bytes{'n', 'o'})), ns::Value()},
      {"empty", UserCenterAnswer::raw(ns::Bytes()), ns::Value()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script captures c by reference and is replaced on each pass, so each request meets the
    // current case's answer.
    server.setScript("login/iosxiaohao", [&](const UserCenterExchange&) { return c.answer; });
    auto outcome = post("login/iosxiaohao", ns::Dictionary());
    ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
    // A 500 status and bodies that cannot be decoded alike reach the success callback. Only the
    // reply tells them apart: it is nil for bodies that do not decode.
    EXPECT_EQ(outcome->successes, 1);
    EXPECT_EQ(outcome->failures, 0);
    EXPECT_TRUE(outcome->reply.isEqual(c.reply)) << outcome->reply.description();
  }
}

TEST_F(CXRNetToolTest, ConnectionFailuresCallFailureOnceWithBanners) {
  // The server drops the connection without answering.
  server.setScript("login/iosxiaohao", [](const UserCenterExchange&) { return UserCenterAnswer::hangUp(); });
  ns::LogCapture log;
  auto outcome = post("login/iosxiaohao", ns::Dictionary{{"z", "u"}});
  ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
  // Pumps after the wait so a duplicate failure or a second banner would show before counting.
  app.pump();
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->successes, 0);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->domain(), ns::NSURLErrorDomain);
  // The failure banner appears exactly once, and a line with the error's description follows it.
  EXPECT_EQ(log.count("***********************请求失败**************"), 1u);
  EXPECT_TRUE(log.contains("失败信息: Error Domain=NSURLErrorDomain"));
}

TEST_F(CXRNetToolTest, OfflineFailsWithoutReachingTheServer) {
  // Sets the platform network state to offline; the client must then fail without opening a
  // connection.
  sys::NetworkState::shared().setOffline(true);
  auto outcome = post("login/iosxiaohao", ns::Dictionary{{"z", "u"}});
  ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorNotConnectedToInternet);
  // The server saw nothing, so the failure came before any request went out.
  EXPECT_EQ(server.server().requestCount(), 0u);
}

TEST_F(CXRNetToolTest, TimesOutAfterTenSecondsOnThePlatformClock) {
  server.setScript("login/iosxiaohao", [](const UserCenterExchange&) {
    auto answer = UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1"}});
    // Answered 30 s late on the platform clock, well past the client's time-out.
    answer.delay = 30;
    return answer;
  });
  auto outcome = post("login/iosxiaohao", ns::Dictionary());
  // Waits until the request has reached the server and the loading thread is idle, so the time-out
  // is armed before the clock moves.
  ASSERT_TRUE(waitFor([&] { return server.server().requestCount() >= 1; }));
  ASSERT_TRUE(testing::waitForLoadingThread());
  // At 9 s the request is still pending. The further 1.5 s takes it to 10.5 s, past the ten-second
  // time-out.
  app.advance(9);
  EXPECT_FALSE(outcome->done());
  app.advance(1.5);
  ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorTimedOut);
}

class UntrustedServerTest : public uctest::UserCenterTest {
 protected:
  // Builds the harness options in a lambda run in place, since they must exist when the base
  // constructor runs; the test CA is left untrusted.
  UntrustedServerTest() : UserCenterTest([] {
    auto options = uctest::harnessOptions();
    options.trustTestCA = false;
    return options;
  }()) {}
};

TEST_F(UntrustedServerTest, InvalidCertificatesAreRefused) {
  auto outcome = std::make_shared<Outcome>();
  CXRNetTool::sharedInstance()->POST(
      server.apiBase() + "login/iosxiaohao", ns::Dictionary(), [outcome](const ns::Value&) { outcome->successes++; },
      [outcome](const ns::ErrorRef& error) {
        outcome->failures++;
        outcome->error = error;
      });
  ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->successes, 0);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorServerCertificateUntrusted);
  // No exchange was recorded, so the certificate was refused before the server read any request.
  EXPECT_TRUE(server.exchanges().empty());
}

}  // namespace
