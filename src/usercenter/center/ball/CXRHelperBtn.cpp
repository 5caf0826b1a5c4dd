/*
 * Implements the floating ball as a single button inside its own window at twice the alert level;
 * the window manager stores that window under a key derived from the button. Drags move the
 * window's centre. On release, the ball either docks centred on the nearest edge in reach or stays
 * where it was dropped. A tap on a docked ball pulls it out (status 1); a tap on a ball that is
 * out opens the user centre and reports the open and the close to ZQFloatingBallOwner. The
 * centre's account-switch block ends the login it was opened under and passes a failure to
 * failedBlock_.
 */
#include "usercenter/center/ball/CXRHelperBtn.h"

#include <cmath>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Device.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/ui/NSObjectCXRWindow.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/center/ball/CXRSuspensionViewController.h"
#include "usercenter/center/screens/ZQSuspendVC.h"

namespace {

cg::Size screenSize() { return ui::Screen::mainScreen()->bounds().size; }

// Distances are compared as the phone's single-precision values.
double single(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace

std::shared_ptr<CXRHelperBtn>& CXRHelperBtn::instance() {
  // The slot is heap-held and never destroyed, so shared() and resetForTesting reach the same
  // pointer even during static destruction.
  static std::shared_ptr<CXRHelperBtn>& ball = *new std::shared_ptr<CXRHelperBtn>();
  return ball;
}

std::shared_ptr<CXRHelperBtn> CXRHelperBtn::shared() {
  UI_ASSERT_MAIN();
  auto& ball = instance();
  if (!ball) {
    // init runs after make_shared because it hands out sharedFromThis as the tap target.
    ball = std::make_shared<CXRHelperBtn>();
    ball->init();
  }
  return ball;
}

void CXRHelperBtn::resetForTesting() {
  auto& ball = instance();
  if (!ball) return;
  if (ball->timer_) ball->timer_->cancel();
  // The window goes as well, so the next shared() builds a fresh ball and create() builds a fresh
  // window.
  CXRWindowManager::destroyWindowForKey(ball->windowKey());
  ball.reset();
}

CXRHelperBtn::CXRHelperBtn() : ui::Button(cg::Rect()) {}

void CXRHelperBtn::init() {
  const cg::Size screen = screenSize();
  // The ball starts at y 100 with its centre on the right edge: the frame begins half a side short
  // of the screen width, so only its left half shows.
  setFrame(cg::Rect(screen.width - kSide / 2, 100, kSide, kSide));
  loadIcon();
  setStatus(0);
  addTarget(sharedFromThis<CXRHelperBtn>(), "endDo", ui::ControlEventTouchUpInside);
  recordScreenStatus();
}

std::string CXRHelperBtn::windowKey() const { return NSObjectCXRWindow::md5Key(*this); }

void CXRHelperBtn::create() {
  UI_ASSERT_MAIN();
  // The window takes the ball's on-screen frame, and the ball moves to the window's origin. From
  // then on, every move shifts the whole window through its centre.
  auto window = std::make_shared<ui::Window>(frame());
  window->setWindowLevel(2 * ui::WindowLevelAlert);
  window->setRootViewController(std::make_shared<CXRSuspensionViewController>());
  window->setHidden(false);
  window->layer()->setMasksToBounds(true);
  setFrame(cg::Rect(0, 0, frame().size.width, frame().size.height));
  window->addSubview(sharedFromThis<CXRHelperBtn>());
  CXRWindowManager::saveWindow(window, windowKey());
}

void CXRHelperBtn::show() { CXRWindowManager::showWindowForKey(shared()->windowKey()); }
void CXRHelperBtn::hide() { CXRWindowManager::hideWindowForKey(shared()->windowKey()); }
void CXRHelperBtn::distory() { CXRWindowManager::destroyWindowForKey(shared()->windowKey()); }
// This is true when the manager holds any window at all, not only this ball's.
bool CXRHelperBtn::isCreate() { return !CXRWindowManager::shared()->windowDic().empty(); }
ui::WindowRef CXRHelperBtn::window() { return CXRWindowManager::windowForKey(shared()->windowKey()); }

cg::Point CXRHelperBtn::windowCenter() const {
  auto window = CXRWindowManager::windowForKey(windowKey());
  // Before create() there is no window, so the button's own centre answers.
  return window ? window->center() : center();
}

void CXRHelperBtn::setWindowCenter(cg::Point point) {
  if (auto window = CXRWindowManager::windowForKey(windowKey())) window->setCenter(point);
}

void CXRHelperBtn::setStatus(int status) {
  status_ = status;
  moveWhenTouchToChangesStatus();
}

void CXRHelperBtn::touchesMoved(const ui::TouchSet& touches, const ui::EventRef&) {
  // The movement is the ball's own: the button does not track it.
  if (touches.empty()) return;
  const ui::TouchRef& touch = *touches.begin();
  const cg::Point p = touch->locationInView(CXRWindowManager::topWindow());
  const cg::Point c = windowCenter();
  // The first move event is swallowed. After that, until the finger is kDragThreshold away from
  // the window centre (not from where the touch began), the touch may still end as a tap. Once it
  // passes that distance, every move drags.
  if (touchCount_ == kNoMoveYet) {
    touchCount_ = kFirstMoveSeen;  // the first move never moves the ball
    return;
  }
  if (touchCount_ == kFirstMoveSeen) {
    if (single(std::hypot(p.x - c.x, p.y - c.y)) < kDragThreshold) return;  // may still be a tap
    touchCount_ = kDragging;
  }
  // The ball follows only when the touch began on this button; kNoEdge marks it as undocked while
  // it moves.
  if (touch->view().get() == this) {
    isMoving_ = true;
    btnAnimations_ = kNoEdge;
    starMoveToCenter(p);
  }
}

void CXRHelperBtn::endDo() {
  touchCount_ = kNoMoveYet;
  recordScreenStatus();
  // After a drag the ball docks or stays where it was dropped. A tap with no drag opens the centre
  // when the ball is out (status 1), or pulls the ball out when it is docked.
  if (isMoving_) {
    isMoving_ = false;
    btnAnimations_ = checkingDirection();
    startAnimation(btnAnimations_);
  } else if (status_ == 1) {
    doShowHelperVC();
  } else {
    setStatus(1);
  }
}

// Near the right or left side (within kEdgeThreshold), a closer bottom or top edge wins the
// corner; otherwise the ball takes the side. Away from both sides, only the bottom or top within
// the threshold counts. Example: a 375 × 667 screen with the centre at (360, 650) gives r 15 and b
// 17. If the threshold is at least 15, neither b < r nor c.y < r holds, so the ball docks right.
int CXRHelperBtn::checkingDirection() {
  const cg::Size screen = screenSize();
  const cg::Point c = windowCenter();
  const double r = single(screen.width - c.x);
  const double b = single(screen.height - c.y);
  if (r <= kEdgeThreshold) {
    if (b < r) return kBottom;
    if (c.y < r) return kTop;
    return kRight;
  }
  if (c.x <= kEdgeThreshold) {
    if (c.y < c.x) return kTop;
    if (c.x > b) return kBottom;
    return kLeft;
  }
  if (b < kEdgeThreshold) return kBottom;
  if (c.y < kEdgeThreshold) return kTop;
  return kNoEdge;
}

void CXRHelperBtn::startAnimation(int code) {
  // With no edge in reach, the ball stays where it was dropped and counts as out.
  if (code == kNoEdge) {
    setStatus(1);
    return;
  }
  // Status 0 is set before the move, so moveWhenTouchToChangesStatus does not pull the docking
  // ball straight back out.
  setStatus(0);
  std::weak_ptr<CXRHelperBtn> weakSelf = sharedFromThis<CXRHelperBtn>();
  ui::View::animateWithDuration(kDockDuration, [weakSelf, code] {
    auto me = weakSelf.lock();
    if (!me) return;
    const cg::Size screen = screenSize();
    cg::Point c = me->windowCenter();
    switch (code) {
      case kLeft: {
        auto key = ui::Application::sharedApplication()->keyWindow();
        const bool modernSystem = ns::doubleValue(sys::Device::currentDevice()->systemVersion()) >= 11.0;
        // This applies in landscape (screenFlag_ 0) on system version 11 or later, when the key
        // window has a bottom safe-area inset.
        if (modernSystem && key && key->safeAreaInsets().bottom > 0 && me->screenFlag_ == 0) {
          // Beside the sensor housing the ball stays fully out.
          me->setWindowCenter(cg::Point{kEdgeThreshold, c.y});
          me->setStatus(1);
        } else {
          me->setWindowCenter(cg::Point{0, c.y});
        }
        break;
      }
      case kTop:
        if (me->screenFlag_ == 1) {
          // Never under the status bar in portrait.
          me->setWindowCenter(cg::Point{c.x, kEdgeThreshold});
          // The ball ends undocked here, so the remembered edge is cleared.
          me->btnAnimations_ = kNoEdge;
          me->setStatus(1);
        } else {
          me->setWindowCenter(cg::Point{c.x, 0});
        }
        break;
      case kRight:
        me->setWindowCenter(cg::Point{screen.width, c.y});
        break;
      case kBottom:
        me->setWindowCenter(cg::Point{c.x, screen.height});
        break;
      default:
        break;
    }
  });
}

void CXRHelperBtn::moveWhenTouchToChangesStatus() {
  if (status_ != 1) return;
  const cg::Size screen = screenSize();
  // A centre lying exactly on an edge is pulled kPullOut points inward. The checks use exact
  // equality, so only centres that docking placed on the edge move.
  if (windowCenter().x == 0) starMoveToCenter(cg::Point{kPullOut, windowCenter().y});
  if (windowCenter().x == screen.width) starMoveToCenter(cg::Point{screen.width - kPullOut, windowCenter().y});
  if (windowCenter().y == screen.height) starMoveToCenter(cg::Point{windowCenter().x, screen.height - kPullOut});
  if (windowCenter().y == 0) starMoveToCenter(cg::Point{windowCenter().x, kPullOut});
}

void CXRHelperBtn::starMoveToCenter(cg::Point point) {
  const cg::Point c = windowCenter();
  // The duration grows linearly with distance at kPointsPerSecond, so a move twice as far takes
  // twice as long; a zero distance takes no time.
  const double duration = single(std::hypot(point.x - c.x, point.y - c.y)) / kPointsPerSecond;
  std::weak_ptr<CXRHelperBtn> weakSelf = sharedFromThis<CXRHelperBtn>();
  ui::View::animateWithDuration(duration, [weakSelf, point] {
    if (auto me = weakSelf.lock()) me->setWindowCenter(point);
  });
}

void CXRHelperBtn::recordScreenStatus() {
  const cg::Size screen = screenSize();
  // 1 means portrait (taller than wide) and 0 means landscape; startAnimation reads it to choose
  // the top and left stops.
  screenFlag_ = screen.height > screen.width ? 1 : 0;
  moveWhenTouchToChangesStatus();
}

void CXRHelperBtn::doShowHelperVC() {
  auto& owner = ZQFloatingBallOwner::shared();
  // The owner is told first, and each path below that opens nothing reports the centre closed
  // again.
  owner.opened(ZQFloatingBallOwner::Screen::UserCentre);
  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  auto storyboard = ui::Storyboard::storyboardWithName("ZQSuspendVC", bundle);
  auto center = std::dynamic_pointer_cast<ZQSuspendVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier("ZQSuspendVC") : nullptr);
  auto top = CXRWindowManager::topWindow();
  auto root = top ? top->rootViewController() : nullptr;
  if (!center || !root) {
    // Nothing to open: the ball must not stay hidden for good.
    ns::log("The user center could not be opened");
    owner.closed(ZQFloatingBallOwner::Screen::UserCentre);
    return;
  }
  center->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
  center->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
  std::weak_ptr<CXRHelperBtn> weakSelf = sharedFromThis<CXRHelperBtn>();
  // The centre belongs to the login the ball is shown for now.
  const ZQLoginTie login = ZQLoginSession::loggedInNow();
  center->setLogin(login);
  center->setLoginOutBlock([weakSelf, login] {
    // "切换账号": the login the centre was opened under ends here, whatever the game does with
    // the failure it hears. A centre whose login has ended logs nobody out and tells nothing.
    if (!login.lasts()) return;
    ZQLoginSession::end(login, "account switch in the user center");
    auto me = weakSelf.lock();
    if (me && me->failedBlock_) me->failedBlock_(ns::Value("注销"), ns::Value("-9"), ZQLoginEnd::AccountSwitch);
  });
  ns::log(ns::format("悬浮topwindow = %@", top->description()));
  ns::log(ns::format("悬浮 topwindow rootvc = %@", root->description()));
  root->presentViewController(center, true);
  if (!center->presentingViewController()) {
    // Refused (the game's screen is still busy presenting or dismissing): the ball comes back
    // rather than staying hidden with nothing open.
    ns::log("The user center could not be opened");
    owner.closed(ZQFloatingBallOwner::Screen::UserCentre);
  }
}

// endDo is registered by name because init adds it as a target through its selector string.
OBJC_REGISTER(CXRHelperBtn, UIButton) {}

UI_METHODS(CXRHelperBtn) { methods.add("endDo", &CXRHelperBtn::endDo); }
