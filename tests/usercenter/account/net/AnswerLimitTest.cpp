// The three user-center transports against a loopback server whose answers no client could hold:
// each fails the request at its answer limit with memory bounded, and none follows the server
// from https down to http.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/core/Log.h"
#include "platform/net/URLError.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/PlainHttpLanding.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/CXRNetTool.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"

namespace {

// Filled by the callbacks given to a transport. done() turns true at the first success or failure,
// so a wait on it ends at whichever callback runs first. The counts then show whether a second
// callback followed.
struct Outcome {
  int successes = 0;
  int failures = 0;
  ns::ErrorRef error;
  bool done() const { return successes + failures > 0; }
};

// Coded goes through NetWorkManager, Plain through CXRSdpNetTool and Connection through
// CXRNetTool, as nameOf spells out for the traces.
enum class Transport { Coded, Plain, Connection };

const char* nameOf(Transport t) {
  switch (t) {
    case Transport::Coded: return "NetWorkManager";
    case Transport::Plain: return "CXRSdpNetTool";
    case Transport::Connection: return "CXRNetTool";
  }
  return "";
}

class UserCenterAnswerLimitTest : public uctest::UserCenterTest {
 protected:
  // `deadline` 0: the transport's default answer deadline.
  std::shared_ptr<Outcome> send(Transport transport, const std::string& path, double deadline = 0) {
    // Held by shared_ptr so that callbacks running after send returns keep the outcome alive and
    // write into the object the test reads.
    auto outcome = std::make_shared<Outcome>();
    auto success = [outcome](const ns::Value&) { outcome->successes++; };
    auto failure = [outcome](const ns::ErrorRef& error) {
      outcome->failures++;
      outcome->error = error;
    };
    // A deadline of zero or below means none was given, so the platform's default answer deadline
    // is passed on; the dripping test's rows with given 0 rely on this.
    if (deadline <= 0) deadline = ns::URLRequest::kServiceAnswerDeadline;
    switch (transport) {
      case Transport::Coded:
        NetWorkManager::sharedInstance()->PostCouponURL(path, ns::Dictionary(), success, failure, deadline);
        break;
      case Transport::Plain:
        CXRSdpNetTool::sharedTool()->PostWithURLString(path, ns::Dictionary(), success, failure, deadline);
        break;
      case Transport::Connection:
        // Only CXRNetTool takes a whole URL. The other two are given the path alone, so the
        // loopback server's API base is prefixed here only.
        CXRNetTool::sharedInstance()->POST(server.apiBase() + path, ns::Dictionary(), success, failure, deadline);
        break;
    }
    return outcome;
  }
  bool finish(const std::shared_ptr<Outcome>& outcome) {
    // Pumps the app after the wait so anything still queued runs before the checks; a late second
    // callback would then show in the counts.
    bool done = waitFor([&] { return outcome->done(); });
    app.pump();
    return done;
  }
};

TEST_F(UserCenterAnswerLimitTest, HostileAnswersFailEveryTransportWithBoundedMemory) {
  for (auto transport : {Transport::Coded, Transport::Plain, Transport::Connection}) {
    for (auto kind : testing::kHostileAnswers) {
      SCOPED_TRACE(std::string(nameOf(transport)) + ", " + testing::hostileAnswerName(kind));
      // Every method and path gets the hostile answer of this kind, so whatever URL a transport
      // builds, it meets that answer.
      server.server().on("*", "*", testing::hostileAnswer(kind, "text/html"));
      ns::LogCapture log;
      // Measured from before the request, so the growth counts what the transport holds while
      // reading the answer.
      testing::PeakMemoryGrowth memory;
      if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
      auto outcome = send(transport, "login/iosxiaohao");
      ASSERT_TRUE(finish(outcome));
      EXPECT_EQ(outcome->failures, 1);
      ASSERT_TRUE(outcome->error);
      // Each transport must stop at its answer limit rather than time out or fail while decoding.
      EXPECT_EQ(outcome->error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
      EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
      // The log tells why the request failed.
      EXPECT_TRUE(log.contains("-1103")) << testing::PrintToString(log.lines());
    }
  }
}

TEST_F(UserCenterAnswerLimitTest, NoTransportFollowsARedirectToPlainHttp) {
  // A second, plain-http server whose own request count shows whether any transport reached it.
  testing::PlainHttpLanding plain(testing::LoopbackServer::text("{}", "text/html"));
  ASSERT_TRUE(plain.started());
  // The HTTPS server answers everything with a redirect to the plain server's path.
  server.server().on("*", "*", plain.redirectHere("/sdkapicoupon/login/iosxiaohao"));
  for (auto transport : {Transport::Coded, Transport::Plain, Transport::Connection}) {
    SCOPED_TRACE(nameOf(transport));
    auto outcome = send(transport, "login/iosxiaohao");
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(outcome->failures, 1);
    ASSERT_TRUE(outcome->error);
    // The refusal must come from the secure-connection rule, not from an exchange with the plain
    // server.
    EXPECT_EQ(outcome->error->code(), ns::NSURLErrorAppTransportSecurityRequiresSecureConnection);
  }
  // Zero across all three transports: none followed the redirect even once.
  EXPECT_EQ(plain.requestCount(), 0u);
}

}  // namespace

// An answer that keeps coming a byte at a time never lets the idle time-out fire; the whole answer
// has its own deadline, the one the call gives (or the default), after which the request fails as
// timed out, never before.
TEST_F(UserCenterAnswerLimitTest, ADrippingAnswerEndsAtTheAnswerDeadline) {
  const double kDefault = ns::URLRequest::kServiceAnswerDeadline;
  const struct {
    Transport transport;
    // given is what the caller passes (0 for none); deadline is when the request must end.
    double given;  // 0: none given
    double deadline;
  } rows[] = {{Transport::Coded, 0, kDefault},     {Transport::Plain, 0, kDefault},
              {Transport::Connection, 0, kDefault}, {Transport::Coded, 30, 30},
              {Transport::Plain, 30, 30},           {Transport::Connection, 30, 30}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(nameOf(row.transport)) + " " + std::to_string(row.given));
    auto sent = std::make_shared<std::atomic<int>>(0);
    server.server().on("*", "*", [sent](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
      response.contentType = "text/html";
      // The answer claims far more bytes than ever arrive, one every 10 ms, so it never completes
      // on its own; sent counts the bytes the server has produced.
      response.streamLength = 100000;
      response.stream = [sent] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++*sent;
        return ns::Bytes{'x'};
      };
    });
    auto outcome = send(row.transport, "login/iosxiaohao", row.given);
    // Bytes keep arriving while the clock runs in steps shorter than the idle time-out.
    double elapsed = 0;
    while (!outcome->done() && elapsed < 2 * row.deadline) {
      int before = sent->load();
      // Waits until at least three more bytes have gone out, so the transport has just seen data
      // before the clock moves and its idle time-out starts over.
      waitFor([&] { return sent->load() > before + 2 || outcome->done(); });
      if (outcome->done()) break;
      // Steps of 5 s; the cap of twice the deadline ends the loop if the request never fails.
      app.advance(5);
      elapsed += 5;
    }
    ASSERT_TRUE(finish(outcome));
    // With 5 s steps, the request must fail on the step that reaches the deadline or on the one
    // after. For a 30 s deadline, elapsed is 30 or 35, never 25.
    EXPECT_LE(elapsed, row.deadline + 5);
    EXPECT_GE(elapsed, row.deadline);
    EXPECT_EQ(outcome->failures, 1);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), ns::NSURLErrorTimedOut);
  }
}
