// The game-service SDK's temporary queue on the real network of a namespace of its own: a
// statistic that fails while the network is gone waits in the queue, and goes out again once
// the default route comes back. The server is on 127.0.0.1; the link only carries the route.
#include <gtest/gtest.h>

#include "NetworkNamespace.h"
#include "PlatformPluginTestSupport.h"
#include "platform/core/Log.h"
#include "sdk/SRequestCacheManager.h"

using namespace sdktest;
using testing::GameServiceAnswer;

namespace sdktest {
OBJC_REGISTER(TestBinding, SBasePluginPlatform) {}
}  // namespace sdktest

namespace {

class RetryQueueOnRealNetworkTest : public PlatformPluginTest {
 protected:
  void SetUp() override {
    if (!nstest::namespaceRefusal().empty()) {
      ns::log("RetryQueueOnRealNetworkTest skipped: " + nstest::namespaceRefusal());
      GTEST_SKIP() << nstest::namespaceRefusal();
    }
    PlatformPluginTest::SetUp();
    sys::NetworkState::shared().setRouteSource(sys::RouteSource::Kernel);
    // The link is down at launch: no default route, and no way to a name server either.
    ASSERT_TRUE(link.create());
  }
  void TearDown() override {
    if (!nstest::namespaceRefusal().empty()) return;
    SRequestCacheManager::resetForTesting();
    PlatformPluginTest::TearDown();
  }
  SRequestCacheManagerRef manager() { return SRequestCacheManager::getInstance(); }
  nstest::RouteLink link;
};

TEST_F(RetryQueueOnRealNetworkTest, AFailedStatisticGoesOutWhenTheNetworkComesBack) {
  manager()->setup();
  ASSERT_TRUE(manager()->hostReachability());
  ASSERT_TRUE(manager()->internetReachability());
  // The probe host cannot be resolved without a network: its one report says not reachable.
  ASSERT_TRUE(app->pumpUntil([&] { return !manager()->hostReachability()->isNotifying(); }));
  EXPECT_FALSE(manager()->networkIsConnected());
  EXPECT_EQ(manager()->internetReachability()->currentReachabilityStatus(), SNotReachable);

  // Statistics go out only for someone logged in: the login check reaches the loopback server.
  logIn();
  // The server is down (it hangs up): the statistic waits in the temporary queue. The login's
  // connection is kept, and a request hung up on over a kept connection is tried once more on a
  // new one, so the server may see it once or twice.
  server.setAnswer("gamelevelchange", GameServiceAnswer::hangUp());
  plugin->sendStatisticsDataWithLabel("gamelevelchange", ns::Dictionary{{"level", "13"}});
  ASSERT_TRUE(app->pumpUntil([&] { return manager()->tempRequestCaches().size() == 1; }));
  const std::size_t tries = server.requestCount("gamelevelchange");
  EXPECT_GE(tries, 1u);
  app->advance(60);
  settle();
  EXPECT_EQ(server.requestCount("gamelevelchange"), tries);  // nothing retries on its own

  // The server is back, then the network: the default route's monitor reports it and the queue
  // replays.
  server.setAnswer("gamelevelchange", ns::Value(ns::Dictionary{{"errno", 0}, {"errmsg", "ok"}}));
  ASSERT_TRUE(link.up());
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("gamelevelchange") == tries + 1; }));
  ASSERT_TRUE(app->pumpUntil([&] { return manager()->tempRequestCaches().empty(); }));
  EXPECT_TRUE(manager()->networkIsConnected());
  EXPECT_NE(manager()->internetReachability()->currentReachabilityStatus(), SNotReachable);
  auto replayed = server.requests("gamelevelchange");
  EXPECT_EQ(replayed.back().param("level"), "13");
  EXPECT_EQ(replayed.back().param("timestamp"), replayed.front().param("timestamp"));  // sent as it was
}

}  // namespace
