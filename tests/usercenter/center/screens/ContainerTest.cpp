/*
 * Checks the user centre's container: its bar of five tabs that shows one child at a time, the
 * news and welfare dots it lights when the counts from Home/number exceed the counts kept in
 * ShareVale, and the storing of those counts when a dotted tab opens. It also checks that the
 * counts survive a relaunch, that the floating ball comes back on close, and the panel's
 * constraints for each screen size and orientation. ContainerTest scripts the count answer and
 * finds bar buttons by tags 10 to 14, which follow the children in bar order. ContainerLayoutTest
 * builds its harness with the parameter's screen size.
 */
#include <gtest/gtest.h>

#include "ScreensFixture.h"
#include "platform/ui/ImageView.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using uctest::ScreensTest;
using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Gifts go out as a formatted text and the other two counts as numbers, so both kinds of value are
// read. Under "card", "total" carries the gifts and "log" the coupons.
ns::Dictionary counts(long posts, long gifts, long coupons) {
  return ns::Dictionary{{"posts", ns::Dictionary{{"log", posts}}},
                        {"card", ns::Dictionary{{"total", ns::format("%ld", gifts)}, {"log", coupons}}}};
}

class ContainerTest : public ScreensTest {
 protected:
  // Each call replaces the Home/number script. `a` defaults to the success text "1".
  void answerCounts(long posts, long gifts, long coupons, const char* a = "1") {
    server.setScript("Home/number", [=](const UserCenterExchange&) {
      return UserCenterAnswer::plainJSON(ns::Dictionary{{"a", a}, {"c", counts(posts, gifts, coupons)}});
    });
  }
  static std::shared_ptr<ui::Button> barButton(const std::shared_ptr<ZQSuspendVC>& center, long tag) {
    // Null when the view with that tag is missing or is not a button.
    return std::dynamic_pointer_cast<ui::Button>(center->bottomView.lock()->viewWithTag(tag));
  }
  // First whether the news dot shows, then whether the welfare dot shows.
  static std::pair<bool, bool> dots(const std::shared_ptr<ZQSuspendVC>& center) {
    return {!center->homeRed.lock()->isHidden(), !center->welfareRed.lock()->isHidden()};
  }
};

TEST_F(ContainerTest, TheBarShowsOneChildAtATimeAndDisablesTheChosenButton) {
  auto center = openCenter();
  ASSERT_TRUE(center);
  const auto& children = center->childViewControllers();
  ASSERT_EQ(children.size(), 5u);
  // The scenes by storyboard identifier, in bar order.
  EXPECT_EQ(children[0]->className(), "ZQSuHomeVC");
  EXPECT_EQ(children[4]->className(), "ZQSuServiceVC");
  auto content = center->tempView.lock();
  EXPECT_EQ(children[0]->view()->superview(), content);
  // Home is chosen on opening, so its button starts disabled.
  EXPECT_FALSE(barButton(center, 10)->isEnabled());

  ASSERT_TRUE(automation::tap(barButton(center, 11)));
  // The home view stays underneath the first tab chosen over it.
  EXPECT_EQ(content->subviews().size(), 2u);
  for (long tag : {12L, 13L, 14L, 10L, 11L}) {
    SCOPED_TRACE(tag);
    ASSERT_TRUE(automation::tap(barButton(center, tag)));
    // Tags 10 to 14 index the children from 0, so tag 12 shows children[2].
    auto shown = children[static_cast<std::size_t>(tag - 10)]->view();
    EXPECT_EQ(content->subviews().back(), shown);
    EXPECT_EQ(shown->frame(), content->bounds());
    // Exactly one button, the chosen one, is disabled after each tap.
    for (long other = 10; other <= 14; ++other) EXPECT_EQ(barButton(center, other)->isEnabled(), other != tag);
    EXPECT_EQ(center->chooseBtn(), barButton(center, tag));
  }
  // Once home was chosen again it gives way like any other tab.
  EXPECT_EQ(content->subviews().size(), 1u);
  center->btnClick(barButton(center, 11));  // the chosen button does nothing
  EXPECT_EQ(center->chooseBtn(), barButton(center, 11));
  EXPECT_EQ(content->subviews().size(), 1u);
}

TEST_F(ContainerTest, DotsShowWhatTheServerCountsAboveWhatThePlayerHasSeen) {
  struct Case {
    const char* name;
    long posts, gifts, coupons;
    const char* a;
    std::pair<bool, bool> dots;
  } cases[] = {
      {"nothing new", 2, 3, 4, "1", {false, false}},
      {"news", 3, 3, 4, "1", {true, false}},
      {"coupons only", 2, 3, 5, "1", {false, true}},
      {"gifts only", 2, 4, 4, "1", {false, true}},
      {"fewer than seen", 1, 1, 1, "1", {false, false}},
      {"refused answer", 9, 9, 9, "0", {false, false}},
  };
  // Each case first stores 2 news, 3 gifts and 4 coupons as seen, and a dot lights only for a
  // count above these. So "gifts only" (4 over 3) lights the welfare dot alone. "fewer than seen"
  // lights nothing, and neither does the refused answer, whose "a" is "0", even with counts of 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = ShareVale::sharedInstance();
    store->setSuHomeCount(2);
    store->setSuGiftCount(3);
    store->setSuCouponCount(4);
    answerCounts(c.posts, c.gifts, c.coupons, c.a);
    server.clearLog();
    auto center = openCenter();
    ASSERT_TRUE(center);
    EXPECT_EQ(dots(center), c.dots);
    // The centre is closed and the clock moved on, so the next case opens a fresh one.
    center->dismissViewControllerAnimated(false);
    app.advance(1);
  }
  // The request: the player and the game as form fields.
  auto request = server.lastExchange("Home/number");
  EXPECT_EQ(request.text("username"), "player01");
  EXPECT_EQ(request.text("gid"), "1001");
}

TEST_F(ContainerTest, OpeningTheWelfareTabWithItsDotRemembersBothCountsAcrossARestart) {
  // With 3 gifts and 7 coupons the welfare dot lights. Opening that tab stores both counts, which
  // a relaunch keeps, so the same answer afterwards lights no dot.
  answerCounts(0, 3, 7);
  auto center = openCenter();
  ASSERT_TRUE(center);
  ASSERT_EQ(dots(center), std::make_pair(false, true));
  ASSERT_TRUE(automation::tap(barButton(center, 12)));
  EXPECT_EQ(dots(center), std::make_pair(false, false));
  center->dismissViewControllerAnimated(false);
  app.advance(1);

  relaunch();
  EXPECT_EQ(ShareVale::sharedInstance()->suGiftCount(), 3);
  EXPECT_EQ(ShareVale::sharedInstance()->suCouponCount(), 7);
  auto again = openCenter();
  EXPECT_EQ(dots(again), std::make_pair(false, false));
}

TEST_F(ContainerTest, OpeningATabWithoutItsDotStoresNothing) {
  // The welfare tab opens without a dot and stores no count. Home can be tapped again only because
  // choosing welfare re-enabled its button, and with its news dot lit that tap stores 5.
  answerCounts(5, 0, 0);
  auto center = openCenter();
  ASSERT_TRUE(automation::tap(barButton(center, 12)));
  EXPECT_EQ(ShareVale::sharedInstance()->suGiftCount(), 0);
  EXPECT_EQ(ShareVale::sharedInstance()->suHomeCount(), 0);
  ASSERT_TRUE(automation::tap(barButton(center, 10)));  // the news dot
  EXPECT_EQ(ShareVale::sharedInstance()->suHomeCount(), 5);
}

TEST_F(ContainerTest, AFailedCountRequestShowsNoDots) {
  // A stored news count of 0 means a readable count of 9 would light the dot, so the missing dots
  // show the answer was taken as a failure.
  ShareVale::sharedInstance()->setSuHomeCount(0);
  server.setScript("Home/number", [](const UserCenterExchange&) { return UserCenterAnswer::raw(ns::Bytes{'x'}, 500); });
  auto center = openCenter();
  ASSERT_TRUE(center);
  EXPECT_EQ(dots(center), std::make_pair(false, false));
  // The container's client keeps the JSON types: an HTML answer is a failure too.
  server.setScript("Home/number", [](const UserCenterExchange&) {
    auto answer = UserCenterAnswer::plainJSON(ns::Dictionary{{"a", "1"}, {"c", counts(9, 9, 9)}});
    answer.contentType = "text/html; charset=utf-8";
    return answer;
  });
  center->dismissViewControllerAnimated(false);
  app.advance(1);
  auto again = openCenter();
  EXPECT_EQ(dots(again), std::make_pair(false, false));
}

TEST_F(ContainerTest, ClosingGivesTheBallBack) {
  // Someone is logged in; the user centre opens as the ball's tap opens it (the ball goes).
  if (!ZQLoginSession::loggedInNow().lasts()) ZQLoginSession::begin("player01", "sid");
  ZQFloatingBallOwner::shared().sessionChanged();
  ZQFloatingBallOwner::shared().opened(ZQFloatingBallOwner::Screen::UserCentre);
  // Marking the user centre as opened hides the ball's window before the centre shows.
  ASSERT_TRUE(CXRHelperBtn::window()->isHidden());
  auto center = openCenter();
  ASSERT_TRUE(center);
  // Going back dismisses the centre, and the ball's window shows again.
  center->goBackGameVC();
  app.advance(1);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
}

// ---- panel layout ----------------------------------------------------------------------------------

struct Layout {
  // Expected constants of the panel's top, width and left constraints and of the bar's height, for
  // one screen size.
  const char* name;
  double width, height;
  double top, panelWidth, left, bar;
};

class ContainerLayoutTest : public ScreensTest, public ::testing::WithParamInterface<Layout> {
 protected:
  // The options are built in a lambda because the base fixture takes them at construction.
  // GetParam already works in a parameterized fixture's constructor.
  ContainerLayoutTest() : ScreensTest([] {
    auto options = uctest::harnessOptions();
    options.profile.screenWidth = GetParam().width;
    options.profile.screenHeight = GetParam().height;
    options.profile.systemVersion = "12.4";
    return options;
  }()) {}
};

TEST_P(ContainerLayoutTest, PanelFollowsDeviceAndOrientation) {
  const Layout& c = GetParam();
  auto center = openCenter(false);
  ASSERT_TRUE(center);
  auto values = [&] {
    return std::vector<double>{center->top.lock()->constant(), center->width.lock()->constant(),
                               center->left.lock()->constant(), center->bottomH.lock()->constant()};
  };
  // The constraint constants are compared before layout, and the frames only after layoutIfNeeded.
  EXPECT_EQ(values(), (std::vector<double>{c.top, c.panelWidth, c.left, c.bar}));
  center->view()->layoutIfNeeded();
  // The view tagged 1000 is the panel whose frame the constraints place.
  auto panel = center->view()->viewWithTag(1000);
  EXPECT_EQ(panel->frame().origin, (cg::Point{c.left, c.top}));
  EXPECT_EQ(panel->frame().size.width, c.panelWidth);
  EXPECT_EQ(center->bottomView.lock()->frame().size.height, c.bar);
}

// On the notched screen, landscape drops the top inset to 0, moves the panel in by 44 and widens
// it from 300 to 344. The classic screens stay 300 wide with no left inset and a bar of 49 against
// 83.
INSTANTIATE_TEST_SUITE_P(Devices, ContainerLayoutTest,
                         ::testing::Values(Layout{"notched_portrait", 375, 812, 44, 300, 0, 83},
                                           Layout{"notched_landscape", 812, 375, 0, 344, 44, 83},
                                           Layout{"classic_portrait", 375, 667, 22, 300, 0, 49},
                                           Layout{"classic_landscape", 667, 375, 0, 300, 0, 49}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_F(ContainerTest, TurningToLandscapeOnANotchedScreenWidensThePanel) {
  // The default fixture's screen is notched (isX asserts it). After the turn the constants match
  // the notched landscape row and screenFlag reads 0.
  auto center = openCenter(false);
  ASSERT_TRUE(center->isX());
  center->viewWillTransitionToSize(cg::Size{812, 375});
  EXPECT_EQ(center->screenFlag(), 0);
  EXPECT_EQ(center->width.lock()->constant(), 344);
  EXPECT_EQ(center->left.lock()->constant(), 44);
  EXPECT_EQ(center->top.lock()->constant(), 0);
  EXPECT_EQ(center->bottomH.lock()->constant(), 83);
}

}  // namespace
