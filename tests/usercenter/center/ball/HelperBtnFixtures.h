// The floating ball on the user center's emulated device: a ball created on demand and the
// geometry of the screen it docks to; a countdown of a minor's play time stepped tick by tick on
// the manual clock; and the cover that ends it, over whatever SDK screen is in front.
#pragma once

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
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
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
#include "support/ui/BackButton.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace balltest {

using uctest::CenterTest;

class BallTest : public CenterTest {
 protected:
  using CenterTest::CenterTest;

  // Someone logs in: the ball's owner makes the ball and shows it.
  std::shared_ptr<CXRHelperBtn> createBall() {
    if (!ZQLoginSession::loggedInNow().lasts()) ZQLoginSession::begin("player01", "sid");
    ZQFloatingBallOwner::shared().sessionChanged();
    app.pump();
    return CXRHelperBtn::shared();
  }
  static cg::Point center() { return CXRHelperBtn::window()->center(); }
  static double width() { return ui::Screen::mainScreen()->bounds().size.width; }
  static double height() { return ui::Screen::mainScreen()->bounds().size.height; }
  // A finger on the part of the ball that is on the screen.
  static cg::Point grip() {
    cg::Point c = center();
    return cg::Point{std::min(std::max(c.x, 15.0), width() - 15), std::min(std::max(c.y, 15.0), height() - 15)};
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
  std::size_t covers() { return automation::findViews<ZQGameOverView>(window).size(); }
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
    for (auto& view : automation::findViews<ZQGameOverView>()) view->removeFromSuperview();
    createBall();
  }
  // The one cover there is, when it is over the game on screen.
  std::shared_ptr<ZQGameOverView> coverOnScreen() {
    auto found = automation::findViews<ZQGameOverView>();
    if (found.size() != 1 || found[0]->window() != window || !automation::isOnScreen(found[0])) return nullptr;
    return found[0];
  }
  std::shared_ptr<ZQAlterLoginVC> openLogin() {
    ZQAlterLoginVC::loadAlterLoginVCResultSuccess(
        [this](const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&) { ++logins; },
        [](const ns::Value&, const ns::Value&, ZQLoginEnd) {});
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
    auto hit = window->hitTest(cg::Point{width() / 2, height() / 2}, nullptr);
    return hit && hit->isDescendantOfView(cover);
  }
  // A minor whose time is used up logs in: the cover comes at once.
  void minorWithNoTimeLogsIn() {
    CXRHelperBtn::shared()->setLoginData(minor(endsIn(-5)));
    CXRHelperBtn::shared()->startTimer();
    app.pump();
  }
  std::shared_ptr<ZQNewPayVC> openPay() {
    ZQNewPayVC::loadToPayVCWithroleid("role-7", "server-3", "6.00", "ext", "60元宝", "六十元宝",
                                      ZQLoginSession::loggedInNow(), nullptr, nullptr);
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
  static bool tapBack(const ui::ViewControllerRef& controller) { return testing::tapBack(controller); }
  int logins = 0;
};

}  // namespace balltest
