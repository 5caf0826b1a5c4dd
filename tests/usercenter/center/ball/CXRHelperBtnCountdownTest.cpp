// The ball's count of a minor's play time: its reports to the server, its end and the cover,
// a second start, a logout and jumps of the clock.
#include <optional>
#include <string>

#include "support/text/AnswerCodeTexts.h"
#include "usercenter/center/ball/HelperBtnFixtures.h"
#include "usercenter/account/net/ZQBaseResponse.h"

namespace {

using balltest::CountdownTest;

TEST_F(CountdownTest, TwentyFiveSecondsLeftCoverAtThirtyWithOneReport) {
  start(minor(endsIn(25)), 25);
  runTo(20);
  EXPECT_EQ(covers(), 0u);
  EXPECT_EQ(reports(), 0);
  runTo(30);
  EXPECT_EQ(covers(), 1u);
  EXPECT_TRUE(until([&] { return reports() == 1; }));
  runTo(60);  // no more ticks after the cover
  EXPECT_EQ(covers(), 1u);
  EXPECT_EQ(reports(), 1);
  EXPECT_TRUE(CXRHelperBtn::shared()->timer()->isCancelled());
}

TEST_F(CountdownTest, ReportsEveryFifteenMinutesAndOnceMoreWithTheCover) {
  struct Case {
    double total;
    std::vector<std::pair<double, double>> reportsAt;  // (tick time, reports so far)
    double coverAt;
  } cases[] = {
      {900, {{890, 0}}, 900},
      {1800, {{890, 0}, {900, 1}, {1790, 1}}, 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    CXRHelperBtn::resetForTesting();
    for (auto& view : automation::findViews<ZQGameOverView>(window)) view->removeFromSuperview();
    server.addAccount(uctest::UserCenterAccount{.name = "player01", .password = "pw-001"});  // reports from 0
    createBall();
    elapsed_ = 0;
    started_ = false;
    start(minor(endsIn(c.total)), c.total);
    for (const auto& [at, count] : c.reportsAt) {
      runTo(at);
      EXPECT_TRUE(until([&, wanted = count] { return reports() == wanted; })) << "at " << at;
      EXPECT_EQ(covers(), 0u) << "at " << at;
    }
    runTo(c.coverAt);
    EXPECT_EQ(covers(), 1u);
    EXPECT_TRUE(until([&] { return reports() == c.reportsAt.back().second + 1; }));
  }
}

TEST_F(CountdownTest, TheServersLimitCountsForADayAtMost) {
  constexpr double kDay = 24 * 60 * 60;
  struct Case {
    const char* name;
    const char* limit;  // nullptr: `ahead` seconds from the case's start
    double ahead;
    double total;  // the seconds counted; 0: covered at once
  } cases[] = {
      {"infinite", "1e400", 0, kDay},
      {"far beyond a day", "1e22", 0, kDay},
      {"two days ahead", nullptr, 2 * kDay, kDay},
      {"a day ahead", nullptr, kDay, kDay},
      {"25 s ahead", nullptr, 25, 25},
      {"minus infinite", "-1e400", 0, 0},
      {"not a number", "nan", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ns::Value limit = c.limit ? ns::Value(c.limit) : endsIn(c.ahead);
    CXRHelperBtn::resetForTesting();
    for (auto& view : automation::findViews<ZQGameOverView>(window)) view->removeFromSuperview();
    server.addAccount(uctest::UserCenterAccount{.name = "player01", .password = "pw-001"});  // reports from 0
    createBall();
    elapsed_ = 0;
    started_ = false;
    start(minor(limit), c.total);
    if (c.total == 0) {
      app.pump();
      EXPECT_EQ(CXRHelperBtn::shared()->timer(), nullptr);
      EXPECT_EQ(covers(), 1u);
      continue;
    }
    runTo(0);
    ASSERT_NE(CXRHelperBtn::shared()->ticksLeft(), std::nullopt);
    EXPECT_EQ(*CXRHelperBtn::shared()->ticksLeft(), c.total / CXRHelperBtn::kTickSeconds - 1);
    if (c.total < 900) continue;
    // One report at 15 minutes, none before, and the countdown moves one tick each 10 s.
    runTo(890);
    EXPECT_EQ(reports(), 0);
    runTo(900);
    EXPECT_TRUE(until([&] { return reports() == 1; }));
    EXPECT_EQ(*CXRHelperBtn::shared()->ticksLeft(), c.total / CXRHelperBtn::kTickSeconds - 91);
    EXPECT_EQ(covers(), 0u);
  }
}

TEST_F(CountdownTest, OnlyMinorsUnderMandatoryRulesWithTimeLeftCount) {
  struct Case {
    const char* name;
    std::shared_ptr<LoginResult> data;
    bool timer;
    std::size_t covers;
  } cases[] = {
      {"adult", minor(endsIn(25), true, "1"), false, 0},
      {"rules not mandatory", minor(endsIn(25), false, "2"), false, 0},
      {"time used up", minor(endsIn(-5)), false, 1},
      {"limit not a number", minor(ns::Value("soon")), false, 1},
      // A limit is read wholly as a number, never by its leading digits.
      {"an hour ahead and letters", minor(ns::Value(endsIn(3600).str() + "abc")), false, 1},
      {"an hour ahead and a second number", minor(ns::Value(endsIn(3600).str() + " 1")), false, 1},
      {"limit true", minor(ns::Value(true)), false, 1},
      {"no limit", minor(ns::Value()), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& view : automation::findViews<ZQGameOverView>(window)) view->removeFromSuperview();
    CXRHelperBtn::shared()->setLoginData(c.data);
    CXRHelperBtn::shared()->startTimer();
    app.advance(30);
    EXPECT_EQ(CXRHelperBtn::shared()->timer() != nullptr, c.timer);
    EXPECT_EQ(covers(), c.covers);
  }
  waitFor(idle, 5);
  EXPECT_EQ(reports(), 0);
}

TEST_F(CountdownTest, ASecondStartReplacesTheFirstCountdown) {
  start(minor(endsIn(25)), 25);
  auto first = CXRHelperBtn::shared()->timer();
  start(minor(endsIn(25)), 25);
  EXPECT_TRUE(first->isCancelled());
  runTo(30);
  EXPECT_TRUE(until([&] { return reports() >= 1; }));
  runTo(40);
  EXPECT_EQ(covers(), 1u);  // one cover, one report: not two
  EXPECT_EQ(reports(), 1);
}

TEST_F(CountdownTest, LogoutStopsTheCountdown) {
  start(minor(endsIn(25)), 25);
  runTo(10);
  auto timer = CXRHelperBtn::shared()->timer();
  ZenqSDK::LoginOut();
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_EQ(CXRHelperBtn::shared()->timer(), nullptr);
  EXPECT_TRUE(CXRHelperBtn::window()->isHidden());
  app.advance(60);
  waitFor(idle, 5);
  EXPECT_EQ(covers(), 0u);
  EXPECT_EQ(reports(), 0);
}

TEST_F(CountdownTest, AClockJumpPastTheEndCoversOnceWithOneReport) {
  // The process stood still (stopped, paused) over the end of the play time: the ticks it missed
  // come as one, and the game is covered once, with one report.
  start(minor(endsIn(25)), 25);
  runTo(0);
  app.advance(100);
  EXPECT_TRUE(until([&] { return covers() > 0 && reports() == 1; }));
  app.advance(30);
  waitFor(idle, 5);
  app.pump();
  EXPECT_EQ(covers(), 1u);
  EXPECT_EQ(reports(), 1);
  EXPECT_TRUE(CXRHelperBtn::shared()->timer()->isCancelled());
}

TEST_F(CountdownTest, AClockJumpOverAReportPointSendsTheReportThatFellDue) {
  // 1,000 s stood still from the start of 1,800 s: the report due at 900 s goes out with the
  // merged ticks, and the countdown goes on to the cover at 1,800 s with the second one.
  start(minor(endsIn(1800)), 1800);
  runTo(0);
  auto ticksLeftAre = [](double n) {
    return [n] {
      auto left = CXRHelperBtn::shared()->ticksLeft();
      return left && std::abs(*left - n) < 1e-9;
    };
  };
  app.advance(1000);
  EXPECT_TRUE(until(ticksLeftAre(79)));
  EXPECT_TRUE(until([&] { return reports() == 1; }));
  EXPECT_EQ(covers(), 0u);
  app.advance(790);
  EXPECT_TRUE(until(ticksLeftAre(0)));
  waitFor(idle, 5);
  app.pump();
  EXPECT_EQ(reports(), 1);
  EXPECT_EQ(covers(), 0u);
  app.advance(10);
  EXPECT_TRUE(until([&] { return covers() > 0 && reports() == 2; }));
}

}  // namespace

namespace {

using balltest::CountdownTest;

// The login answer's real-name fields as the play-time timer reads them: "nrz" is a status code
// that must be wholly 2 for a minor ("2abc" is none), and "frz" a flag that must be wholly yes.
TEST_F(CountdownTest, OnlyAWholeMinorStatusUnderAWholeMandatoryFlagCounts) {
  for (const auto& c : answertexts::codeTexts()) {
    SCOPED_TRACE(c.id);
    const ns::Value limit = endsIn(25);
    CXRHelperBtn::shared()->setLoginData(
        LoginResult::responseWithDic(ns::Dictionary{{"z", "1"}, {"frz", "1"}, {"nrz", c.value}, {"lmit", limit}}));
    CXRHelperBtn::shared()->startTimer();
    EXPECT_EQ(CXRHelperBtn::shared()->timer() != nullptr, c.code == 2) << "as the status";

    CXRHelperBtn::shared()->setLoginData(
        LoginResult::responseWithDic(ns::Dictionary{{"z", "1"}, {"frz", c.value}, {"nrz", "2"}, {"lmit", limit}}));
    CXRHelperBtn::shared()->startTimer();
    EXPECT_EQ(CXRHelperBtn::shared()->timer() != nullptr, c.flag == true) << "as the flag";
    EXPECT_EQ(covers(), 0u);
  }
}

}  // namespace
