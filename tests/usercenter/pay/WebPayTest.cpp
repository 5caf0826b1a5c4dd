// Page orders: the H5 and official WeChat pages in the pay web view, the result card with its
// poll of the server on the manual clock, free and refused orders, and the card's ways out.
#include <gtest/gtest.h>

#include <atomic>

#include "PayCenterFixture.h"
#include "platform/ui/EmulatedApps.h"
#include "support/platform/BrowserReadings.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/pay/screens/ZQWebPayVC.h"

namespace uctest {
namespace {

constexpr const char* kPoll = "Pay/getUserSuccess";

class WebPayTest : public PayCenterTest {
 protected:
  std::shared_ptr<ZQWebPayVC> page(const std::shared_ptr<ZQNewPayVC>& vc) {
    auto nav = vc->navigationController();
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ZQWebPayVC>(nav->viewControllers().back());
  }
  // Pays by the row and waits for the page to be shown and fetched.
  std::shared_ptr<ZQWebPayVC> openPage(const std::shared_ptr<ZQNewPayVC>& vc, const std::weak_ptr<ui::Button>& row,
                                       const std::string& orderPath, const std::string& pagePath) {
    if (!payBy(vc, row) || !exchanged(orderPath, 1)) return nullptr;
    app.advance(1);
    if (!exchanged(pagePath, 1)) return nullptr;
    app.advance(1);
    return page(vc);
  }
  // Answers the poll "0" until the n-th request, "1" from then on.
  void confirmOnPoll(int n) {
    auto count = std::make_shared<int>(0);
    server.setScript(kPoll, [count, n](const UserCenterExchange&) {
      return UserCenterAnswer::coded(ns::Dictionary{{"z", ++*count >= n ? "1" : "0"}});
    });
  }
  std::size_t polls() { return server.exchangesFor(kPoll).size(); }
  // Lets the poll's next tick run and its answer arrive.
  void tick(double seconds = ZQNewPayVC::kPollInterval) {
    const std::size_t before = polls();
    app.advance(seconds);
    until([&] { return polls() > before; });
    until(idle);
    app.pump();
  }
  // Pays by WeChat H5, leaves the page by its back item and waits for the first poll.
  bool leavePageAndPoll(const std::shared_ptr<ZQNewPayVC>& vc) {
    auto shown = openPage(vc, vc->wxIconBtn, "H5pay/pay", "paypage/h5");
    if (!shown || !tapBack(shown) || !until([&] { return polls() == 1; })) return false;
    // One question at a time: the next tick asks once this one is answered.
    until(idle);
    return true;
  }
  bool tapCard(const std::string& title) {
    auto button = automation::findViewWithText(title);
    return button && automation::tap(button);
  }
};

TEST_F(WebPayTest, AnH5PaymentIsConfirmedByTheThirdPollAndReportedWhenTheCardCloses) {
  world().setPayWays({"1", "2"});
  confirmOnPoll(3);
  auto vc = open();
  ASSERT_TRUE(vc);
  auto shown = openPage(vc, vc->wxIconBtn, "H5pay/pay", "paypage/h5");
  ASSERT_TRUE(shown);
  auto order = server.lastExchange("H5pay/pay");
  EXPECT_EQ(order.text("z"), "wx");
  EXPECT_EQ(order.text("c"), kUser);
  EXPECT_EQ(order.text("n"), "ext-42");
  EXPECT_TRUE(order.parameters["cid"].isNil());
  EXPECT_EQ(shown->title(), "微信支付");
  EXPECT_FALSE(shown->isGFWXH5);
  EXPECT_FALSE(vc->payBtn.lock()->isEnabled());
  EXPECT_EQ(polls(), 0u);

  // Back from the page: the waiting card, and the first poll at once.
  ASSERT_TRUE(tapBack(shown));
  until([&] { return polls() == 1; });
  until(idle);
  app.advance(0.5);
  EXPECT_EQ(cardText(vc), "支付中...");
  EXPECT_NE(page(vc), shown);
  EXPECT_EQ(server.lastExchange(kPoll).text("z"), kUser);
  tick();
  EXPECT_EQ(cardText(vc), "支付中...");
  tick();
  EXPECT_EQ(polls(), 3u);
  EXPECT_EQ(cardText(vc), "支付成功");
  app.advance(10);
  until(idle);
  EXPECT_EQ(polls(), 3u);
  EXPECT_TRUE(outcome->successes.empty());

  ASSERT_TRUE(tapCard("返回游戏"));
  app.advance(1);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(ball.count("show"), 1u);
}

TEST_F(WebPayTest, AnOpenedPageIsWhatTheServerConfirms) {
  world().setPayWays({"2"});
  auto vc = open();
  ASSERT_TRUE(vc);
  auto shown = openPage(vc, vc->apayIconBtn, "H5pay/pay", "paypage/h5");
  ASSERT_TRUE(shown);
  EXPECT_EQ(server.lastExchange("H5pay/pay").text("z"), "wlt");
  EXPECT_EQ(shown->title(), "钱包支付");
  // Coming back to the application (from the WeChat or wallet app) returns like the back item.
  auto application = ui::Application::sharedApplication();
  application->resignActive();
  application->enterBackground();
  ui::EmulatedApps::shared().returnToHost();
  until([&] { return polls() == 1; });
  until(idle);
  app.pump();
  EXPECT_EQ(cardText(vc), "支付成功");
}

// The poll running out is an event of its own: after 31 polls without a confirmation the pay
// center asks once more and closes; since the page may still take the payment, "unpaid" settles
// nothing and the outcome is "支付结果未知".
TEST_F(WebPayTest, AnUnconfirmedPaymentPollsThirtyOneTimesThenAsksOnceMoreAndEndsUnknown) {
  world().setPayWays({"1"});
  confirmOnPoll(1000);
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(leavePageAndPoll(vc));
  for (int i = 0; i < 35; ++i) {
    const std::size_t before = polls();
    app.advance(ZQNewPayVC::kPollInterval);
    if (before < 32) until([&] { return polls() > before; });
    until(idle);
  }
  app.advance(1);
  EXPECT_EQ(polls(), 32u);
  EXPECT_FALSE(vc->timer());
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付结果未知", "23", "6.00"}}));
  EXPECT_TRUE(outcome->successes.empty());
}

// The server's answer about the order is read wholly: only a "z" that is exactly 1 is paid, a
// "z" in no integer form says nothing (the outcome is unknown), and a missing "z" or another
// integer is unpaid.
TEST_F(WebPayTest, OnlyAPollAnswerThatIsExactlyOneIsPaid) {
  struct Case {
    const char* name;
    ns::Value z;  // nil: none
    const char* card;
    PayOutcome::Failure failure;  // code "": a success
  };
  const Case cases[] = {
      {"text1", ns::Value("1"), "支付成功", {"", "", ""}},
      {"text1InBlanks", ns::Value(" 1 "), "支付成功", {"", "", ""}},
      {"number1", ns::Value(1), "支付成功", {"", "", ""}},
      {"jsonTrue", ns::Value(true), "支付中...", {"支付结果未知", "23", "6.00"}},
      {"number1point5", ns::Value(1.5), "支付中...", {"支付结果未知", "23", "6.00"}},
      {"oneAndLetters", ns::Value("1abc"), "支付中...", {"支付结果未知", "23", "6.00"}},
      {"plusOne", ns::Value("+1"), "支付中...", {"支付结果未知", "23", "6.00"}},
      {"text0", ns::Value("0"), "支付中...", {"支付失败", "1", "6.00"}},
      {"none", ns::Value(), "支付中...", {"支付失败", "1", "6.00"}},
  };
  world().setPayWays({"1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *outcome = PayOutcome();
    server.clearLog();
    const ns::Value z = c.z;
    server.setScript(kPoll, [z](const UserCenterExchange& x) {
      ns::Dictionary answer{{"on", x.text("on")}};
      if (!z.isNil()) answer.setObject(z, "z");
      return UserCenterAnswer::coded(answer);
    });
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(leavePageAndPoll(vc));
    app.pump();
    EXPECT_EQ(cardText(vc), c.card);
    ASSERT_TRUE(leaveByCard());
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    if (std::string(c.failure.code).empty()) {
      EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
      EXPECT_TRUE(outcome->failures.empty());
    } else {
      EXPECT_EQ(outcome->failures, std::vector<PayOutcome::Failure>{c.failure});
      EXPECT_TRUE(outcome->successes.empty());
    }
  }
}

TEST_F(WebPayTest, AConfirmationArrivingAfterThePollStoppedStillEndsAsASuccess) {
  world().setPayWays({"1"});
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto gate = std::make_shared<AnswerGate>();
  // The last poll's answer comes late, after the poll has run out; that one says "paid".
  server.setScript(kPoll, [asked, gate](const UserCenterExchange&) {
    if (++*asked < 31) return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}});
    gate->hold();
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}});
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(leavePageAndPoll(vc));
  while (polls() < 30) tick();
  app.advance(ZQNewPayVC::kPollInterval);
  ASSERT_TRUE(until([&] { return gate->arrived(); }));
  // The poll has run out: the pay center asks once more, and that answer is the outcome.
  app.advance(ZQNewPayVC::kPollInterval);
  EXPECT_FALSE(vc->timer());
  EXPECT_EQ(ZQPayEntry::nameOf(vc->phase()), std::string("LeavingPayerOut"));
  EXPECT_TRUE(outcome->successes.empty() && outcome->failures.empty());
  gate->open();
  ASSERT_TRUE(exchanged(kPoll, 32));
  app.advance(1);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
}

TEST_F(WebPayTest, ClosingThePayCenterStopsThePoll) {
  world().setPayWays({"1"});
  confirmOnPoll(1000);
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(leavePageAndPoll(vc));
  tick();
  ASSERT_EQ(polls(), 2u);
  ASSERT_TRUE(leaveByCard());
  app.advance(10);
  until(idle);
  // Two polls and the last question when the player left.
  EXPECT_EQ(polls(), 3u);
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
}

TEST_F(WebPayTest, TheOfficialWeChatPageIsFetchedWithItsRefererByEitherVariant) {
  for (const auto& [way, path] : {std::pair<std::string, std::string>{"6", "wxh5/h5pay"}, {"32", "Wxh5other/h5pay"}}) {
    SCOPED_TRACE(way);
    server.clearLog();
    world().setPayWays({way});
    auto vc = open();
    ASSERT_TRUE(vc);
    auto shown = openPage(vc, vc->GFWxIconBtn, path, "paypage/wx");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isGFWXH5);
    EXPECT_EQ(shown->title(), "微信支付");
    EXPECT_EQ(server.lastExchange(path).text("z"), "wx");
    EXPECT_EQ(shown->webView()->request()->timeoutInterval(), ZQWebPayVC::kOfficialPageTimeout);
    auto fetched = server.lastExchange("paypage/wx").request;
    EXPECT_EQ(fetched.method, "GET");
    EXPECT_EQ(fetched.header("Referer"), UserCenterEndpoints::value(UserCenterEndpoint::HostScheme));
    EXPECT_EQ(UserCenterEndpoints::value(UserCenterEndpoint::HostScheme), UserCenterEndpoints::host() + "://");
    // Back from the page to the result card, and out.
    ASSERT_TRUE(tapBack(shown));
    ASSERT_TRUE(until([&] { return polls() > 0; }));
    until(idle);
    ASSERT_TRUE(tapCard("返回游戏"));
    settle();
  }
  // Plain H5 pages carry no Referer.
  server.clearLog();
  world().setPayWays({"1"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(openPage(vc, vc->wxIconBtn, "H5pay/pay", "paypage/h5"));
  EXPECT_EQ(server.lastExchange("paypage/h5").request.header("Referer"), "");
}

TEST_F(WebPayTest, AFreeOrderShowsThePaidCardWithoutPageOrPoll) {
  world().setPayWays({"1"});
  server.setScript("H5pay/pay", [](const UserCenterExchange&) {
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "11"}, {"b", "免支付"}});
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(payBy(vc, vc->wxIconBtn));
  ASSERT_TRUE(exchanged("H5pay/pay", 1));
  app.advance(5);
  until(idle);
  EXPECT_EQ(cardText(vc), "支付成功");
  EXPECT_FALSE(page(vc));
  EXPECT_EQ(polls(), 0u);
  ASSERT_TRUE(tapCard("返回游戏"));
  app.advance(1);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
}

struct RefusedCase {
  const char* name;
  const char* way;
  const char* path;
  ns::Value answer;
  const char* toast;
};

class RefusedPageOrderTest : public WebPayTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPageOrderTest, IsReportedAsNotNotifiedWhenThePlayerLeavesAndThePlayerMayChooseAgain) {
  const RefusedCase& c = GetParam();
  world().setPayWays({c.way, "3"});
  const ns::Value answer = c.answer;
  server.setScript(c.path, [answer](const UserCenterExchange&) { return UserCenterAnswer::coded(answer); });
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged(c.path, 1));
  app.pump();
  EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_TRUE(vc->payBtn.lock()->isEnabled());
  EXPECT_FALSE(page(vc));
  EXPECT_EQ(cardText(vc), "");
  EXPECT_TRUE(server.exchangesFor("paypage/h5").empty());
  ASSERT_TRUE(tapBack(vc));
  app.advance(1);
  EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"无法通知服务器", "3", "6.00"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedPageOrderTest,
    ::testing::Values(
        RefusedCase{"h5Refused", "1", "H5pay/pay", ns::Dictionary{{"z", "0"}, {"b", "下单失败"}}, "下单失败"},
        RefusedCase{"h5NotAWebPage", "1", "H5pay/pay",
                    ns::Dictionary{{"z", "1"}, {"b", "ok"}, {"c", "javascript:alert(1)"}}, "服务器错误"},
        RefusedCase{"h5FilePage", "2", "H5pay/pay", ns::Dictionary{{"z", "1"}, {"c", "file:///etc/passwd"}},
                    "服务器错误"},
        RefusedCase{"wechatRefused", "6", "wxh5/h5pay", ns::Dictionary{{"code", "0"}, {"msg", "渠道关闭"}}, "渠道关闭"},
        RefusedCase{"wechatNoPage", "6", "wxh5/h5pay", ns::Dictionary{{"code", "1"}, {"data", "weixin://pay"}},
                    "服务器错误"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// While a page or wallet order is out, back changes nothing and reports nothing: the answer
// decides, and the refusal is reported once, when the player leaves.
TEST_F(WebPayTest, BackIsRefusedWhileAPageOrWalletOrderIsOut) {
  struct Row {
    const char* way;
    const char* path;
    UserCenterAnswer refusal;
  };
  const Row rows[] = {
      {"1", "H5pay/pay", UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"b", "下单失败"}})},
      {"6", "wxh5/h5pay", UserCenterAnswer::coded(ns::Dictionary{{"code", "0"}, {"msg", "渠道关闭"}})},
      {"5", "APayapp/apppayios", UserCenterAnswer::plainJSON(ns::Dictionary{{"z", "0"}, {"b", "下单失败"}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    *outcome = PayOutcome();
    world().setPayWays({row.way});
    auto gate = holdAnswers(row.path, row.refusal);
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(tapButton(vc->payBtn));
    ASSERT_TRUE(until([&] { return gate->arrived(); }));
    expectBackRefused(vc);
    gate->open();
    ASSERT_TRUE(exchanged(row.path, 1));
    app.pump();
    EXPECT_TRUE(outcome->failures.empty());
    // Leaving reports the refusal, once.
    ASSERT_TRUE(tapBack(vc));
    app.advance(1);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"无法通知服务器", "3", "6.00"}}));
    EXPECT_TRUE(outcome->successes.empty());
    server.setScript(row.path, nullptr);
    server.clearLog();
  }
}

TEST_F(WebPayTest, TheBoxButtonOpensTheBoxAppOrItsDownloadPage) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    ui::EmulatedApps::shared().reset();
    auto box = installed ? ui::EmulatedApps::shared().install("box", {"kavoBox"}) : nullptr;
    world().setPayWays({"1"});
    server.setScript("H5pay/pay", [](const UserCenterExchange&) {
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "11"}});
    });
    auto vc = open();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(payBy(vc, vc->wxIconBtn));
    ASSERT_TRUE(exchanged("H5pay/pay", 1));
    app.pump();
    ASSERT_TRUE(tapCard("领取返利"));
    app.advance(1);
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    EXPECT_EQ(outcome->successes.back(), (PayOutcome::Success{"支付成功", "6.00"}));
    if (installed) {
      EXPECT_EQ(box->openedURLs(), std::vector<std::string>{"kavoBox://fanliURL"});
    } else {
      EXPECT_EQ(testing::browserOpenedURLs(),
                std::vector<std::string>{UserCenterEndpoints::value(UserCenterEndpoint::BoxPage) + "?ag=agent-plist"});
    }
  }
}

}  // namespace
}  // namespace uctest
