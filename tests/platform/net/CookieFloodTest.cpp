// A page's server answering with thousands of Set-Cookie lines, answer after answer, on the host
// the SDK's server shares (cookies ignore ports): the shared jar keeps to its bounds and the SDK's
// next request there goes out with a Cookie line a server takes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "NetTestSupport.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLSession.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

constexpr int kLinesPerAnswer = 2000;
constexpr int kAnswers = 8;

class CookieFlood : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    jar()->removeAllCookies();
    ASSERT_TRUE(page.start());
    ASSERT_TRUE(sdk.start());
    page.on("GET", "/flood/*", [](const LoopbackRequest& req, LoopbackResponse& r) {
      std::string round = req.path.substr(req.path.rfind('/') + 1);
      for (int i = 0; i < kLinesPerAnswer; ++i)
        r.addHeader("Set-Cookie", "p" + round + "_" + std::to_string(i) + "=" + std::string(60, 'v') + "; Path=/");
      r.setText("ok");
    });
    sdk.on("POST", "/sdkapicoupon/login/dologin", [](const LoopbackRequest& req, LoopbackResponse& r) {
      r.addHeader("Set-Cookie", "sid=s1; Path=/sdkapicoupon");
      r.setText("{\"code\":0,\"cookieBytes\":" + std::to_string(req.header("Cookie").size()) + "}", "application/json");
    });
  }
  void TearDown() override {
    jar()->removeAllCookies();
    NetTest::TearDown();
  }
  static std::shared_ptr<ns::HTTPCookieStorage> jar() { return ns::HTTPCookieStorage::sharedHTTPCookieStorage(); }

  // A load the way a web page makes one.
  bool pageLoad(const std::string& url) {
    auto request = requestFor(url);
    request->setPageLoad(true);
    auto recorder = std::make_shared<Recorder>();
    ns::URLConnection::connectionWithRequest(request, recorder);
    return pumpUntil([&] { return recorder->done(); }) && recorder->finished;
  }

  // The SDK's kind of request: a form post through a default session (the shared jar).
  struct Answer {
    long status = 0;
    std::string body;
    ns::ErrorRef error;
  };
  Answer sdkLogin() {
    auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                            nullptr, nullptr);
    auto request = requestFor(sdk.url("/sdkapicoupon/login/dologin"), "POST");
    request->setHTTPBody(bytes("u=player&p=secret"));
    auto answer = std::make_shared<Answer>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    session
        ->dataTaskWithRequest(request,
                              [answer, done](const std::optional<ns::Bytes>& data, const ns::URLResponseRef& response,
                                              const ns::ErrorRef& error) {
                                auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
                                answer->status = http ? http->statusCode() : 0;
                                answer->body = data ? text(*data) : std::string();
                                answer->error = error;
                                *done = true;
                              })
        ->resume();
    EXPECT_TRUE(pumpUntil([&] { return done->load(); }));
    session->finishTasksAndInvalidate();
    return *answer;
  }

  LoopbackServer page;
  LoopbackServer sdk;
};

}  // namespace

TEST_F(CookieFlood, AFloodOfSetCookieLinesKeepsTheJarAndTheSDKsRequestWithinBounds) {
  Answer first = sdkLogin();
  ASSERT_EQ(first.status, 200) << (first.error ? first.error->localizedDescription() : "");

  for (int round = 0; round < kAnswers; ++round) {
    ASSERT_TRUE(pageLoad(page.url("/flood/" + std::to_string(round))));
    // The answer gave its first lines only, and the site holds its share at most.
    auto cookies = jar()->cookies();
    EXPECT_LE(cookies.size(), ns::kCookiesPerSite) << "after answer " << round;
    EXPECT_EQ(jar()->cookiesForURL(ns::URL::URLWithString(page.url("/"))).back()->name(),
              "p" + std::to_string(round) + "_" + std::to_string(ns::kSetCookieLinesPerAnswer - 1))
        << "lines past the answer's share are not read";
  }
  EXPECT_EQ(jar()->cookies().size(), ns::kCookiesPerSite);

  // The SDK's server on the same host hears a Cookie line within the cap, and the login succeeds.
  Answer again = sdkLogin();
  ASSERT_EQ(again.status, 200) << (again.error ? again.error->localizedDescription() : "");
  auto logged = sdk.requestsFor("/sdkapicoupon/login/dologin");
  ASSERT_EQ(logged.size(), 2u);
  std::string line = logged.back().header("Cookie");
  EXPECT_FALSE(line.empty());
  EXPECT_LE(line.size(), ns::kCookieLineMaxBytes);
  EXPECT_NE(again.body.find("\"cookieBytes\":" + std::to_string(line.size())), std::string::npos);
}
