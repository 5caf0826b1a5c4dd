// The real gamehost ending while it works: its loading thread streams a page's loads, its worker
// pool hands their events on, and its picture decoders take the login window's large logo. Every
// thread of the process has ended (stopped and joined) when the exit hooks start; the exit names
// any that has not.
#include <atomic>
#include <chrono>
#include <string>

#include "GameHostProgramFixture.h"
#include "support/usercenter/UserCenterLogo.h"

using programtest::GameHostProgramTest;

namespace {

constexpr const char* kBusyPagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58/busy";
constexpr const char* kStreamPath = "/stream";

// Keeps eight loads of a slow stream going for ever, then asks for a login (the login window and
// its logo).
constexpr const char* kBusyPage = R"(<!doctype html>
<html><head><title>game</title></head><body><script>
  var started = 0;
  function load() {
    var x = new XMLHttpRequest();
    x.open('GET', '/stream?n=' + (started++));
    x.onloadend = load;
    x.send();
  }
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 20); return; }
    for (var i = 0; i < 8; i++) load();
    console.log('loads under way');
    SJsToClient.call('{"action":"login"}');
  }
  window.onload = start;
</script></body></html>)";

}  // namespace

TEST_F(GameHostProgramTest, NoOtherThreadRunsWhenTheExitHooksStartThoughLoadsAndDecodesAreUnderWay) {
  uctest::UserCenterServer userCenter;
  ASSERT_TRUE(startUserCenter(userCenter));
  // A logo large enough that its decode is still under way when the host is told to end.
  const ns::Bytes logo = uctest::whitePNG(8192, 8192);
  std::atomic<int> logosSent{0};
  userCenter.server().on("GET", uctest::kSdkLogoPath,
                         [&logo, &logosSent](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
                           response.setBody(logo, "image/png");
                           ++logosSent;
                         });
  pages->on("GET", kBusyPagePath, testing::LoopbackServer::text(kBusyPage, "text/html; charset=utf-8"));
  testing::LoopbackFault slow;
  slow.chunks = std::vector<std::string>(400, std::string(512, 'x'));
  slow.chunkPause = 0.05;
  pages->injectFault(slow, "GET", kStreamPath);

  struct Case {
    const char* name;
    bool waitForTheLogo;  // ended once the logo was sent (its decode under way), or at once
  };
  for (const Case& c : {Case{"while the loads stream", false}, Case{"while the logo decodes", true}}) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    startHost(host, ns::Dictionary{{"page", pages->url(kBusyPagePath)}, {"userCenterBase", userCenter.serverSetting()}});
    ASSERT_TRUE(host.readUntil([](const std::string& line) { return line == "console: loads under way"; }))
        << host.transcript();
    ASSERT_TRUE(pages->waitForRequests(1));
    const int logosBefore = logosSent;
    if (c.waitForTheLogo) {
      // Reading on meanwhile, so the host never waits for its output to be taken.
      const auto guard = std::chrono::steady_clock::now() + std::chrono::duration<double>(testing::kHangGuard);
      while (logosSent == logosBefore && std::chrono::steady_clock::now() < guard) host.readUntil(nullptr, 0.05);
      ASSERT_GT(logosSent, logosBefore) << host.transcript();
    }
    host.signal(SIGTERM);
    EXPECT_EQ(host.finish(), std::optional<int>(128 + SIGTERM)) << host.transcript();
    EXPECT_TRUE(host.hasLine("gamehost: ending on signal 15")) << host.transcript();
    EXPECT_FALSE(host.hasLineContaining("threads still running")) << host.transcript();
  }
  userCenter.stop();
}
