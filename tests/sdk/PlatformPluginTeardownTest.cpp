// One platform-plugin test after another in the same process: what the first left waiting for
// the game-service server never reaches the server of the next, whenever its requests still out
// come to an end.
#include <gtest/gtest.h>

#include <memory>

#include "PlatformPluginTestSupport.h"
#include "sdk/SStatisticsQueue.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/LoadingThread.h"

using namespace sdktest;

namespace {

// A platform-plugin test's set-up and tear-down, run by hand.
class PluginSession : public PlatformPluginTest {
 public:
  using PlatformPluginTest::SetUp;
  using PlatformPluginTest::TearDown;
  void TestBody() override {}
  using PlatformPluginTest::app;
  using PlatformPluginTest::logIn;
  using PlatformPluginTest::plugin;
  using PlatformPluginTest::server;
  using PlatformPluginTest::settle;
};

TEST(PlatformPluginTeardown, StatisticsWaitingAtTheEndOfATestNeverReachTheNextOnesServer) {
  std::weak_ptr<TestAccountLogin> firstLogin;
  {
    PluginSession first;
    first.SetUp();
    first.logIn();
    // The server sits on the statistics: both slots are taken and the newest level waits.
    testing::GameServiceAnswer silent = testing::GameServiceAnswer::envelope(0, "ok");
    silent.delay = 3600;
    first.server.setAnswer("gamelevelchange", silent);
    for (int level = 1; level <= 10; ++level) first.plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
    ASSERT_TRUE(first.app->pumpUntil(
        [&] { return first.server.requestCount("gamelevelchange") == SStatisticsQueue::kMaxInFlight; }));
    firstLogin = first.plugin->account;
    first.TearDown();
  }
  // The binding's login went with its test.
  auto left = firstLogin.lock();
  EXPECT_TRUE(!left || !left->lasts());

  PluginSession next;
  next.SetUp();
  // The requests the first server hung up on end now, in this test.
  ASSERT_TRUE(testing::waitForLoadingThread());
  next.settle();
  for (int i = 0; i < 3; ++i) {
    next.app->advance(SStatisticsQueue::kSlotSeconds);
    ASSERT_TRUE(testing::waitForLoadingThread());
    next.settle();
  }
  EXPECT_EQ(next.server.requestCount(), 0u);
  next.TearDown();
}

}  // namespace
