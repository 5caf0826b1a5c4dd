// CXRHelperBtn is the floating ball: a 60-point round button in a small window of its own above
// the game, shown after a login. The player drags it anywhere; released, it snaps to the nearest
// edge and docks half hidden behind it. A tap pulls a docked ball out; a tap on a ball that is out
// opens the user center. The ball also carries the login reply for the minors' play-time
// countdown and relays a logout chosen in the user center to the login caller.
// One instance per process (shared()); main thread only, except the countdown's ticks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Button.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"

class LoginResult;

class CXRHelperBtn : public ui::Button {
 public:
  OBJC_CLASS(CXRHelperBtn)
  static constexpr double kSide = 60;
  // Edge codes of a snap.
  enum Edge { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3, kNoEdge = 4 };
  // Drag gate states.
  enum TouchGate { kNoMoveYet = 0, kFirstMoveSeen = 1, kDragging = 2 };
  static constexpr double kDragThreshold = 30;
  static constexpr double kEdgeThreshold = 50;
  static constexpr double kPullOut = 50;
  static constexpr double kPointsPerSecond = 600;
  static constexpr double kDockDuration = 0.1;
  // Countdown: one tick every 10 s, an online-time report every 90 ticks (15 minutes).
  static constexpr double kTickSeconds = 10;
  static constexpr double kTicksPerReport = 90;
  static constexpr const char* kStopIcon = "ZQ_HelpBtn_StopIcon.png";
  static constexpr const char* kIconPath = "appview/kefu/sdk_floaticon?ag=%@&time+%@";

  static std::shared_ptr<CXRHelperBtn> shared();
  // Forgets the instance (and destroys its window) so a test starts from a fresh process state.
  static void resetForTesting();

  CXRHelperBtn();
  // The ball's setup (frame docked at the right edge, icon request, status, action), run once
  // the object is shared.
  void init();
  // Builds and shows the ball's window and registers it under the ball's key.
  void create();
  // The window alone; whether the ball shows is ZQFloatingBallOwner's to decide, and it is the one
  // caller (through the neighbour slots).
  static void show();
  static void hide();
  static void distory();
  // Whether the window registry holds a window (the ball's is the only one registered there).
  static bool isCreate();
  // The ball's window, null before create().
  static ui::WindowRef window();

  // 0 docked, 1 out; setting it runs moveWhenTouchToChangesStatus.
  int status() const { return status_; }
  void setStatus(int status);
  int btnAnimations() const { return btnAnimations_; }
  int screenFlag() const { return screenFlag_; }
  bool isMoving() const { return isMoving_; }
  int touchCount() const { return touchCount_; }

  void endDo();
  void touchesMoved(const ui::TouchSet& touches, const ui::EventRef& event) override;
  int checkingDirection();
  void startAnimation(int code);
  void moveWhenTouchToChangesStatus();
  void starMoveToCenter(cg::Point point);
  void recordScreenStatus();
  void doShowHelperVC();

  // The login caller's failure block and the login reply.
  void setFailedBlock(ZQLoginFailedCallback block) { failedBlock_ = std::move(block); }
  const ZQLoginFailedCallback& FailedBlock() const { return failedBlock_; }
  void setLoginData(std::shared_ptr<LoginResult> data) { loginData_ = std::move(data); }
  const std::shared_ptr<LoginResult>& loginData() const { return loginData_; }

  // The minors' play-time countdown (see CXRHelperBtnTimer.cpp), started as a login is handed
  // on: it counts and reports the online time of that login.
  void startTimer();
  void loadTimerWithTotal(double total);
  dispatch::TimerSourceRef timer() const { return timer_; }
  // The ticks the running countdown has left (its tick handler is the only writer); nullopt
  // when none was started.
  std::optional<double> ticksLeft() const;
  void setTimer(dispatch::TimerSourceRef timer) { timer_ = std::move(timer); }
  // The account leaves (logout): the play-time cover goes with it, and whatever the countdown
  // still had queued is dropped.
  void endPlayTime();

  // The icon address for a channel at a moment (whole seconds since 1970).
  static std::string iconURL(const ns::Value& channel, const std::string& timestamp);

 private:
  static std::shared_ptr<CXRHelperBtn>& instance();
  std::string windowKey() const;
  cg::Point windowCenter() const;
  void setWindowCenter(cg::Point center);
  void loadIcon();
  static void showGameOver();
  static void hideGameOver();

  int status_ = 0;
  int btnAnimations_ = kNoEdge;
  int screenFlag_ = 0;
  bool isMoving_ = false;
  int touchCount_ = kNoMoveYet;
  dispatch::TimerSourceRef timer_;
  struct Countdown;
  std::shared_ptr<Countdown> countdown_;
  ZQLoginFailedCallback failedBlock_;
  std::shared_ptr<LoginResult> loginData_;
  ZQLoginTie timedLogin_;  // the login whose play time the countdown counts
};
