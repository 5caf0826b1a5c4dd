// A page that floods setRoleInfo: through the bridge, the SDK and the user centre, the servers
// hear each new role once (the user centre one report at a time, the newest next) and an
// unchanged role sends nothing.
#include <set>
#include <string>
#include <vector>

#include "GameHostEndToEndFixture.h"
#include "sdk/SStatisticsQueue.h"
#include "support/usercenter/HeldRoleReports.h"
#include "usercenter/account/net/ZQRoleReportQueue.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace hosttest {
namespace {

using uctest::HeldRoleReports;

class RoleFloodEndToEndTest : public GameHostEndToEndTest {
 protected:
  void TearDown() override {
    held->open();
    app->pumpUntil([] { return reportsOut() == 0; });
    GameHostEndToEndTest::TearDown();
  }
  // The role reports of the login now (a login's queue goes with it).
  static ZQRoleReportQueueRef queue() { return ZQRoleReportQueue::of(ZQLoginSession::loggedInNow()); }
  static std::size_t reportsOut() { return queue() ? queue()->inFlight() : 0; }
  // The page sets its role with each level from `first` to `last`, `times` commands each.
  void setRoles(int first, int last, int times = 1) {
    evaluate("for (var i = " + std::to_string(first) + "; i <= " + std::to_string(last) +
             "; i++) for (var n = 0; n < " + std::to_string(times) +
             "; n++) SJsToClient.call(JSON.stringify({action: 'setRoleInfo', param: {roleId: 'r-7', roleName: "
             "'阿青', zoneId: 's9', zoneName: '一区', roleLevel: String(i)}}))");
    app->pump();
  }
  std::set<std::string> statisticsLevels() {
    std::set<std::string> out;
    for (auto& r : gameService.requests("role")) out.insert(r.param("rolelevel"));
    return out;
  }

  std::shared_ptr<HeldRoleReports> held = std::make_shared<HeldRoleReports>(true);
};

TEST_F(RoleFloodEndToEndTest, EachNewRoleReachesTheServersOnceAndTheNewestLast) {
  userCenter.setScript("User/setRole", [h = held](const uctest::UserCenterExchange& x) { return h->take(x); });
  launch();
  logInAndSendRole();  // level 12, taken by the server
  ASSERT_TRUE(app->pumpUntil([&] { return held->levels().size() == 1 && reportsOut() == 0; }));
  held->hold();
  app->advance(ZQRoleReportQueue::kSlotSeconds);  // (each report's slot is held a second)

  // The same role, 200 commands at a time, then one new level: only the new level goes out.
  for (int round = 0; round < 5; ++round) setRoles(12, 12, 200);
  setRoles(13, 13);
  ASSERT_TRUE(app->pumpUntil([&] { return held->levels().size() >= 2; }));
  EXPECT_EQ(held->levels(), (std::vector<std::string>{"12", "13"}));
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") == 2; }));
  EXPECT_EQ(statisticsLevels(), (std::set<std::string>{"12", "13"}));

  // A new level in each of 200 commands while the report of 13 is held. The statistics end with
  // the newest; the user centre sends nothing beside the held report, the newest waiting.
  setRoles(14, 213);
  app->advance(SStatisticsQueue::kSlotSeconds);
  ASSERT_TRUE(app->pumpUntil([&] { return statisticsLevels().count("213") == 1; }));
  EXPECT_EQ(held->levels(), (std::vector<std::string>{"12", "13"}));
  ASSERT_TRUE(queue());
  EXPECT_TRUE(queue()->waiting());
  app->advance(ZQRoleReportQueue::kSlotSeconds);
  held->open();
  ASSERT_TRUE(app->pumpUntil([&] {
    return held->levels().size() == 3 && reportsOut() == 0 && !queue()->waiting();
  }));
  EXPECT_EQ(held->levels(), (std::vector<std::string>{"12", "13", "213"}));
}

// A page that changes its level every 10 ms, each change answered at once by both servers: in a
// second the user centre hears one report and the game-service server two statistics, and the
// newest level is the one that goes when their second is up.
TEST_F(RoleFloodEndToEndTest, RoleChangesInALoopGoOutAtMostOnceASecond) {
  userCenter.setScript("User/setRole", [h = held](const uctest::UserCenterExchange& x) { return h->take(x); });
  launch();
  logInAndSendRole();  // level 12
  ASSERT_TRUE(app->pumpUntil([&] { return held->levels().size() == 1 && reportsOut() == 0; }));
  app->advance(ZQRoleReportQueue::kSlotSeconds);
  app->pump();
  const std::size_t statistics = gameService.requestCount("role");

  constexpr int kChanges = 99;  // 10 ms apart: all within one second
  const int last = 12 + kChanges;
  for (int level = 13; level <= last; ++level) {
    setRoles(level, level);
    ASSERT_TRUE(app->pumpUntil([&] { return reportsOut() == 0; }));
    app->advance(0.01);
  }
  for (int i = 0; i < 4; ++i) app->pump();
  EXPECT_EQ(held->levels(), (std::vector<std::string>{"12", "13"}));
  EXPECT_LE(gameService.requestCount("role") - statistics, SStatisticsQueue::kMaxInFlight);

  app->advance(ZQRoleReportQueue::kSlotSeconds);
  ASSERT_TRUE(app->pumpUntil([&] {
    return held->levels().size() == 3 && statisticsLevels().count(std::to_string(last)) == 1;
  }));
  EXPECT_EQ(held->levels().back(), std::to_string(last));
  EXPECT_LE(gameService.requestCount("role") - statistics, SStatisticsQueue::kMaxInFlight + 1);
}

}  // namespace
}  // namespace hosttest
