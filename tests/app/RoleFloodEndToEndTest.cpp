// A page that floods setRoleInfo: through the bridge, the SDK and the user centre, the servers
// hear each new role once (the user centre one report at a time, the newest next) and an
// unchanged role sends nothing.
#include <condition_variable>
#include <mutex>

#include "GameHostEndToEndFixture.h"
#include "usercenter/account/net/ZQRoleReportQueue.h"

namespace hosttest {
namespace {

// "User/setRole" answers held at the server until let go; the levels that arrived, in order.
class HeldRoleReports {
 public:
  uctest::UserCenterAnswer take(const uctest::UserCenterExchange& x) {
    std::unique_lock lock(mutex_);
    levels_.push_back(x.parameters["e"].description());
    released_.wait_for(lock, std::chrono::seconds(120), [this] { return open_; });
    return uctest::UserCenterAnswer::coded(ns::Dictionary{{"code", 1}});
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  std::vector<std::string> levels() const {
    std::lock_guard lock(mutex_);
    return levels_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> levels_;
  bool open_ = false;
};

class RoleFloodEndToEndTest : public GameHostEndToEndTest {
 protected:
  void SetUp() override {
    ZQRoleReportQueue::distroyInstance();
    GameHostEndToEndTest::SetUp();
  }
  void TearDown() override {
    held->open();
    app->pumpUntil([] { return ZQRoleReportQueue::shared()->inFlight() == 0; });
    GameHostEndToEndTest::TearDown();
    ZQRoleReportQueue::distroyInstance();
  }
  // The page sets its role with each level from `first` to `last`, `times` commands each.
  void setRoles(int first, int last, int times = 1) {
    evaluate("for (var i = " + std::to_string(first) + "; i <= " + std::to_string(last) +
             "; i++) for (var n = 0; n < " + std::to_string(times) +
             "; n++) SJsToClient.call(JSON.stringify({action: 'setRoleInfo', param: {roleId: 'r-7', roleName: "
             "'阿青', zoneId: 's9', zoneName: '一区', roleLevel: String(i)}}))");
    app->pump();
  }
  std::string lastRoleLevel() { return gameService.requests("role").back().param("rolelevel"); }

  std::shared_ptr<HeldRoleReports> held = std::make_shared<HeldRoleReports>();
};

TEST_F(RoleFloodEndToEndTest, EachNewRoleReachesTheServersOnceAndTheNewestLast) {
  launch();
  logInAndSendRole();  // level 12
  ASSERT_TRUE(app->pumpUntil([&] {
    return userCenter.exchangesFor("User/setRole").size() == 1 && ZQRoleReportQueue::shared()->inFlight() == 0;
  }));
  userCenter.setScript("User/setRole", [h = held](const uctest::UserCenterExchange& x) { return h->take(x); });

  // The same role, 200 commands at a time, then one new level: only the new level goes out.
  for (int round = 0; round < 5; ++round) setRoles(12, 12, 200);
  setRoles(13, 13);
  ASSERT_TRUE(app->pumpUntil([&] { return !held->levels().empty(); }));
  EXPECT_EQ(held->levels(), std::vector<std::string>{"13"});
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") == 2; }));
  EXPECT_EQ(lastRoleLevel(), "13");

  // A new level in each of 200 commands while the report of 13 is held: one waits, the newest.
  setRoles(14, 213);
  ASSERT_TRUE(app->pumpUntil([&] { return gameService.requestCount("role") >= 3 && lastRoleLevel() == "213"; }));
  EXPECT_EQ(held->levels(), std::vector<std::string>{"13"});
  EXPECT_LE(gameService.requestCount("role"), 2u + 3u);  // two out at once, then the newest
  held->open();
  ASSERT_TRUE(app->pumpUntil([&] {
    auto queue = ZQRoleReportQueue::shared();
    return held->levels().size() == 2 && queue->inFlight() == 0 && !queue->waiting();
  }));
  EXPECT_EQ(held->levels(), (std::vector<std::string>{"13", "213"}));
}

}  // namespace
}  // namespace hosttest
