// The cover at the end of play time must end up over the game whatever SDK screen is in front
// when it comes.
#include <string>

#include "usercenter/center/ball/HelperBtnFixtures.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using balltest::CoverTest;

TEST_F(CoverTest, AMinorWithNoTimeLeftWhoLogsInThroughTheLoginWindowIsCovered) {
  server.addAccount(uctest::UserCenterAccount{
      .name = "player01",
      .password = "pw-001",
      .mustRealName = true,
      .rzStatus = "2",
      .lmit = "1000",  // long over
      .subAccounts = {ns::Dictionary{
          {"nickname", "小号一"}, {"username", "player01_s1"}, {"sign", "#s1-sign"}, {"login_time", "1767225600"}}}});
  auto vc = openLogin();
  ASSERT_TRUE(vc);
  std::weak_ptr<ui::Window> loginWindow = vc->keyWindow();
  auto form = vc->loginView();
  ASSERT_TRUE(form);
  form->layoutIfNeeded();
  ASSERT_TRUE(automation::typeText(form->loginName.lock(), "player01"));
  ASSERT_TRUE(automation::typeText(form->loginPwd.lock(), "pw-001"));
  ASSERT_TRUE(automation::tap(automation::findViewWithText("登录")));
  // The login answer and the pause after it, then the sub-account picker with its list.
  for (int i = 0; i < 60 && !automation::findViewWithText("选择小号进入游戏"); ++i) {
    app.advance(0.5);
    waitFor(allIdle, 10);
    app.pump();
  }
  ASSERT_TRUE(until([] { return automation::findViewWithText("小号一") != nullptr; }));
  app.advance(0.5);
  ui::ViewRef row = automation::findViewWithText("小号一");
  while (row && !std::dynamic_pointer_cast<ui::TableViewCell>(row)) row = row->superview();
  ASSERT_TRUE(row);
  EXPECT_EQ(covers(), 0u);
  ASSERT_TRUE(automation::tap(row));
  for (int i = 0; i < 20 && logins == 0; ++i) app.advance(0.5);
  ASSERT_EQ(logins, 1);
  vc.reset();
  form.reset();
  row.reset();
  app.advance(ZQAlterLoginVC::kBackdropDuration + 1);
  // The login window is gone; the cover stays over the game, and no time was reported.
  auto shown = loginWindow.lock();
  EXPECT_TRUE(!shown || shown->isHidden());
  EXPECT_TRUE(coverOnScreen());
  EXPECT_EQ(CXRHelperBtn::shared()->timer(), nullptr);
  waitFor(allIdle, 5);
  EXPECT_EQ(reports(), 0);
}

TEST_F(CoverTest, ACountdownEndingUnderAnSDKScreenLeavesTheGameCoveredOnceItCloses) {
  struct Case {
    const char* name;
    std::function<bool()> open;
    std::function<void()> close;
  } cases[] = {
      {"login window", [&] { return openLogin() != nullptr; },
       [&] {
         if (auto open = ZQAlterLoginVC::openLoginVC()) open->goBackToPreviousWindow();
       }},
      {"pay center",
       [&] {
         ZQNewPayVC::loadToPayVCWithroleid("role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝",
                                           ZQLoginSession::loggedInNow(), nullptr, nullptr);
         app.advance(1);
         return ZQNewPayVC::openPayVC() != nullptr;
       },
       [&] {
         // The cover has ended the pay center's entry itself: nothing is left to close.
         EXPECT_FALSE(ZQNewPayVC::openPayVC());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshBallWithoutCover();
    elapsed_ = 0;
    started_ = false;
    start(minor(endsIn(25)), 25);
    runTo(20);
    ASSERT_TRUE(c.open());
    runTo(30);
    EXPECT_TRUE(until([&] { return !automation::findViews<ZQGameOverView>().empty(); }));
    c.close();
    app.advance(2);
    waitFor(allIdle, 5);
    app.pump();
    EXPECT_TRUE(coverOnScreen());
    // Over everything the game's window shows.
    EXPECT_EQ(window->subviews().back(), coverOnScreen());
  }
}

// The cover stays over the game whatever SDK screen opens and closes, before or after it came.
TEST_F(CoverTest, TheCoverStaysOverTheGameAfterAnSDKScreenOverOrUnderItCloses) {
  server.payWorld().setPayWays({"3", "4"});
  server.payWorld().setCoins("player01", 1000);
  ZQLoginSession::chooseSubAccount("player01_1");
  auto openCenter = [&] {
    CXRHelperBtn::shared()->doShowHelperVC();
    app.advance(1);
    return presentedCenter() != nullptr;
  };
  auto closeCenter = [&] {
    auto center = presentedCenter();
    ASSERT_TRUE(center);
    center->goBackGameVC();
    app.advance(1);
    EXPECT_FALSE(presentedCenter());
  };
  auto pay = [&] {
    auto vc = ZQNewPayVC::openPayVC();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(automation::tap(vc->payBtn.lock()));
  };
  struct Case {
    const char* name;
    bool coverFirst;
    std::function<bool()> open;
    std::function<void()> close;
  } cases[] = {
      // Under the cover no pay center opens: the order has its one failure at once.
      {"pay center asked for under the cover", true,
       [&] {
         std::vector<long> failures;
         ZQNewPayVC::loadToPayVCWithroleid(
             "role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝", ZQLoginSession::loggedInNow(),
             [](const ns::Value&, const ns::Value&) { ADD_FAILURE() << "paid under the cover"; },
             [&](const ns::Value&, long code, const ns::Value&) { failures.push_back(code); });
         app.advance(1);
         return !ZQNewPayVC::openPayVC() && failures == std::vector<long>{ZQNewPayVC::kEntryRefusedCode};
       },
       [&] { EXPECT_EQ(server.payWorld().coins("player01"), 1000); }},
      // The cover comes while the order is out; the pay center closes on its answer.
      {"pay center under the cover, paid", false,
       [&] {
         if (!openPay()) return false;
         pay();
         return true;
       },
       [&] { EXPECT_TRUE(payClosed()); }},
      {"user center over the cover", true, openCenter, closeCenter},
      {"user center under the cover", false, openCenter, closeCenter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshBallWithoutCover();
    if (c.coverFirst) {
      minorWithNoTimeLogsIn();
      ASSERT_TRUE(gameCovered());
    }
    ASSERT_TRUE(c.open());
    if (!c.coverFirst) minorWithNoTimeLogsIn();
    c.close();
    app.advance(2);
    waitFor(allIdle, 5);
    app.pump();
    EXPECT_TRUE(gameCovered());
  }
}

// The countdown ran out and its cover waits for the main thread when the player logs out: it
// does not come after the logout.
TEST_F(CoverTest, ACoverQueuedBeforeALogoutDoesNotComeAfterIt) {
  start(minor(endsIn(25)), 25);
  runTo(20);
  auto timer = CXRHelperBtn::shared()->timer();
  // The clock moves without the main thread running: the last tick queues the cover.
  app.clock()->advance(10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!timer->isCancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(timer->isCancelled());
  ZenqSDK::LoginOut();
  app.advance(1);
  waitFor(allIdle, 5);
  app.pump();
  EXPECT_TRUE(automation::findViews<ZQGameOverView>().empty());
  EXPECT_EQ(reports(), 0);
}

// The cover belongs to the minor's login: it leaves with the account, and a minor's next login
// brings it back at once.
TEST_F(CoverTest, TheCoverLeavesWithTheAccountAndComesBackWithTheNextMinor) {
  struct Case {
    const char* name;
    double left;  // play time left at the login
    std::function<void()> leave;
  } cases[] = {
      {"logout", -5, [] { ZenqSDK::LoginOut(); }},
      {"an adult logs in", -5,
       [&] {
         CXRHelperBtn::shared()->setLoginData(minor(endsIn(25), true, "1"));
         CXRHelperBtn::shared()->startTimer();
       }},
      {"logout after the countdown ran out", 25, [] { ZenqSDK::LoginOut(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshBallWithoutCover();
    elapsed_ = 0;
    started_ = false;
    start(minor(endsIn(c.left)), c.left);
    if (c.left > 0) runTo(30);
    app.pump();
    ASSERT_TRUE(gameCovered());
    c.leave();
    app.advance(30);
    waitFor(allIdle, 5);
    app.pump();
    EXPECT_TRUE(automation::findViews<ZQGameOverView>().empty());
    auto hit = window->hitTest(cg::Point{width() / 2, height() / 2}, nullptr);
    EXPECT_TRUE(hit && hit->isDescendantOfView(window->rootViewController()->view()));
    minorWithNoTimeLogsIn();
    EXPECT_TRUE(gameCovered());
    EXPECT_EQ(automation::findViews<ZQGameOverView>().size(), 1u);
  }
}

}  // namespace
