// A host written with the DNS root's trailing dot ("www.example.co.uk.") is the same host: its
// answers set cookies for its own site only, never for the public suffix written with a dot
// ("co.uk."), and other sites under that suffix never hear them. Real loads to a loopback server
// the emulated network reaches under those names.
#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"
#include "platform/net/HTTPCookieStorage.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

class CookieRootDot : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    jar()->removeAllCookies();
    ASSERT_TRUE(server.start());
    for (const char* name : {"www.example.co.uk.", "www.example.co.uk", "shop.other.co.uk.", "shop.other.co.uk"})
      sys::NetworkState::shared().setHostAddress(name, "127.0.0.1");
    server.on("GET", "/set", [](const LoopbackRequest&, LoopbackResponse& r) {
      r.addHeader("Set-Cookie", "wide=1; Domain=co.uk.; Path=/");
      r.addHeader("Set-Cookie", "wider=1; Domain=.co.uk.; Path=/");
      r.addHeader("Set-Cookie", "site=1; Domain=example.co.uk.; Path=/");
      r.addHeader("Set-Cookie", "own=1; Path=/");
      r.setText("set");
    });
    server.on("GET", "/echo", [](const LoopbackRequest& req, LoopbackResponse& r) { r.setText(req.header("Cookie")); });
  }
  void TearDown() override {
    jar()->removeAllCookies();
    NetTest::TearDown();
  }
  static std::shared_ptr<ns::HTTPCookieStorage> jar() { return ns::HTTPCookieStorage::sharedHTTPCookieStorage(); }

  std::string address(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server.port()) + path;
  }
  // A page's load of the address; the body the server answered.
  std::string load(const std::string& url) {
    auto request = requestFor(url);
    request->setPageLoad(true);
    auto recorder = std::make_shared<Recorder>();
    ns::URLConnection::connectionWithRequest(request, recorder);
    EXPECT_TRUE(pumpUntil([&] { return recorder->done(); }));
    EXPECT_TRUE(recorder->finished) << url << (recorder->error ? " " + recorder->error->localizedDescription() : "");
    return text(recorder->data);
  }

  LoopbackServer server;
};

}  // namespace

TEST_F(CookieRootDot, AHostWithTheRootDotSetsCookiesForItsOwnSiteOnly) {
  ASSERT_EQ(load(address("www.example.co.uk.", "/set")), "set");

  struct Case {
    const char* host;
    const char* heard;  // the Cookie line the server hears from a load of the host
  } cases[] = {
      {"shop.other.co.uk.", ""},  // another site under the suffix
      {"shop.other.co.uk", ""},
      {"www.example.co.uk.", "site=1; own=1"},
      {"www.example.co.uk", "site=1; own=1"},  // the same host, written without the dot
  };
  for (const auto& c : cases) EXPECT_EQ(load(address(c.host, "/echo")), c.heard) << c.host;
  for (const auto& cookie : jar()->cookies()) EXPECT_NE(cookie->name().rfind("wide", 0), 0u) << cookie->description();
}
