// The floating ball: its window, taps and drags, the edge it docks to, its icon, and the user
// center and pay center it opens and gives back.
#include <string>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "usercenter/account/session/OrderNumbers.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/center/ball/HelperBtnFixtures.h"
#include "usercenter/center/lists/ZQWelfareBaseVC.h"

namespace {

using balltest::BallTest;

sys::DeviceProfile profile(double width, double height, const char* system = "12.4") {
  auto p = sys::DeviceProfile::pinned();
  p.screenWidth = width;
  p.screenHeight = height;
  p.systemVersion = system;
  return p;
}

// The shared instance exists before any window does: isCreate stays false until create(). The
// 60-point window starts at x = width − 30, so its centre sits on the right edge at (width, 130)
// with half the ball off screen. hide() only hides the window, so isCreate stays true.
TEST_F(BallTest, ItsWindowExistsFromCreateOnAndStaysRegisteredWhileHidden) {
  EXPECT_FALSE(CXRHelperBtn::isCreate());
  auto ball = CXRHelperBtn::shared();
  EXPECT_FALSE(CXRHelperBtn::isCreate());
  ball->create();
  ASSERT_TRUE(CXRHelperBtn::isCreate());
  auto w = CXRHelperBtn::window();
  EXPECT_EQ(w->frame(), cg::Rect(width() - 30, 100, 60, 60));
  EXPECT_EQ(w->windowLevel(), 2 * ui::WindowLevelAlert);
  EXPECT_EQ(ball->frame(), cg::Rect(0, 0, 60, 60));
  EXPECT_EQ(ball->status(), 0);
  CXRHelperBtn::hide();
  EXPECT_TRUE(w->isHidden());
  EXPECT_TRUE(CXRHelperBtn::isCreate());
  CXRHelperBtn::show();
  EXPECT_FALSE(w->isHidden());
}

// The first tap slides a docked ball (status 0) 50 points in, to a centre of width − 50, and sets
// status 1. The recorded duration of 50/600 s is about 0.083 s. The second tap opens the user
// center on the next run-loop turn and hides the ball window until goBackGameVC dismisses the
// center.
TEST_F(BallTest, ATapPullsADockedBallOutAndASecondOpensTheUserCenter) {
  auto ball = createBall();
  ui::View::clearRecordedAnimations();
  ASSERT_TRUE(automation::tapScreen(grip()));
  EXPECT_EQ(ball->status(), 1);
  EXPECT_EQ(center(), (cg::Point{width() - 50, 130}));
  auto moves = ui::View::recordedAnimations();
  ASSERT_FALSE(moves.empty());
  EXPECT_DOUBLE_EQ(moves.back()->duration, 50.0 / 600);

  ASSERT_TRUE(automation::tapScreen(grip()));
  app.advance(1);
  auto center = openedCenter();
  ASSERT_TRUE(center);
  EXPECT_EQ(center->modalPresentationStyle(), ui::ModalPresentationStyle::Custom);
  EXPECT_TRUE(CXRHelperBtn::window()->isHidden());
  center->goBackGameVC();
  app.advance(1);
  EXPECT_FALSE(presentedCenter());
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
}

// A drag only starts past some distance from the centre. The first move event is dropped outright,
// even a jump of 200 points. Releasing before the ball ever moved counts as a tap.
TEST_F(BallTest, SmallMovesAreATapAndTheFirstMoveNeverMoves) {
  auto ball = createBall();
  const cg::Point start = grip();
  auto touch = ui::TouchSynthesizer::begin(start);
  ASSERT_TRUE(touch);
  ui::TouchSynthesizer::move(touch, cg::Point{start.x - 200, start.y + 200});  // the first move: ignored
  EXPECT_EQ(center(), (cg::Point{width(), 130}));
  // The grip is clamped to width − 15, so this point is (width − 20, 145). From the centre (width,
  // 130) that is 20 across and 15 down, a distance of 25, which is not enough to start a drag.
  ui::TouchSynthesizer::move(touch, cg::Point{start.x - 5, start.y + 15});  // about 25 from the centre
  EXPECT_EQ(center(), (cg::Point{width(), 130}));
  EXPECT_FALSE(ball->isMoving());
  ui::TouchSynthesizer::end(touch);
  EXPECT_EQ(ball->status(), 1);  // pulled out as by a tap
  EXPECT_EQ(center(), (cg::Point{width() - 50, 130}));
}

// The block set on the ball is what the account switch calls. It receives ("注销", "-9",
// AccountSwitch) exactly once. The center is dismissed and the ball window is not shown again.
TEST_F(BallTest, TheAccountSwitchLogsOutThroughTheLoginCallersBlockAndKeepsTheBallHidden) {
  auto ball = createBall();
  std::vector<std::pair<std::string, std::string>> failures;
  ball->setFailedBlock([&](const ns::Value& message, const ns::Value& code, ZQLoginEnd why) {
    EXPECT_EQ(why, ZQLoginEnd::AccountSwitch);
    failures.push_back({message.str(), code.str()});
  });
  // Status 1 marks the ball as already pulled out, so one tap opens the center instead of sliding
  // the ball.
  ball->setStatus(1);
  ASSERT_TRUE(automation::tapScreen(grip()));
  app.advance(1);
  auto center = openedCenter();
  ASSERT_TRUE(center);
  ASSERT_TRUE(automation::tap(automation::findViewWithText("切换账号", center->view())));
  app.advance(1);
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
  EXPECT_FALSE(presentedCenter());
  EXPECT_TRUE(CXRHelperBtn::window()->isHidden());
}

// Two calls to shared() make a single image request, bound weakly to the same ball. The ball has
// no background image while the request is pending.
TEST_F(BallTest, TheIconComesFromTheUserCenterServerOncePerProcess) {
  auto ball = CXRHelperBtn::shared();
  CXRHelperBtn::shared();
  ASSERT_EQ(images.requests.size(), 1u);
  const auto& request = images.requests[0];
  EXPECT_EQ(request.button.lock(), ball);
  EXPECT_EQ(request.options, 0x1u);
  EXPECT_FALSE(request.placeholder);
  // The configured (https) server, the channel, and "time+" with whole seconds.
  std::smatch m;
  // The query separates the timestamp with a literal "time+" rather than "time=", which is why the
  // plus is escaped here.
  ASSERT_TRUE(std::regex_match(request.url, m, std::regex("(.*)/appview/kefu/sdk_floaticon\\?ag=([^&]*)&time\\+([0-9]+)")))
      << request.url;
  EXPECT_EQ(m[1].str(), server.serverSetting());
  EXPECT_EQ(m[2].str(), ValueText::textOfValue(ShareVale::sharedInstance()->chanelid()));
  EXPECT_EQ(m[3].str(), OrderNumbers::getNowTimeTimestamp());
  EXPECT_EQ(ball->backgroundImageForState(ui::ControlStateNormal), nullptr);  // nothing until it loads

  // A failed icon load falls back to the stop icon, loaded from the SDK bundle by its kStopIcon
  // name.
  request.fail();
  auto stop = ball->backgroundImageForState(ui::ControlStateNormal);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop, ui::imageNamed(SdkBundlePaths::getImagePath(CXRHelperBtn::kStopIcon)));
}

TEST_F(BallTest, TheChannelStaysOneQueryValueOfTheIconAddress) {
  // The channel is percent-encoded as a whole (space → %20, & → %26, = → %3D, # → %23), so it
  // cannot add query parameters or a fragment.
  EXPECT_EQ(CXRHelperBtn::iconURL(ns::Value("agent 1&x=2#f"), "1767225600"),
            server.serverSetting() + "/appview/kefu/sdk_floaticon?ag=agent%201%26x%3D2%23f&time+1767225600");
}

TEST_F(BallTest, AUserCenterThatCannotOpenGivesTheBallBack) {
  // This replaces the bundled storyboard with one that has no scenes, so the user center screen
  // cannot be instantiated.
  app.addBundleFile("ZQSDK.bundle/ZQSuspendVC.storyboard", std::string(R"({"scenes": []})"));
  auto ball = createBall();
  ball->setStatus(1);
  ns::LogCapture log;
  ASSERT_TRUE(automation::tapScreen(grip()));
  app.advance(1);
  EXPECT_FALSE(presentedCenter());
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
  EXPECT_TRUE(log.contains("The user center could not be opened"));
}

// Presenting fails while the root controller already has a presented controller. The ball window
// comes back and the failure is logged.
TEST_F(BallTest, ATapWhileTheGameScreenIsStillBusyGivesTheBallBack) {
  auto ball = createBall();
  ball->setStatus(1);
  // The game's screen is still presenting something else.
  window->rootViewController()->presentViewController(std::make_shared<ui::ViewController>(), false);
  app.advance(1);
  ns::LogCapture log;
  ASSERT_TRUE(automation::tapScreen(grip()));
  app.advance(1);
  EXPECT_FALSE(presentedCenter());
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
  EXPECT_TRUE(log.contains("The user center could not be opened"));
}

// The game's pay center opened over the user center: closing it leaves the ball hidden while the
// user center is still open; closing the user center brings it back.
TEST_F(BallTest, APayCenterClosingOverTheUserCenterKeepsTheBallHidden) {
  // The first tap pulls the docked ball out and the second opens the center.
  createBall();
  ASSERT_TRUE(automation::tapScreen(grip()));
  ASSERT_TRUE(automation::tapScreen(grip()));
  app.advance(1);
  auto center = openedCenter();
  ASSERT_TRUE(center);
  ASSERT_TRUE(CXRHelperBtn::window()->isHidden());
  ZQNewPayVC::loadToPayVCWithroleid("role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝",
                                    ZQLoginSession::loggedInNow(), nullptr, nullptr);
  app.advance(1);
  auto pay = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(pay);
  // Closing before the pay-way request is answered and the HUD is gone would race the pay center's
  // own loading.
  until([&] { return !server.exchangesFor("pay/getPayWayios").empty() && !pay->hud(); });
  app.advance(1);
  // Closing the pay center must not show the ball while the user center it opened over is still
  // presented. Only goBackGameVC brings the ball back.
  pay->popAction();
  app.advance(1);
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_EQ(presentedCenter(), center);
  EXPECT_TRUE(CXRHelperBtn::window()->isHidden());
  center->goBackGameVC();
  app.advance(1);
  EXPECT_FALSE(presentedCenter());
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
}

// Each slot returns a callable, hence the double call. It reaches the ball without the account
// side naming CXRHelperBtn. The login data is stored as the same pointer that was passed in.
TEST_F(BallTest, TheAccountSideReachesTheBallThroughItsSlots) {
  EXPECT_FALSE(UserCenterNeighbours::isCreateHelperBtn()());
  UserCenterNeighbours::createHelperBtn()();
  EXPECT_TRUE(UserCenterNeighbours::isCreateHelperBtn()());
  UserCenterNeighbours::hideHelperBtn()();
  EXPECT_TRUE(CXRHelperBtn::window()->isHidden());
  UserCenterNeighbours::showHelperBtn()();
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
  auto data = std::make_shared<LoginResult>();
  UserCenterNeighbours::setHelperBtnLoginData()(data);
  EXPECT_EQ(CXRHelperBtn::shared()->loginData(), data);
}

// ---- releases ----------------------------------------------------------------------------------

struct Release {
  // This is also the generated test name, so each one must be unique among the cases.
  const char* name;
  double width, height;
  const char* system;
  cg::Point to;          // where the finger lets go
  cg::Point rests;       // the window centre afterwards
  // 0 means docked halfway off an edge; 1 means left out on the screen.
  int status;
  bool docks;            // a 0.1 s snap ran
};

class BallReleaseTest : public BallTest, public ::testing::WithParamInterface<Release> {
 protected:
  // The fixture is built from the parameter, so each case runs on its own emulated screen size and
  // system version.
  BallReleaseTest() : BallTest([] {
    auto options = uctest::harnessOptions();
    options.profile = profile(GetParam().width, GetParam().height, GetParam().system);
    return options;
  }()) {}
};

TEST_P(BallReleaseTest, SnapsToTheNearestEdge) {
  const Release& c = GetParam();
  auto ball = createBall();
  ui::View::clearRecordedAnimations();
  // The drag goes from the grip to c.to in 12 steps. The first dropped move only shortens the path
  // the ball follows.
  ASSERT_TRUE(automation::dragScreen(grip(), c.to, 12));
  EXPECT_EQ(center(), c.rests);
  EXPECT_EQ(ball->status(), c.status);
  EXPECT_FALSE(ball->isMoving());
  bool snapped = false;
  // A snap is recognised only by an animation whose duration equals kDockDuration.
  for (const auto& record : ui::View::recordedAnimations()) snapped |= record->duration == CXRHelperBtn::kDockDuration;
  EXPECT_EQ(snapped, c.docks);
}

// The nearest edge wins. For example, (355, 802) on 375×812 is 10 from the bottom and 20 from the
// right, so the ball docks to y 812. Near the top in portrait, or on the left of a landscape
// notched screen on 12.4, the ball stops 50 in with status 1, while 10.3 docks it to x 0. (60,
// 400) is 60 from the left yet stays where it was released.
INSTANTIATE_TEST_SUITE_P(
    Edges, BallReleaseTest,
    ::testing::Values(
        Release{"bottom_right", 375, 812, "12.4", {355, 802}, {355, 812}, 0, true},
        Release{"top_right_portrait_stops_short", 375, 812, "12.4", {355, 10}, {355, 50}, 1, true},
        Release{"right", 375, 812, "12.4", {355, 406}, {375, 406}, 0, true},
        Release{"top_left_portrait", 375, 812, "12.4", {40, 30}, {40, 50}, 1, true},
        Release{"left_classic", 375, 667, "12.4", {30, 300}, {0, 300}, 0, true},
        Release{"middle_stays_out", 375, 667, "12.4", {60, 400}, {60, 400}, 1, false},
        Release{"left_notched_landscape_stays_out", 812, 375, "12.4", {30, 200}, {50, 200}, 1, true},
        Release{"left_notched_landscape_old_system", 812, 375, "10.3", {30, 200}, {0, 200}, 0, true},
        Release{"top_landscape_docks", 812, 375, "12.4", {400, 20}, {400, 0}, 0, true}),
    [](const ::testing::TestParamInfo<Release>& info) { return std::string(info.param.name); });

}  // namespace

// The ball belongs to the main thread: reached from a worker, the process ends naming it.
TEST(BallMainThreadDeathTest, TheBallReachedFromAWorkerEndsTheProcess) {
  // The threadsafe style runs the death statement in a re-executed child process. Ending the
  // process must come from the worker's first call to shared(), and the message must name
  // CXRHelperBtn.cpp.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        std::thread([] { CXRHelperBtn::shared(); }).join();
      },
      "UI called off the main thread at .*CXRHelperBtn.cpp");
}

namespace balltest {

// A user centre belongs to the login it was opened under. When that login ends it closes; held
// past it, its tabs ask nothing for the next login and its "切换账号" logs out nobody of the next
// login and tells the game nothing. The account switch of the ended login's own window run,
// reaching the facade late, ends that login only.
TEST_F(BallTest, AUserCentreOfAnEndedLoginActsOnNothingOfTheNext) {
  // The login window's callbacks are captured by swapping the loadAlterLoginVC slot around the
  // game's login call. Login A is then completed through them, the center is opened under A, and B
  // logs in after the game logs A out. The center of A must close, its tabs and account switch
  // must not touch B, and A's late account switch must reach the game once.
  ZQLoginSuccessCallback windowSuccess;
  ZQLoginFailedCallback windowFailed;
  // exchange returns the slot's previous callable. It is restored right after, so the real login
  // window runs again for what follows.
  auto previous = UserCenterNeighbours::loadAlterLoginVC().exchange(
      [&](ZQLoginSuccessCallback s, ZQLoginFailedCallback f) {
        windowSuccess = std::move(s);
        windowFailed = std::move(f);
      });
  std::vector<long> gameHeard;
  ZenqSDK::loadLoginViewResultSuccess(nullptr, [&](long code, const ns::Value&) { gameHeard.push_back(code); });
  UserCenterNeighbours::loadAlterLoginVC().exchange(previous);
  ASSERT_TRUE(windowSuccess && windowFailed);
  const ZQLoginTie a = ZQLoginSession::begin("player01", "sid-a");
  windowSuccess(ns::Value("1767225600"), ns::Value("player01"), ns::Value("sig"), ns::Value("1"));

  auto ball = createBall();
  ball->setFailedBlock(windowFailed);
  ball->setStatus(1);
  ASSERT_TRUE(automation::tapScreen(grip()));
  app.advance(1);
  auto center = openedCenter();
  ASSERT_TRUE(center);
  // at() throws rather than returning null if the center has no children.
  auto home = std::dynamic_pointer_cast<ZQSuHomeVC>(center->childViewControllers().at(0));
  ASSERT_TRUE(home);

  // The game logs A out; B logs in.
  ZenqSDK::LoginOut();
  const ZQLoginTie b = ZQLoginSession::begin("player02", "sid-b");
  app.advance(1);
  EXPECT_FALSE(presentedCenter()) << "the centre of an ended login stays open";

  server.clearLog();
  auto welfare =
      std::dynamic_pointer_cast<ui::Button>(center->bottomView.lock()->viewWithTag(ZQSuspendVC::kWelfareTag));
  ASSERT_TRUE(welfare);
  center->btnClick(welfare);
  // The welfare tab's pages are children of the third child controller, so at(2) depends on the
  // tab order.
  auto pages = center->childViewControllers().at(2)->childViewControllers();
  auto page = pages.empty() ? nullptr : std::dynamic_pointer_cast<ZQWelfareBaseVC>(pages[0]);
  ASSERT_TRUE(page);
  page->list()->loadNewData();
  home->changeUser();
  app.advance(1);
  // Waiting until the list's tasks are empty gives any request for B a chance to go out before the
  // server log is checked.
  ASSERT_TRUE(until([&] { return page->list()->manager()->tasks().empty(); }));
  EXPECT_TRUE(b.lasts()) << "the ended login's centre logged the next login out";
  EXPECT_TRUE(gameHeard.empty());
  EXPECT_TRUE(server.exchangesFor("Card/lists").empty()) << "the next login's gift packs were asked for";

  // A's own window run reports the switch late. It must end only A's already-ended login and tell
  // the game the user-center logout code once.
  windowFailed(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
  EXPECT_TRUE(b.lasts()) << "A's window run's account switch ended B";
  EXPECT_EQ(gameHeard, std::vector<long>{ZenqSDK::kUserCenterLogoutCode});
  ZQLoginSession::end(b, "test");
}

}  // namespace balltest
