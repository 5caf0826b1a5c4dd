#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <regex>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchSynthesizer.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/session/NSStringURLEncode.h"
#include "platform/core/Format.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"
#include "usercenter/account/screens/ZQGameOverView.h"
#include "usercenter/account/screens/ZQLoginView.h"
#include "usercenter/account/ZenqSDK.h"
#include "usercenter/center/CenterFixture.h"
#include "usercenter/center/screens/ZQSuHomeVC.h"
#include "usercenter/center/screens/ZQSuspendVC.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"

namespace {

using uctest::CenterTest;

sys::DeviceProfile profile(double width, double height, const char* system = "12.4") {
  auto p = sys::DeviceProfile::pinned();
  p.screenWidth = width;
  p.screenHeight = height;
  p.systemVersion = system;
  return p;
}

class BallTest : public CenterTest {
 protected:
  using CenterTest::CenterTest;

  std::shared_ptr<CXRHelperBtn> createBall() {
    auto ball = CXRHelperBtn::shared();
    ball->create();
    app.pump();
    return ball;
  }
  static cg::Point center() { return CXRHelperBtn::window()->center(); }
  static double width() { return ui::Screen::mainScreen()->bounds().size.width; }
  static double height() { return ui::Screen::mainScreen()->bounds().size.height; }
  // A finger on the part of the ball that is on the screen.
  static cg::Point grip() {
    cg::Point c = center();
    return cg::Point(std::min(std::max(c.x, 15.0), width() - 15), std::min(std::max(c.y, 15.0), height() - 15));
  }
  std::shared_ptr<ZQSuspendVC> presentedCenter() {
    return std::dynamic_pointer_cast<ZQSuspendVC>(window->rootViewController()->presentedViewController());
  }
  // The user center the ball opened, once the requests its screens made at load have ended.
  std::shared_ptr<ZQSuspendVC> openedCenter() {
    auto center = presentedCenter();
    if (!center) return nullptr;
    auto home = std::dynamic_pointer_cast<ZQSuHomeVC>(center->childViewControllers().at(0));
    until([&] {
      return center->manager()->tasks().empty() && (!home || home->manager()->tasks().empty()) &&
             answeredAll({"Home/number", "Home/index", "News/lists"});
    });
    return center;
  }
};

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

TEST_F(BallTest, ATapPullsADockedBallOutAndASecondOpensTheUserCenter) {
  auto ball = createBall();
  ui::View::clearRecordedAnimations();
  ASSERT_TRUE(testing::tapScreen(grip()));
  EXPECT_EQ(ball->status(), 1);
  EXPECT_EQ(center(), cg::Point(width() - 50, 130));
  auto moves = ui::View::recordedAnimations();
  ASSERT_FALSE(moves.empty());
  EXPECT_DOUBLE_EQ(moves.back()->duration, 50.0 / 600);

  ASSERT_TRUE(testing::tapScreen(grip()));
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

TEST_F(BallTest, SmallMovesAreATapAndTheFirstMoveNeverMoves) {
  auto ball = createBall();
  const cg::Point start = grip();
  auto touch = ui::TouchSynthesizer::begin(start);
  ASSERT_TRUE(touch);
  ui::TouchSynthesizer::move(touch, cg::Point(start.x - 200, start.y + 200));  // the first move: ignored
  EXPECT_EQ(center(), cg::Point(width(), 130));
  ui::TouchSynthesizer::move(touch, cg::Point(start.x - 5, start.y + 15));  // about 25 from the centre
  EXPECT_EQ(center(), cg::Point(width(), 130));
  EXPECT_FALSE(ball->isMoving());
  ui::TouchSynthesizer::end(touch);
  EXPECT_EQ(ball->status(), 1);  // pulled out as by a tap
  EXPECT_EQ(center(), cg::Point(width() - 50, 130));
}

TEST_F(BallTest, TheAccountSwitchLogsOutThroughTheLoginCallersBlockAndKeepsTheBallHidden) {
  auto ball = createBall();
  std::vector<std::pair<std::string, std::string>> failures;
  ball->setFailedBlock([&](const ns::Value& message, const ns::Value& code) { failures.push_back({message.str(), code.str()}); });
  ball->setStatus(1);
  ASSERT_TRUE(testing::tapScreen(grip()));
  app.advance(1);
  auto center = openedCenter();
  ASSERT_TRUE(center);
  ASSERT_TRUE(testing::tap(testing::findViewWithText("切换账号", center->view())));
  app.advance(1);
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
  EXPECT_FALSE(presentedCenter());
  EXPECT_TRUE(CXRHelperBtn::window()->isHidden());
}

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
  ASSERT_TRUE(std::regex_match(request.url, m, std::regex("(.*)/appview/kefu/sdk_floaticon\\?ag=([^&]*)&time\\+([0-9]+)")))
      << request.url;
  EXPECT_EQ(m[1].str(), server.serverSetting());
  EXPECT_EQ(m[2].str(), NSStringURLEncode::textOfValue(ShareVale::sharedInstance()->chanelid()));
  EXPECT_EQ(m[3].str(), NSStringURLEncode::getNowTimeTimestamp());
  EXPECT_EQ(ball->backgroundImageForState(ui::ControlStateNormal), nullptr);  // nothing until it loads

  request.fail();
  auto stop = ball->backgroundImageForState(ui::ControlStateNormal);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop, ui::imageNamed(NSStringURLEncode::getImagePath(CXRHelperBtn::kStopIcon)));
}

TEST_F(BallTest, TheChannelStaysOneQueryValueOfTheIconAddress) {
  EXPECT_EQ(CXRHelperBtn::iconURL(ns::Value("agent 1&x=2#f"), "1767225600"),
            server.serverSetting() + "/appview/kefu/sdk_floaticon?ag=agent%201%26x%3D2%23f&time+1767225600");
}

TEST_F(BallTest, AUserCenterThatCannotOpenGivesTheBallBack) {
  app.addBundleFile("ZQSDK.bundle/ZQSuspendVC.storyboard", std::string(R"({"scenes": []})"));
  auto ball = createBall();
  ball->setStatus(1);
  ns::LogCapture log;
  ASSERT_TRUE(testing::tapScreen(grip()));
  app.advance(1);
  EXPECT_FALSE(presentedCenter());
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
  EXPECT_TRUE(log.contains("The user center could not be opened"));
}

TEST_F(BallTest, ATapWhileTheGameScreenIsStillBusyGivesTheBallBack) {
  auto ball = createBall();
  ball->setStatus(1);
  // The game's screen is still presenting something else.
  window->rootViewController()->presentViewController(std::make_shared<ui::ViewController>(), false);
  app.advance(1);
  ns::LogCapture log;
  ASSERT_TRUE(testing::tapScreen(grip()));
  app.advance(1);
  EXPECT_FALSE(presentedCenter());
  EXPECT_FALSE(CXRHelperBtn::window()->isHidden());
  EXPECT_TRUE(log.contains("The user center could not be opened"));
}

// The game's pay center opened over the user center: closing it leaves the ball hidden while the
// user center is still open; closing the user center brings it back.
TEST_F(BallTest, APayCenterClosingOverTheUserCenterKeepsTheBallHidden) {
  createBall();
  ASSERT_TRUE(testing::tapScreen(grip()));
  ASSERT_TRUE(testing::tapScreen(grip()));
  app.advance(1);
  auto center = openedCenter();
  ASSERT_TRUE(center);
  ASSERT_TRUE(CXRHelperBtn::window()->isHidden());
  ZQNewPayVC::loadToPayVCWithroleid("role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝", nullptr, nullptr);
  app.advance(1);
  auto pay = ZQNewPayVC::openPayVC();
  ASSERT_TRUE(pay);
  until([&] { return !server.exchangesFor("pay/getPayWayios").empty() && !pay->hud(); });
  app.advance(1);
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
  const char* name;
  double width, height;
  const char* system;
  cg::Point to;          // where the finger lets go
  cg::Point rests;       // the window centre afterwards
  int status;
  bool docks;            // a 0.1 s snap ran
};

class BallReleaseTest : public BallTest, public ::testing::WithParamInterface<Release> {
 protected:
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
  ASSERT_TRUE(testing::dragScreen(grip(), c.to, 12));
  EXPECT_EQ(center(), c.rests);
  EXPECT_EQ(ball->status(), c.status);
  EXPECT_FALSE(ball->isMoving());
  bool snapped = false;
  for (const auto& record : ui::View::recordedAnimations()) snapped |= record->duration == CXRHelperBtn::kDockDuration;
  EXPECT_EQ(snapped, c.docks);
}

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

// ---- play-time countdown --------------------------------------------------------------------------

class CountdownTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    ShareVale::sharedInstance();  // the game id from the bundle
    createBall();
  }

  std::shared_ptr<LoginResult> minor(ns::Value limit, bool mustRZ = true, const char* rzStatus = "2") {
    auto data = std::make_shared<LoginResult>();
    data->isMustRZ = mustRZ;
    data->rzStatus = ns::Value(rzStatus);
    data->lmitTime = limit;
    return data;
  }
  static ns::Value endsIn(double seconds) {
    return ns::Value(ns::format("%.0f", (core::Clock::current().wallTime() + seconds) * 1000));
  }
  std::size_t covers() { return testing::findViews<ZQGameOverView>(window).size(); }
  double reports() {
    auto account = server.account("player01");
    return account ? account->onlineReports : -1;
  }
  // Lets the clock run to the tick at `seconds` and waits until that tick has been handled.
  void runTo(double seconds) {
    auto ball = CXRHelperBtn::shared();
    while (elapsed_ <= seconds) {
      app.advance(elapsed_ == 0 && !started_ ? 0 : CXRHelperBtn::kTickSeconds);
      started_ = true;
      const double tick = elapsed_ / CXRHelperBtn::kTickSeconds;
      auto handled = [&] {
        auto left = ball->ticksLeft();
        return (left && *left <= start_ - tick - 1 + 1e-9) || covers() > 0;
      };
      EXPECT_TRUE(until(handled)) << "tick at " << elapsed_;
      elapsed_ += CXRHelperBtn::kTickSeconds;
    }
    waitFor(idle, 5);
    app.pump();
  }
  void start(const std::shared_ptr<LoginResult>& data, double total) {
    start_ = total / CXRHelperBtn::kTickSeconds;
    CXRHelperBtn::shared()->setLoginData(data);
    CXRHelperBtn::shared()->startTimer();
  }

  double start_ = 0, elapsed_ = 0;
  bool started_ = false;
};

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
    for (auto& view : testing::findViews<ZQGameOverView>(window)) view->removeFromSuperview();
    server.addAccount(uctest::UserCenterAccount{.name = "player01", .password = "pw-001"});  // reports from 0
    createBall();
    elapsed_ = 0;
    started_ = false;
    start(minor(endsIn(c.total)), c.total);
    for (const auto& [at, count] : c.reportsAt) {
      runTo(at);
      EXPECT_TRUE(until([&] { return reports() == count; })) << "at " << at;
      EXPECT_EQ(covers(), 0u) << "at " << at;
    }
    runTo(c.coverAt);
    EXPECT_EQ(covers(), 1u);
    EXPECT_TRUE(until([&] { return reports() == c.reportsAt.back().second + 1; }));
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
      {"no limit", minor(ns::Value()), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& view : testing::findViews<ZQGameOverView>(window)) view->removeFromSuperview();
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

// The cover must end up over the game whatever SDK screen is in front when it comes.
class CoverTest : public CountdownTest {
 protected:
  // The pay center's requests go through clients of their own.
  static bool allIdle() { return uctest::sessionsIdle() && NSObjectZQPayAPI::payClientsIdle(); }
  void TearDown() override {
    if (auto open = ZQAlterLoginVC::openLoginVC()) {
      if (auto loginWindow = open->keyWindow()) loginWindow->setHidden(true);
      open->setKeyWindow(nullptr);
    }
    if (auto pay = ZQNewPayVC::openPayVC()) pay->pause();
    app.advance(1);
    waitFor(allIdle, 5);
    CountdownTest::TearDown();
  }
  // Each case starts from a new ball and no cover left by the last one.
  void freshBallWithoutCover() {
    CXRHelperBtn::resetForTesting();
    for (auto& view : testing::findViews<ZQGameOverView>()) view->removeFromSuperview();
    createBall();
  }
  // The one cover there is, when it is over the game on screen.
  std::shared_ptr<ZQGameOverView> coverOnScreen() {
    auto found = testing::findViews<ZQGameOverView>();
    if (found.size() != 1 || found[0]->window() != window || !testing::isOnScreen(found[0])) return nullptr;
    return found[0];
  }
  std::shared_ptr<ZQAlterLoginVC> openLogin() {
    ZQAlterLoginVC::loadAlterLoginVCResultSuccess(
        [this](const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&) { ++logins; },
        [](const ns::Value&, const ns::Value&) {});
    app.advance(1);
    return ZQAlterLoginVC::openLoginVC();
  }
  // The cover is over the game: above the game's own view, and a tap on the game lands on it.
  bool gameCovered() {
    auto cover = coverOnScreen();
    auto game = window->rootViewController()->view();
    if (!cover || game->superview() != window) return false;
    const auto& views = window->subviews();
    if (std::find(views.begin(), views.end(), cover) < std::find(views.begin(), views.end(), game)) return false;
    auto hit = window->hitTest(cg::Point(width() / 2, height() / 2), nullptr);
    return hit && hit->isDescendantOfView(cover);
  }
  // A minor whose time is used up logs in: the cover comes at once.
  void minorWithNoTimeLogsIn() {
    CXRHelperBtn::shared()->setLoginData(minor(endsIn(-5)));
    CXRHelperBtn::shared()->startTimer();
    app.pump();
  }
  std::shared_ptr<ZQNewPayVC> openPay() {
    ZQNewPayVC::loadToPayVCWithroleid("role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝", nullptr, nullptr);
    app.advance(1);
    auto pay = ZQNewPayVC::openPayVC();
    if (pay) until([&] { return !server.exchangesFor("pay/getPayWayios").empty() && !pay->hud(); });
    app.advance(1);
    return pay;
  }
  // Lets the pay center's answers in until it has closed.
  bool payClosed() {
    for (int i = 0; i < 40 && ZQNewPayVC::openPayVC(); ++i) {
      waitFor(allIdle, 5);
      app.advance(0.5);
    }
    return !ZQNewPayVC::openPayVC();
  }
  static bool tapBack(const ui::ViewControllerRef& controller) {
    auto item = controller ? controller->navigationItem()->leftBarButtonItem() : nullptr;
    auto view = item ? item->customView() : nullptr;
    auto button = view ? testing::findView<ui::Button>(view) : nullptr;
    return button && testing::tap(button);
  }
  int logins = 0;
};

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
  ASSERT_TRUE(testing::typeText(form->loginName.lock(), "player01"));
  ASSERT_TRUE(testing::typeText(form->loginPwd.lock(), "pw-001"));
  ASSERT_TRUE(testing::tap(testing::findViewWithText("登录")));
  // The login answer and the pause after it, then the sub-account picker with its list.
  for (int i = 0; i < 60 && !testing::findViewWithText("选择小号进入游戏"); ++i) {
    app.advance(0.5);
    waitFor(allIdle, 10);
    app.pump();
  }
  ASSERT_TRUE(until([] { return testing::findViewWithText("小号一") != nullptr; }));
  app.advance(0.5);
  ui::ViewRef row = testing::findViewWithText("小号一");
  while (row && !std::dynamic_pointer_cast<ui::TableViewCell>(row)) row = row->superview();
  ASSERT_TRUE(row);
  EXPECT_EQ(covers(), 0u);
  ASSERT_TRUE(testing::tap(row));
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
         ZQNewPayVC::loadToPayVCWithroleid("role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝", nullptr, nullptr);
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
    EXPECT_TRUE(until([&] { return !testing::findViews<ZQGameOverView>().empty(); }));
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
  ShareVale::sharedInstance()->setSubUserName(ns::Value("player01_1"));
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
    ASSERT_TRUE(testing::tap(vc->payBtn.lock()));
  };
  struct Case {
    const char* name;
    bool coverFirst;
    std::function<bool()> open;
    std::function<void()> close;
  } cases[] = {
      {"pay center over the cover, backed out of", true, [&] { return openPay() != nullptr; },
       [&] {
         ASSERT_TRUE(tapBack(ZQNewPayVC::openPayVC()));
         EXPECT_TRUE(payClosed());
       }},
      {"pay center over the cover, paid", true, [&] { return openPay() != nullptr; },
       [&] {
         pay();
         EXPECT_TRUE(payClosed());
       }},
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
  EXPECT_TRUE(testing::findViews<ZQGameOverView>().empty());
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
    EXPECT_TRUE(testing::findViews<ZQGameOverView>().empty());
    auto hit = window->hitTest(cg::Point(width() / 2, height() / 2), nullptr);
    EXPECT_TRUE(hit && hit->isDescendantOfView(window->rootViewController()->view()));
    minorWithNoTimeLogsIn();
    EXPECT_TRUE(gameCovered());
    EXPECT_EQ(testing::findViews<ZQGameOverView>().size(), 1u);
  }
}

}  // namespace
