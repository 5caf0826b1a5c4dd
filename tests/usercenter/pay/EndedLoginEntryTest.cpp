// An entry whose login ends while its coin pay request is out: the pay center leaves the screen
// at once and the entry settles off it, in its own account's name, with exactly one outcome (the
// answer when it comes, else "unknown" at its deadline). It holds back no entry of the next login,
// and its coupon button asks nothing for anybody.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "PayCenterFixture.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace uctest {
namespace {

class EndedLoginEntryTest : public PayCenterTest {
 protected:
  static constexpr const char* kNext = "player02";
  static constexpr const char* kCoins = "Ttbpaynew/ttbnew";

  static bool onScreen(const std::shared_ptr<ZQNewPayVC>& vc) {
    auto nav = vc->navigationController();
    return nav && nav->isViewLoaded() && nav->view()->window();
  }
};

TEST_F(EndedLoginEntryTest, TheEntryLeavesTheScreenAndSettlesWithoutHoldingBackTheNextLogin) {
  struct Road {
    const char* name;
    std::function<void()> end;
    bool answered;  // the held answer comes before the deadline
  } roads[] = {
      {"the same account's next session, answered", [] { ZQLoginSession::begin(kUser, "sid-2"); }, true},
      {"a switch to the next account, no answer", [] {
         ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
         ZQLoginSession::begin(kNext, "sid-3");
       }, false},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    ZQLoginSession::begin(kUser, "sid-1");
    ZQLoginSession::chooseSubAccount("player01_1");
    *outcome = PayOutcome();
    server.clearLog();
    world().setPayWays({"3", "4"});
    world().setCoins(kUser, 100);
    world().setCoins(kNext, 100);
    world().addCoupon(kUser, ns::Dictionary{{"cid", "c-1"}, {"coupon_name", "券"}, {"pay_money", "6"}, {"coupon_money", "1"}});
    world().addCoupon(kNext, ns::Dictionary{{"cid", "c-2"}, {"coupon_name", "券"}, {"pay_money", "6"}, {"coupon_money", "1"}});
    // Only the first coin pay, the ending entry's, is held.
    auto gate = std::make_shared<AnswerGate>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    server.setScript(kCoins, [this, gate, first](const UserCenterExchange& x) {
      const bool held = first->exchange(false);
      if (held) gate->hold();
      auto made = *world().answer(x, server.apiBase());
      if (held) gate->answered();
      return made;
    });
    std::size_t ordersBefore = 0;
    for (const auto& order : world().orders()) ordersBefore += order.path == kCoins ? 1 : 0;
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(payBy(vc, vc->ptbIconBtn));
    ASSERT_TRUE(until([&] { return gate->arrived(); }));

    road.end();
    const std::string next = ZQLoginSession::current().userName;
    ZQLoginSession::chooseSubAccount(next + "_1");
    app.advance(1);
    // Gone from the screen at once, the order still out.
    EXPECT_FALSE(onScreen(vc));
    EXPECT_FALSE(vc->isOnScreen());
    EXPECT_EQ(vc->phase(), ZQPayEntry::Phase::LeavingOrderOut);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    EXPECT_TRUE(outcome->successes.empty() && outcome->failures.empty());
    // Its coupon button is closed to the next login: no picker, no list asked for.
    vc->goToCoupons();
    app.advance(1);
    EXPECT_FALSE(vc->presentedViewController());
    EXPECT_TRUE(server.exchangesFor("pay/getcoupons").empty());

    // The next login pays at once, in its own name.
    auto nextOutcome = std::make_shared<PayOutcome>();
    enterOrder(nextOutcome, "role-8", "server-9", "1", "next", "10元宝", "十元宝");
    app.advance(1);
    auto nextVc = ZQNewPayVC::openPayVC();
    ASSERT_TRUE(nextVc);
    ASSERT_NE(nextVc, vc);
    ASSERT_TRUE(until([&] { return !nextVc->hud(); }));
    app.advance(1);
    ASSERT_TRUE(payBy(nextVc, nextVc->ptbIconBtn));
    ASSERT_TRUE(until([&] { return nextVc->phase() == ZQPayEntry::Phase::Closed; }));
    app.advance(1);
    EXPECT_EQ(nextOutcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "1"}}));
    EXPECT_TRUE(nextOutcome->failures.empty());

    // The first entry's one outcome: its answer, or unknown at the deadline.
    if (road.answered) {
      gate->open();
      ASSERT_TRUE(until([&] { return gate->settled() && idle(); }));
      app.advance(1);
      EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
      EXPECT_TRUE(outcome->failures.empty());
    } else {
      app.advance(ZQNewPayVC::kLeaveDeadline + 1);
      EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付结果未知", "23", "6.00"}}));
      EXPECT_TRUE(outcome->successes.empty());
      gate->open();
      ASSERT_TRUE(until([&] { return gate->settled() && idle(); }));
      app.advance(1);
    }
    EXPECT_EQ(outcome->successes.size() + outcome->failures.size(), 1u);
    EXPECT_EQ(vc->phase(), ZQPayEntry::Phase::Closed);
    // Each order was charged once, to the account that asked for it: the next login's first (the
    // first account's was held until now).
    std::vector<std::string> charged;
    for (const auto& order : world().orders())
      if (order.path == kCoins) charged.push_back(order.user);
    ASSERT_GE(charged.size(), ordersBefore + 2);
    EXPECT_EQ(std::vector<std::string>(charged.begin() + ordersBefore, charged.end()),
              (std::vector<std::string>{next, kUser}));
    server.setScript(kCoins, nullptr);
    world().clearCoupons(kUser);
    world().clearCoupons(kNext);
  }
}

}  // namespace
}  // namespace uctest
