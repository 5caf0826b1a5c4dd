// A page that reports its role thousands of times in one go: the game-service server gets a few
// statistics requests (the newest role among them), and the login verification to the same
// server still goes through while those requests are out. Reports that fail without a network
// wait for it in a bounded queue.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/core/Log.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SRequestCacheManager.h"
#include "sdk/SStatisticsQueue.h"
#include "support/gameservice/GameServiceServer.h"

using namespace sdktest;
using testing::GameServiceAnswer;

namespace {

constexpr int kFlood = 25000;
constexpr std::size_t kInFlight = SStatisticsQueue::kMaxInFlight;

using StatisticsFlood = PlatformPluginTest;

TEST_F(StatisticsFlood, MakesAFewRequestsAndTheLastCarriesTheNewestRole) {
  ns::LogCapture log;
  logIn();
  plugin->setRoleInfo(validRole());
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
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
  // (two requests are out at once, so they may arrive in either order)
  auto values = [](const std::vector<testing::GameServiceRequest>& requests, const char* key) {
    std::set<std::string> out;
    for (const auto& r : requests) out.insert(r.param(key));
    return out;
  };
  EXPECT_EQ(levels.size(), 2u);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(values(levels, "rolelevel"), (std::set<std::string>{"1", std::to_string(kFlood)}));
  EXPECT_EQ(values(names, "rolename"), (std::set<std::string>{"name 1", "name " + std::to_string(kFlood)}));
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

TEST_F(StatisticsFlood, FailedStatisticsWaitingForTheNetworkAreBounded) {
  ns::LogCapture log;
  logIn();
  plugin->setRoleInfo(validRole());
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
  sys::NetworkState::shared().setOffline(true);
  auto failures = [&] {
    int count = 0;
    for (const auto& line : log.lines()) count += line.rfind("QNSDK:Analytics gamelevelchange 提交失败", 0) == 0 ? 1 : 0;
    return count;
  };
  // Reported one at a time, each failing before the next: nothing to coalesce.
  const int reports = static_cast<int>(SRequestCacheManager::kMaxTempRequests) + 36;
  for (int level = 1; level <= reports; ++level) {
    plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
    ASSERT_TRUE(app->pumpUntil([&] { return failures() >= level; }));
  }
  settle();
  const auto& waiting = SRequestCacheManager::getInstance()->tempRequestCaches();
  ASSERT_EQ(waiting.size(), SRequestCacheManager::kMaxTempRequests);
  // The newest stay.
  EXPECT_EQ((*waiting.back()->params())["rolelevel"].str(), std::to_string(reports));
  EXPECT_EQ(log.count("QNSDK:-[SRequestCacheManager addTempRequest:] 64 failed requests are waiting for the network; "
                      "the oldest are dropped"),
            1u);
}
