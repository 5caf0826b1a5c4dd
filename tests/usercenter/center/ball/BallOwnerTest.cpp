// The floating ball has one owner: what is open over the game (login window, pay centre, user
// centre, the minors' cover) and whether anyone is logged in decide whether it shows, in every
// order they open and close.
#include <string>
#include <vector>

#include "usercenter/center/ball/HelperBtnFixtures.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using balltest::CoverTest;
using Screen = ZQFloatingBallOwner::Screen;

// What stands between the player and the ball: the four screens, and "logged out" (which the
// session's end opens and the next login closes).
enum class Blocker { LoginWindow, PayCentre, UserCentre, Cover, LoggedOut };
constexpr Blocker kBlockers[] = {Blocker::LoginWindow, Blocker::PayCentre, Blocker::UserCentre, Blocker::Cover,
                                 Blocker::LoggedOut};

std::string nameOf(Blocker blocker) {
  return blocker == Blocker::LoggedOut ? "logged out" : ZQFloatingBallOwner::nameOf(static_cast<Screen>(blocker));
}

void tell(Blocker blocker, bool comes) {
  auto& owner = ZQFloatingBallOwner::shared();
  if (blocker == Blocker::LoggedOut) {
    if (comes) {
      ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout");
    } else {
      ZQLoginSession::begin("player01", "sid");
      owner.sessionChanged();
    }
  } else {
    comes ? owner.opened(static_cast<Screen>(blocker)) : owner.closed(static_cast<Screen>(blocker));
  }
}

class BallOwnerTest : public CoverTest {
 protected:
  bool ballOnScreen() { return CXRHelperBtn::isCreate() && !CXRHelperBtn::window()->isHidden(); }
};

// Every pair of blockers, each coming and going in every order (4 steps, 6 orders a pair), from a
// logged-in player with the ball out: the ball shows exactly when nothing blocks it.
TEST_F(BallOwnerTest, EveryOrderOfOpeningAndClosingShowsTheBallOnlyWhenNothingBlocksIt) {
  // The orders of two comings (+) and goings (-) in which each comes before it goes.
  const std::vector<std::vector<std::pair<int, bool>>> orders = {
      {{0, true}, {0, false}, {1, true}, {1, false}}, {{0, true}, {1, true}, {0, false}, {1, false}},
      {{0, true}, {1, true}, {1, false}, {0, false}}, {{1, true}, {0, true}, {0, false}, {1, false}},
      {{1, true}, {0, true}, {1, false}, {0, false}}, {{1, true}, {1, false}, {0, true}, {0, false}}};
  std::size_t rows = 0;
  for (Blocker a : kBlockers) {
    for (Blocker b : kBlockers) {
      if (a >= b) continue;
      for (const auto& order : orders) {
        std::string row;
        for (const auto& [which, comes] : order) row += (comes ? "+" : "-") + nameOf(which ? b : a) + " ";
        SCOPED_TRACE(row);
        ASSERT_TRUE(ballOnScreen());
        bool blocked[2] = {false, false};
        for (const auto& [which, comes] : order) {
          tell(which ? b : a, comes);
          blocked[which] = comes;
          const bool shows = !blocked[0] && !blocked[1];
          EXPECT_EQ(ZQFloatingBallOwner::shared().ballShows(), shows) << "after " << (comes ? "+" : "-") << nameOf(which ? b : a);
          EXPECT_EQ(ballOnScreen(), shows) << "after " << (comes ? "+" : "-") << nameOf(which ? b : a);
        }
        ++rows;
      }
    }
  }
  EXPECT_EQ(rows, 60u);
}

// No login, no ball: whatever opens and closes, the ball is never made.
TEST_F(BallOwnerTest, NoBallIsMadeBeforeAnyoneLogsIn) {
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "logout");
  CXRHelperBtn::resetForTesting();
  for (Blocker blocker : kBlockers) {
    if (blocker == Blocker::LoggedOut) continue;
    tell(blocker, true);
    tell(blocker, false);
  }
  EXPECT_FALSE(CXRHelperBtn::isCreate());
  ZQLoginSession::begin("player01", "sid");
  ZQFloatingBallOwner::shared().sessionChanged();
  EXPECT_TRUE(ballOnScreen());
}

// The real screens tell the owner what opened and closed, and the ball follows, whichever comes
// first and whichever goes first.
TEST_F(BallOwnerTest, TheScreensOverTheGameKeepTheBallHiddenUntilTheLastOneGoes) {
  server.payWorld().setPayWays({"3", "4"});
  server.payWorld().setCoins("player01", 1000);
  ZQLoginSession::chooseSubAccount("player01_1");
  auto openCenter = [&] {
    CXRHelperBtn::shared()->doShowHelperVC();
    app.advance(1);
    return presentedCenter() != nullptr;
  };
  auto closeCenter = [&] {
    if (auto center = presentedCenter()) center->goBackGameVC();
    app.advance(1);
    return !presentedCenter();
  };
  auto closePay = [&] {
    // The back item's action (the login window may be over its button).
    auto pay = ZQNewPayVC::openPayVC();
    if (pay) pay->popAction();
    const bool closed = pay && payClosed();
    app.advance(1);  // its navigation slides away
    return closed;
  };
  auto closeLogin = [&] {
    auto open = ZQAlterLoginVC::openLoginVC();
    if (open) open->goBackToPreviousWindow();
    app.advance(1);
    return open != nullptr;
  };
  auto cover = [&] {
    minorWithNoTimeLogsIn();
    return gameCovered();
  };
  auto uncover = [&] {
    CXRHelperBtn::shared()->endPlayTime();
    app.pump();
    return automation::findViews<ZQGameOverView>().empty();
  };
  auto logout = [&] {
    ZenqSDK::LoginOut();
    app.pump();
    return true;
  };
  struct Step {
    const char* what;
    std::function<bool()> run;
    bool ballShows;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"login window", {{"open login", [&] { return openLogin() != nullptr; }, false}, {"close login", closeLogin, true}}},
      {"pay centre", {{"open pay", [&] { return openPay() != nullptr; }, false}, {"back", closePay, true}}},
      {"user centre", {{"open centre", openCenter, false}, {"close centre", closeCenter, true}}},
      {"cover", {{"cover", cover, false}, {"uncover", uncover, true}}},
      {"pay centre over the user centre",
       {{"open centre", openCenter, false},
        {"open pay", [&] { return openPay() != nullptr; }, false},
        {"back", closePay, false},
        {"close centre", closeCenter, true}}},
      {"login window over the pay centre, pay closes first",
       {{"open pay", [&] { return openPay() != nullptr; }, false},
        {"open login", [&] { return openLogin() != nullptr; }, false},
        {"back", closePay, false},
        {"close login", closeLogin, true}}},
      {"login window over the pay centre, login closes first",
       {{"open pay", [&] { return openPay() != nullptr; }, false},
        {"open login", [&] { return openLogin() != nullptr; }, false},
        {"close login", closeLogin, false},
        {"back", closePay, true}}},
      {"cover over the user centre",
       {{"open centre", openCenter, false},
        {"cover", cover, false},
        {"close centre", closeCenter, false},
        {"uncover", uncover, true}}},
      {"user centre over the cover",
       {{"cover", cover, false},
        {"open centre", openCenter, false},
        {"uncover", uncover, false},
        {"close centre", closeCenter, true}}},
      {"login window over the cover",
       {{"cover", cover, false},
        {"open login", [&] { return openLogin() != nullptr; }, false},
        {"close login", closeLogin, false},
        {"uncover", uncover, true}}},
      {"logout under the pay centre, then login window",
       {{"open pay", [&] { return openPay() != nullptr; }, false},
        {"logout", logout, false},
        {"open login", [&] { return openLogin() != nullptr; }, false},
        {"pay ends", [&] { return payClosed() || closePay(); }, false},
        {"close login", closeLogin, false}}},
      {"logout under the user centre",
       {{"open centre", openCenter, false}, {"logout", logout, false}, {"close centre", closeCenter, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshBallWithoutCover();
    ASSERT_TRUE(ballOnScreen());
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.what);
      ASSERT_TRUE(step.run());
      waitFor(allIdle, 5);
      app.pump();
      EXPECT_EQ(ballOnScreen(), step.ballShows);
    }
    // Whatever the row left open goes before the next.
    if (auto open = ZQAlterLoginVC::openLoginVC()) open->goBackToPreviousWindow();
    closeCenter();
    if (ZQNewPayVC::openPayVC()) {
      EXPECT_TRUE(closePay());
    }
    CXRHelperBtn::shared()->endPlayTime();
    app.advance(1);
  }
}

}  // namespace
