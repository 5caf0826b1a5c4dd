// A game that sets its role over and over: the user centre's server hears each new role once,
// one report at a time (the newest waiting one next), an unchanged role sends and writes nothing,
// and the user centre's own login still reaches the server while the reports are held there.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "UserCenterTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "support/usercenter/HeldRoleReports.h"
#include "usercenter/account/ZenqSDK.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/net/ZQRoleReportQueue.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using uctest::HeldRoleReports;
using uctest::UserCenterAccount;
using uctest::UserCenterExchange;

constexpr int kFlood = 2000;

class RoleReportFlood : public uctest::UserCenterTest {
 protected:
  void SetUp() override {
    UserCenterTest::SetUp();
    server.addAccount(UserCenterAccount{.name = "player01", .password = "pw-001"});
    ZQLoginSession::begin("player01", "sid");
    held = std::make_shared<HeldRoleReports>(false);
    server.setScript("User/setRole", [h = held](const UserCenterExchange& x) { return h->take(x); });
  }
  void TearDown() override {
    app.advance(ZQRoleReportQueue::kSlotSeconds);  // (a report's slot is held a second)
    held->open();
    waitFor([this] { return idle(); });
    UserCenterTest::TearDown();
  }

  void report(int level) {
    ZenqSDK::SetUserInfoDataWithRoleId("r1", "名字", std::to_string(level), "z1", "一区", std::nullopt,
                                       ZQLoginSession::loggedInNow(), [this](int r) { results.push_back(r); });
  }
  // Every report has ended and its answer has been read (a login's queue goes with the login).
  bool idle() {
    auto queue = ZQRoleReportQueue::of(ZQLoginSession::loggedInNow());
    return (!queue || (queue->inFlight() == 0 && !queue->waiting())) && uctest::sessionsIdle();
  }
  std::size_t requestsOut() { return NetWorkManager::sharedInstance()->tasks().size(); }

  std::shared_ptr<HeldRoleReports> held;
  std::vector<int> results;
};

TEST_F(RoleReportFlood, OneAtATimeTheNewestNextAndNothingForAnUnchangedRole) {
  struct Case {
    const char* name;
    bool changing;
    std::vector<std::string> levels;  // the reports the server gets
  } cases[] = {
      {"the same role", false, {"1"}},
      {"a new level each time", true, {"1", std::to_string(kFlood)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a login of its own, whose queue knows no role yet.
    ZQLoginSession::begin("player01", "sid");
    held = std::make_shared<HeldRoleReports>(false);
    server.setScript("User/setRole", [h = held](const UserCenterExchange& x) { return h->take(x); });
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(ns::Value(), "roleInfo");
    defaults->synchronize();
    const std::uint64_t writes = defaults->fileWrites();

    for (int i = 1; i <= kFlood; ++i) report(c.changing ? i : 1);
    ASSERT_TRUE(waitFor([&] { return held->levels().size() == 1; }));
    app.pump();
    EXPECT_EQ(requestsOut(), 1u);
    EXPECT_EQ(held->levels().size(), 1u);
    // The preferences are written later, once for the whole burst, not per report.
    EXPECT_EQ(defaults->fileWrites(), writes);

    app.advance(ZQRoleReportQueue::kSlotSeconds);  // (a report's slot is held a second)
    held->open();
    ASSERT_TRUE(waitFor([&] { return idle(); }));
    EXPECT_EQ(held->levels(), c.levels);
    EXPECT_EQ(defaults->objectForKey("roleInfo")["roleLevel"].description(), c.levels.back());
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(defaults->fileWrites(), writes + 1);

    // The role the server has now, again and again: answered at once, nothing sent or written.
    results.clear();
    for (int i = 0; i < kFlood; ++i) report(c.changing ? kFlood : 1);
    EXPECT_EQ(results, std::vector<int>(kFlood, 1));
    app.pump();
    EXPECT_TRUE(idle());
    EXPECT_EQ(held->levels(), c.levels);
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(defaults->fileWrites(), writes + 1);
  }
}

// Every report hears exactly once: the one out with its result, a repeat of it with the same
// result, a waiting one that a newer role replaced with 3, and the waiting one of an account
// that has left with 0 as it leaves, unsent; nobody logged in sends nothing that names an account.
TEST_F(RoleReportFlood, EveryReportHearsOnceAndNoneOutlivesItsAccount) {
  report(1);  // out
  ASSERT_TRUE(waitFor([&] { return held->levels().size() == 1; }));
  report(1);  // the same as the one out
  report(2);  // waits...
  report(3);  // ...and is replaced by this one
  EXPECT_EQ(results, std::vector<int>{ZQRoleReportQueue::kReplaced});
  app.advance(ZQRoleReportQueue::kSlotSeconds);  // (a report's slot is held a second)
  held->open();
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(results, (std::vector<int>{ZQRoleReportQueue::kReplaced, 1, 1, 1}));
  EXPECT_EQ(held->levels(), (std::vector<std::string>{"1", "3"}));

  // The account leaves while its next report waits behind the one out.
  held = std::make_shared<HeldRoleReports>(false);
  server.setScript("User/setRole", [h = held](const UserCenterExchange& x) { return h->take(x); });
  results.clear();
  app.advance(ZQRoleReportQueue::kSlotSeconds);  // (the report of 3 has had its second)
  report(4);
  ASSERT_TRUE(waitFor([&] { return held->levels().size() == 1; }));
  report(5);
  ZenqSDK::LoginOut();
  EXPECT_EQ(results, std::vector<int>{0});
  report(6);  // nobody is logged in
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  app.advance(ZQRoleReportQueue::kSlotSeconds);  // (a report's slot is held a second)
  held->open();
  // With nobody logged in, idle() sees only the sessions: the report out is heard when its answer,
  // already on the main queue, has run.
  ASSERT_TRUE(waitFor([&] { return idle() && results.size() == 3; }));
  EXPECT_EQ(results, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(held->levels(), std::vector<std::string>{"4"});
  for (const auto& x : server.exchangesFor("User/setRole")) EXPECT_EQ(x.text("z"), "player01");
}

// Role reports are a login's own. Whatever road ends a login (logout, another account's login,
// the same account again), the next login's reports neither wait behind the report still out
// for the one before nor count what the server took from it; the waiting report of the login
// that ended hears 0 as it ends and is never sent; the report out hears its own result.
TEST_F(RoleReportFlood, ANewLoginStartsWithItsOwnQueue) {
  struct Case {
    const char* name;
    std::function<void()> next;  // ends the login and logs in the next
    const char* nextAccount;
  } cases[] = {
      {"logout, then another account", [] { ZenqSDK::LoginOut(); ZQLoginSession::begin("player02", "sid-2"); }, "player02"},
      {"another account's login", [] { ZQLoginSession::begin("player02", "sid-2"); }, "player02"},
      {"the account switch, then the same account", [] {
         ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
         ZQLoginSession::begin("player01", "sid-3");
       }, "player01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZQLoginSession::begin("player01", "sid");
    held = std::make_shared<HeldRoleReports>(false);
    server.setScript("User/setRole", [h = held](const UserCenterExchange& x) { return h->take(x); });
    server.clearLog();
    results.clear();
    report(1);  // out, held at the server
    ASSERT_TRUE(waitFor([&] { return held->levels().size() == 1; }));
    report(2);  // waits behind it
    c.next();
    EXPECT_EQ(results, std::vector<int>{0});  // the waiting one, as its login ends

    // The next login's first report goes out at once beside the one still held, and the same
    // role as the last one of the login before is sent again: this login has not reported it.
    report(1);
    ASSERT_TRUE(waitFor([&] { return held->levels().size() == 2; }));
    app.advance(ZQRoleReportQueue::kSlotSeconds);  // (a report's slot is held a second)
    held->open();
    ASSERT_TRUE(waitFor([&] { return idle() && results.size() == 3; }));
    EXPECT_EQ(results, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(held->levels(), (std::vector<std::string>{"1", "1"}));
    // (the server logs a request once it is answered, the held one last)
    std::multiset<std::string> named;
    for (const auto& x : server.exchangesFor("User/setRole")) named.insert(x.text("z"));
    EXPECT_EQ(named, (std::multiset<std::string>{"player01", c.nextAccount}));
  }
}

TEST_F(RoleReportFlood, TheLoginReachesTheServerWhileRoleReportsAreHeldThere) {
  for (int i = 1; i <= kFlood; ++i) report(i);
  ASSERT_TRUE(waitFor([&] { return !held->levels().empty(); }));
  bool loggedIn = false;
  NSObjectZQLoginAPI().LonginWithUsername(
      "player01", "pw-001", [&](const std::shared_ptr<LoginResult>&) { loggedIn = true; },
      [](const ns::Value&, const ns::Value&) {});
  EXPECT_TRUE(waitFor([&] { return loggedIn; }));
  EXPECT_EQ(server.exchangesFor("login/dologin").size(), 1u);
  EXPECT_EQ(held->levels().size(), 1u);
}

}  // namespace
