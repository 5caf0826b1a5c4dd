// One entry of the pay center is one order of the game: the order number every request of the
// entry carries, what the pay center does when a request went out but no readable answer came
// back (the server is asked; a retry never charges twice), and the one outcome the game hears
// when the pay center ends.
#include <gtest/gtest.h>

#include "PayCenterFixture.h"
#include "WalletDoubles.h"
#include "support/platform/PlainHttpLanding.h"
#include "usercenter/pay/net/NSObjectZQPayAPI.h"
#include "usercenter/pay/net/ZQPayClient.h"

namespace uctest {
namespace {

// A pay road: the row's way id and the order request's path.
struct Road {
  const char* way;
  const char* path;
  bool balance;  // paid on the pay center itself (coins, vouchers)
};

const Road kRoads[] = {
    {"3", "Ttbpaynew/ttbnew", true},  {"4", "Ttbpaynew/djqpay", true},          {"1", "H5pay/pay", false},
    {"2", "H5pay/pay", false},        {"6", "wxh5/h5pay", false},               {"5", "APayapp/apppayios", false},
};

class OrderOutcomeTest : public WalletPayCenterTest {
 protected:
  // The order request's refusal on a road.
  static UserCenterAnswer refusal(const Road& road) {
    if (std::string(road.way) == "6") return UserCenterAnswer::coded(ns::Dictionary{{"code", "0"}, {"msg", "渠道关闭"}});
    if (std::string(road.way) == "5") return UserCenterAnswer::plainJSON(ns::Dictionary{{"z", "0"}, {"b", "下单失败"}});
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"b", "下单失败"}, {"c", "下单失败"}});
  }
};

TEST_F(OrderOutcomeTest, EveryTryOfOneEntryCarriesTheEntrysOrderNumber) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.path + std::string(" by way ") + road.way);
    server.clearLog();
    world().setPayWays({road.way});
    auto tries = std::make_shared<int>(0);
    server.setScript(road.path, [this, tries, road](const UserCenterExchange& x) {
      return ++*tries == 1 ? refusal(road) : *world().answer(x, server.apiBase());
    });
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_FALSE(vc->orderNumber().empty());
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(exchanged(road.path, 1));
    app.pump();
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(exchanged(road.path, 2));
    app.advance(1);
    for (const auto& x : server.exchangesFor(road.path)) EXPECT_EQ(x.text("on"), vc->orderNumber());
    if (!road.balance) {
      // The merchant number is new on every try: only "on" tells a retry from a new order.
      const auto tries = server.exchangesFor(road.path);
      ASSERT_EQ(tries.size(), 2u);
      EXPECT_FALSE(tries[0].text("x").empty());
      EXPECT_NE(tries[0].text("x"), tries[1].text("x"));
    }
    if (!road.balance) {
      // Back from the pay page: the result query names the same order.
      auto nav = vc->navigationController();
      if (nav && nav->viewControllers().size() > 1) {
        ASSERT_TRUE(tapBack(nav->viewControllers().back()));
      }
      until([&] { return polls() > 0; });
      until(idle);
      ASSERT_GT(polls(), 0u);
      EXPECT_EQ(server.lastExchange(kPoll).text("on"), vc->orderNumber());
      EXPECT_EQ(server.lastExchange(kPoll).text("z"), kUser);
      if (ZQNewPayVC::openPayVC()) {
        ASSERT_TRUE(leaveByCard());
      }
    }
    settle();
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    server.setScript(road.path, nullptr);
  }
}

// How a request that went out brings no readable answer back.
enum class Lost { HangUp, Undecodable, IdleTimeOut };

struct LostCase {
  const char* name;
  Lost lost;
};

class LostAnswerTest : public OrderOutcomeTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostAnswerTest, TheServerIsAskedAndAPaidOrderIsChargedOnce) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.path + std::string(" by way ") + road.way);
    *outcome = PayOutcome();
    server.clearLog();
    world().setCoins(kUser, 100);
    world().setVouchers(kUser, 12.5);
    world().setPayWays({road.way});
    auto gate = std::make_shared<AnswerGate>();
    const Lost lost = GetParam().lost;
    // The server carries the order out; its answer does not reach the app.
    server.setScript(road.path, [this, gate, lost](const UserCenterExchange& x) {
      if (lost == Lost::IdleTimeOut) gate->hold();
      world().answer(x, server.apiBase());
      if (lost == Lost::HangUp) return UserCenterAnswer::hangUp();
      if (lost == Lost::Undecodable) {
        std::string junk = "<html>busy</html>";
        return UserCenterAnswer::raw(ns::Bytes(junk.begin(), junk.end()), 502);
      }
      return UserCenterAnswer::hangUp();
    });
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(tapButton(vc->payBtn));
    if (lost == Lost::IdleTimeOut) {
      ASSERT_TRUE(until([&] { return gate->arrived(); }));
      // The request times out (idle or overall) while the server is still at it; the server
      // answers one request at a time, so it is let go once the app has given up on the answer.
      app.advance(ZQPayClient::kAnswerDeadline + 1);
      ASSERT_TRUE(until([&] { return !vc->isOrderRequestOut(); }));
      gate->open();
    }
    ASSERT_TRUE(exchanged(road.path, 1));
    until([&] { return polls() > 0; });
    until(idle);
    app.pump();
    // Nothing is reported and nothing can be paid again until the server has said.
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_TRUE(outcome->successes.empty());
    EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
    EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
    ASSERT_GT(polls(), 0u);
    EXPECT_EQ(server.lastExchange(kPoll).text("on"), vc->orderNumber());
    app.advance(ZQNewPayVC::kPollInterval);
    until(idle);
    app.pump();
    if (road.balance) {
      // The balance was charged: the server confirms, and the player is charged once.
      EXPECT_EQ(cardText(vc), "支付成功");
      ASSERT_TRUE(leaveByCard());
      EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
      EXPECT_TRUE(outcome->failures.empty());
      if (std::string(road.way) == "3") {
        EXPECT_EQ(world().coins(kUser), 40);
      } else {
        EXPECT_DOUBLE_EQ(world().vouchers(kUser), 6.5);
      }
    } else {
      // No page was opened: nothing was paid, and leaving reports that once.
      EXPECT_EQ(cardText(vc), "支付中...");
      ASSERT_TRUE(leaveByCard());
      EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
      EXPECT_TRUE(outcome->successes.empty());
    }
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    server.setScript(road.path, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LostAnswerTest,
                         ::testing::Values(LostCase{"hangUp", Lost::HangUp}, LostCase{"undecodable", Lost::Undecodable},
                                           LostCase{"idleTimeOut", Lost::IdleTimeOut}),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

// An answer that keeps dripping in is cut at the overall deadline: its outcome is the server's.
TEST_F(OrderOutcomeTest, AnAnswerDrippingPastTheDeadlineIsAskedOfTheServer) {
  world().setPayWays({"3"});
  server.setScript("Ttbpaynew/ttbnew", [this](const UserCenterExchange& x) {
    UserCenterAnswer answer = *world().answer(x, server.apiBase());
    answer.chunkSize = 1;
    answer.chunkPause = 0.05;
    return answer;
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(until([&] { return !server.exchangesFor("Ttbpaynew/ttbnew").empty(); }));
  // Bytes keep coming (the idle time-out never fires) while the clock runs past the deadline.
  for (int i = 0; i < 8 && polls() == 0; ++i) {
    waitFor([] { return false; }, 0.15);
    app.advance(5);
  }
  ASSERT_TRUE(until([&] { return polls() > 0; }));
  until(idle);
  app.pump();
  EXPECT_TRUE(outcome->successes.empty());
  EXPECT_EQ(server.lastExchange(kPoll).text("on"), vc->orderNumber());
  EXPECT_EQ(cardText(vc), "支付成功");
  ASSERT_TRUE(leaveByCard());
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_EQ(world().coins(kUser), 40);
}

// Only a request that never reached the user-center server is a refusal: one whose server answered
// with a redirect the client would not follow had been received, so the server is asked.
TEST_F(OrderOutcomeTest, ARequestTheServerNeverHadIsRefusedAndARedirectedOneIsAskedAbout) {
  testing::PlainHttpLanding landing;
  ASSERT_TRUE(landing.started());
  world().setPayWays({"3"});
  server.setScript("Ttbpaynew/ttbnew", [&](const UserCenterExchange& x) {
    world().answer(x, server.apiBase());  // the coins are taken before the answer goes astray
    UserCenterAnswer answer;
    answer.redirectTo = landing.url("/paid");
    return answer;
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(until([&] { return polls() > 0; }));
  until(idle);
  app.pump();
  EXPECT_EQ(landing.requestCount(), 0u);
  EXPECT_EQ(cardText(vc), "支付成功");
  EXPECT_TRUE(toasts().empty());
  ASSERT_TRUE(leaveByCard());
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));

  // The server is gone: no connection, so nothing was sent and the player may try again.
  *outcome = PayOutcome();
  server.setScript("Ttbpaynew/ttbnew", nullptr);
  auto again = open();
  ASSERT_TRUE(again);
  const std::size_t asked = polls();
  server.stop();
  ASSERT_TRUE(tapButton(again->payBtn));
  ASSERT_TRUE(until([&] { return again->payBtn.lock()->isEnabled(); }));
  until(idle);
  EXPECT_EQ(toasts(), std::vector<std::string>{NSObjectZQPayAPI::kServerError});
  EXPECT_EQ(polls(), asked);
  EXPECT_TRUE(outcome->failures.empty());
}

// Refused tries keep the pay center open; the game hears one outcome when it ends.
TEST_F(OrderOutcomeTest, RefusedTriesEndInOneOutcome) {
  struct Case {
    const char* name;
    std::vector<const char*> ways;  // tried in this order
    bool paid;
    PayOutcome::Failure failure;  // when not paid
  } cases[] = {
      {"refused then paid", {"3", "4"}, true, {}},
      {"page refused then coins refused", {"1", "3"}, false, {"平台币余额不足", "3", "6.00"}},
      {"coins refused then page refused", {"3", "1"}, false, {"无法通知服务器", "3", "6.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *outcome = PayOutcome();
    server.clearLog();
    world().setCoins(kUser, 10);
    world().setVouchers(kUser, 12.5);
    world().setPayWays({"3", "4", "1"});
    server.setScript("H5pay/pay", [](const UserCenterExchange&) {
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"b", "下单失败"}});
    });
    auto vc = open();
    ASSERT_TRUE(vc);
    std::size_t sent = 0;
    for (const char* way : c.ways) {
      const std::weak_ptr<ui::Button> row = std::string(way) == "3"   ? vc->ptbIconBtn
                                            : std::string(way) == "4" ? vc->djqIconBtn
                                                                      : vc->wxIconBtn;
      ASSERT_TRUE(payBy(vc, row));
      ++sent;
      ASSERT_TRUE(until([&] { return server.exchanges().size() >= sent + 1; }));
      until(idle);
      app.pump();
    }
    if (c.paid) {
      app.advance(1);
      EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
      EXPECT_TRUE(outcome->failures.empty());
      EXPECT_FALSE(ZQNewPayVC::openPayVC());
    } else {
      EXPECT_TRUE(outcome->failures.empty());
      ASSERT_TRUE(tapBack(vc));
      app.advance(1);
      EXPECT_EQ(outcome->failures, std::vector<PayOutcome::Failure>{c.failure});
      EXPECT_TRUE(outcome->successes.empty());
    }
    server.setScript("H5pay/pay", nullptr);
  }
}

}  // namespace
}  // namespace uctest
