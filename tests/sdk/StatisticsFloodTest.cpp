// A page that reports its role thousands of times in one go: the game-service server gets a few
// statistics requests (the newest role among them), and the login verification to the same
// server still goes through while those requests are out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/core/Log.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SStatisticsQueue.h"
#include "support/gameservice/GameServiceServer.h"

using namespace sdktest;
using testing::GameServiceAnswer;

namespace {

constexpr int kFlood = 25000;
constexpr std::size_t kInFlight = SStatisticsQueue::kMaxInFlight;

using StatisticsFlood = PlatformPluginTest;

TEST_F(StatisticsFlood, MakesAFewRequestsAndTheLastCarriesTheNewestRole) {
  logIn();
  plugin->setRoleInfo(validRole());
  requestsFor("role", 1);
  ns::LogCapture log;
  for (int level = 1; level <= kFlood; ++level) {
    plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
    plugin->onRoleNameUpdate("name " + std::to_string(level));
  }
  // Each kind: the first requests at once, then one that stands for all the others.
  auto levels = requestsFor("gamelevelchange", 2);
  auto names = requestsFor("rolenamechange", 1);
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount() == 1 + 4; }));
  settle();
  EXPECT_EQ(server.requestCount(), 1u + 4u);
  levels = server.requests("gamelevelchange");
  names = server.requests("rolenamechange");
  ASSERT_EQ(levels.size(), 2u);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(levels[0].param("rolelevel"), "1");
  EXPECT_EQ(names[0].param("rolename"), "name 1");
  EXPECT_EQ(levels[1].param("rolelevel"), std::to_string(kFlood));
  EXPECT_EQ(names[1].param("rolename"), "name " + std::to_string(kFlood));
  EXPECT_EQ(log.count("QNSDK:Analytics: events come faster than the server takes them; until the backlog drains, a "
                      "newer event replaces a waiting one of its kind and other events beyond 16 waiting are dropped"),
            1u);
}

TEST_F(StatisticsFlood, TheLoginIsVerifiedWhileTheServerSitsOnTheStatistics) {
  GameServiceAnswer silent = GameServiceAnswer::envelope(0, "ok");
  silent.delay = 3600;
  server.setAnswer("gamelevelchange", silent);
  for (int level = 1; level <= kFlood; ++level) plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("gamelevelchange") >= kInFlight; }));

  plugin->doLoginVerify(ns::Dictionary{{"username", "zq_20001"}, {"sign", "s"}, {"logintime", "1767225600"}});
  ASSERT_TRUE(app->pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].action, SDKActionCodeLoginSuccess);
  EXPECT_EQ(server.requestCount("gamelevelchange"), kInFlight);
  EXPECT_EQ(server.requestCount("login"), 1u);
}

}  // namespace
