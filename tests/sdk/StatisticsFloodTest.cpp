// A page that reports its role thousands of times in one go: the game-service server gets a few
// statistics requests (the newest role among them), and the login verification to the same
// server still goes through while those requests are out. Reports that fail without a network
// wait for it in a bounded queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PlatformPluginTestSupport.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SDKLineBudget.h"
#include "sdk/SRequestCacheManager.h"
#include "sdk/SStatisticsQueue.h"
#include "support/gameservice/GameServiceServer.h"

using namespace sdktest;
using testing::GameServiceAnswer;

namespace {

constexpr int kFlood = 25000;
constexpr std::size_t kInFlight = SStatisticsQueue::kMaxInFlight;

class StatisticsFlood : public PlatformPluginTest {
 protected:
  // The results of a kind written to the log, or counted past the log's budget.
  std::size_t ended(const ns::LogCapture& log, const std::string& line) const {
    return log.count(line) + (SDKLineBudget::shared().leftOut() - leftOutBefore_);
  }
  // Levels 1 to `reports` reported without a network, a slot's second apart, each failing
  // before the next: nothing to coalesce.
  void failWhileOffline(const ns::LogCapture& log, int reports) {
    sys::NetworkState::shared().setOffline(true);
    auto failures = [&] {
      std::size_t count = 0;
      for (const auto& line : log.lines()) count += line.rfind(kFailed, 0) == 0 ? 1 : 0;
      return count + (SDKLineBudget::shared().leftOut() - leftOutBefore_);
    };
    for (int level = 1; level <= reports; ++level) {
      app->advance(SStatisticsQueue::kSlotSeconds);
      plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
      ASSERT_TRUE(app->pumpUntil([&] { return failures() >= static_cast<std::size_t>(level); }));
    }
    settle();
  }

  // Requests other than the login checks.
  std::size_t statisticsRequests() { return server.requestCount() - server.requestCount("login"); }

  static constexpr const char* kSent = "QNSDK:Analytics gamelevelchange 提交成功";
  static constexpr const char* kFailed = "QNSDK:Analytics gamelevelchange 提交失败";
  const std::size_t leftOutBefore_ = SDKLineBudget::shared().leftOut();
};

TEST_F(StatisticsFlood, MakesAFewRequestsAndTheLastCarriesTheNewestRole) {
  ns::LogCapture log;
  logIn();
  plugin->setRoleInfo(validRole());
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
  app->advance(SStatisticsQueue::kSlotSeconds);  // (the role's slot has had its second)
  for (int level = 1; level <= kFlood; ++level) {
    plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
    plugin->onRoleNameUpdate("name " + std::to_string(level));
  }
  // Each kind: the first requests at once, then one that stands for all the others.
  auto levels = requestsFor("gamelevelchange", 2);
  auto names = requestsFor("rolenamechange", 1);
  ASSERT_TRUE(app->pumpUntil([&] { return statisticsRequests() == 1 + 4; }));
  settle();
  EXPECT_EQ(statisticsRequests(), 1u + 4u);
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

// Results that come back faster than the log's budget (the failed statistics the retry queue
// sends again, one after another, when the network is back) are logged within it: the first
// line of a later window says how many were left out.
TEST_F(StatisticsFlood, ResultsFasterThanTheLogsBudgetAreLoggedWithinIt) {
  // The retry queue hears the network come back.
  auto retries = SRequestCacheManager::getInstance();
  retries->setup();
  ASSERT_TRUE(retries->hostReachability());
  ASSERT_TRUE(app->pumpUntil([&] { return !retries->hostReachability()->isNotifying(); }));
  logIn();
  ns::LogCapture log;
  constexpr int kReports = static_cast<int>(SRequestCacheManager::kMaxTempRequests);
  failWhileOffline(log, kReports);
  ASSERT_EQ(retries->tempRequestCaches().size(), SRequestCacheManager::kMaxTempRequests);

  sys::NetworkState::shared().setOffline(false);
  ASSERT_TRUE(app->pumpUntil([&] {
    return ended(log, kSent) >= static_cast<std::size_t>(kReports) && server.requestCount("gamelevelchange") >= static_cast<std::size_t>(kReports);
  }));
  EXPECT_EQ(server.requestCount("gamelevelchange"), static_cast<std::size_t>(kReports));
  EXPECT_EQ(log.count(kSent), SDKLineBudget::kLinesPerWindow);

  app->advance(SDKLineBudget::kWindowSeconds);
  plugin->onRoleLevelUpgrade(kReports + 1);
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains(std::string(kSent) + " ("); }));
  EXPECT_EQ(log.count(ns::format("%@ (%d more lines like this were left out)", kSent,
                                 kReports - static_cast<int>(SDKLineBudget::kLinesPerWindow))),
            1u);
}

// A page that changes its level every 10 ms for several seconds, each request answered at
// once: the server gets at most two requests a second, and the newest level goes when their
// second is up.
TEST_F(StatisticsFlood, ChangesInALoopMakeAtMostTwoRequestsASecond) {
  ns::LogCapture log;
  logIn();
  plugin->setRoleInfo(validRole());
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
  app->advance(SStatisticsQueue::kSlotSeconds);

  constexpr int kSeconds = 5;
  constexpr int kStepsASecond = 100;
  const std::string path = "gamelevelchange";
  int level = 100;
  // Where the requests should stand, so that each step waits for the ones it started to reach
  // the server and end (a request still on its way when the clock moves on would hold its slot
  // into the next second): two slots, each free a second after it was taken, a change waiting
  // while both are taken.
  std::vector<double> slotFreeAt(kInFlight, -1.0);
  bool changeWaiting = false;
  std::size_t expected = server.requestCount(path);
  auto take = [&](double at) {
    auto slot = std::min_element(slotFreeAt.begin(), slotFreeAt.end());
    if (*slot > at + core::Clock::kTolerance) return false;
    *slot = std::max(*slot, at) + SStatisticsQueue::kSlotSeconds;
    ++expected;
    return true;
  };
  double now = core::Clock::current().now();
  for (int step = 0; step < kSeconds * kStepsASecond; ++step) {
    plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(++level));
    if (changeWaiting || !take(now)) changeWaiting = true;
    // What the server took is answered before the clock moves on.
    ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount(path) >= expected && ended(log, kSent) >= expected; }))
        << "step " << step << ": " << server.requestCount(path) << " requests, " << expected << " expected";
    const double next = now + 1.0 / kStepsASecond;
    app->advance(1.0 / kStepsASecond);
    // A slot freed within the step takes the waiting change as the step ends (the clock moves
    // in one jump, and the slot's timer runs after it).
    if (changeWaiting && take(next)) changeWaiting = false;
    now = next;
  }
  app->advance(SStatisticsQueue::kSlotSeconds);
  auto newest = [&] {
    int top = 0;
    for (const auto& r : server.requests(path)) top = std::max(top, std::stoi(r.param("rolelevel")));
    return top;
  };
  ASSERT_TRUE(app->pumpUntil([&] { return newest() == level; }));
  settle();

  // Each request carries the second it was made in.
  std::map<std::string, std::size_t> perSecond;
  for (const auto& r : server.requests(path)) ++perSecond[r.param("timestamp")];
  for (const auto& [second, count] : perSecond) EXPECT_LE(count, kInFlight) << "at " << second;
  EXPECT_GE(perSecond.size(), static_cast<std::size_t>(kSeconds));
  EXPECT_LE(server.requestCount(path), kInFlight * (kSeconds + 2));
  const auto requests = server.requests(path);
  EXPECT_EQ(requests.back().param("rolelevel"), std::to_string(level));
}

// Statistics belong to their login: an event still waiting for a slot when its login ends never
// goes out, under nobody or under the next account.
TEST_F(StatisticsFlood, WaitingEventsOfALoginThatEndedNeverGoOut) {
  ns::LogCapture log;
  logIn();
  plugin->setRoleInfo(validRole());
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
  app->advance(SStatisticsQueue::kSlotSeconds);
  settle();
  for (int level = 20; level < 30; ++level) plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("gamelevelchange") == kInFlight; }));
  settle();
  // The newest level waits for a slot's second; the login ends first, and the next one logs in.
  plugin->switchLogin();
  plugin->doAccountSwitchLogoutSuccess();
  logIn();
  for (int i = 0; i < 3; ++i) {
    app->advance(SStatisticsQueue::kSlotSeconds);
    settle();
  }
  EXPECT_EQ(server.requestCount("gamelevelchange"), kInFlight);
}

TEST_F(StatisticsFlood, TheLoginIsVerifiedWhileTheServerSitsOnTheStatistics) {
  logIn();
  events.clear();
  GameServiceAnswer silent = GameServiceAnswer::envelope(0, "ok");
  silent.delay = 3600;
  server.setAnswer("gamelevelchange", silent);
  for (int level = 1; level <= kFlood; ++level) plugin->onRoleLevelUpgrade(static_cast<std::uint64_t>(level));
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("gamelevelchange") >= kInFlight; }));

  plugin->doLoginVerify(ns::Dictionary{{"username", "zq_20001"}, {"sign", "s"}, {"logintime", "1767225600"}});
  ASSERT_TRUE(app->pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].action, SDKActionCodeLoginSuccess);
  EXPECT_EQ(server.requestCount("gamelevelchange"), kInFlight);
  EXPECT_EQ(server.requestCount("login"), 2u);
}

TEST_F(StatisticsFlood, ARepeatedRoleLevelNameOrQuerySendsNothingNew) {
  ns::LogCapture log;
  logIn(1);  // the real-name query reports its answer
  plugin->setRoleInfo(validRole());
  plugin->doAntiAddictionQuery();
  auto answered = [&](const std::string& label) { return log.count("QNSDK:Analytics " + label + " 提交成功"); };
  ASSERT_TRUE(app->pumpUntil([&] { return answered("role") == 1 && answered("certification") == 1; }));
  ASSERT_EQ(statisticsRequests(), 2u);
  int level = 12;
  struct Case {
    const char* name;
    std::function<void()> repeat;
    // A change after the repeats: its request is the only one they leave behind.
    const char* label;
    std::function<void()> change;
  } cases[] = {
      {"setRoleInfo", [&] { plugin->setRoleInfo(validRole()); }, "role",
       [&] {
         auto role = validRole().mutableCopy();
         role.setObject("13", "roleLevel");
         plugin->setRoleInfo(role);
       }},
      {"roleLevelUpgrade", [&] { plugin->onRoleLevelUpgrade(13); }, "gamelevelchange",
       [&] { plugin->onRoleLevelUpgrade(level = 14); }},
      {"roleNameUpdate", [&] { plugin->onRoleNameUpdate("阿青"); }, "rolenamechange",
       [&] { plugin->onRoleNameUpdate("阿蓝"); }},
      {"antiAddictionQuery", [&] { plugin->doAntiAddictionQuery(); }, "gamelevelchange",
       [&] { plugin->onRoleLevelUpgrade(++level); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->advance(SStatisticsQueue::kSlotSeconds);  // (the requests before have had their second)
    const std::size_t before = statisticsRequests();
    const std::size_t changes = server.requestCount(c.label);
    for (int i = 0; i < kFlood; ++i) c.repeat();
    c.change();
    // (a request that went out before the change's has reached the server by the time the
    // change's does: at most two are out, and the change waits for one of them to end)
    ASSERT_TRUE(app->pumpUntil([&] {
      return server.requestCount(c.label) > changes && answered(c.label) == server.requestCount(c.label);
    }));
    EXPECT_EQ(statisticsRequests(), before + 1);
  }
}

}  // namespace

TEST_F(StatisticsFlood, FailedStatisticsWaitingForTheNetworkAreBounded) {
  ns::LogCapture log;
  logIn();
  plugin->setRoleInfo(validRole());
  ASSERT_TRUE(app->pumpUntil([&] { return log.contains("QNSDK:Analytics role 提交成功"); }));
  const int reports = static_cast<int>(SRequestCacheManager::kMaxTempRequests) + 36;
  failWhileOffline(log, reports);
  const auto& waiting = SRequestCacheManager::getInstance()->tempRequestCaches();
  ASSERT_EQ(waiting.size(), SRequestCacheManager::kMaxTempRequests);
  // The newest stay.
  EXPECT_EQ((*waiting.back()->params())["rolelevel"].str(), std::to_string(reports));
  EXPECT_EQ(log.count("QNSDK:-[SRequestCacheManager addTempRequest:] 64 failed requests are waiting for the network; "
                      "the oldest are dropped"),
            1u);
}
