// The minors' play-time countdown of the floating ball: for an account the server marks as a
// minor under mandatory real-name rules, counts the allowed play time (whole seconds, at most a
// day) down in 10-second ticks, reports the online time every 15 minutes and covers the game when
// the time is used up.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/core/Clock.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/screens/ZQGameOverView.h"
#include "usercenter/center/ball/CXRHelperBtn.h"

namespace {

// Time is kept in whole seconds: a count of ticks in floating point stops moving once it is
// large (1e21 - 1 is 1e21), and an infinite one equals itself less any number of ticks.
constexpr std::int64_t kTick = static_cast<std::int64_t>(CXRHelperBtn::kTickSeconds);
constexpr std::int64_t kReportEvery = kTick * static_cast<std::int64_t>(CXRHelperBtn::kTicksPerReport);
// The play time a countdown counts is at most a day: a limit further ahead, infinite included,
// counts as a day from now.
constexpr std::int64_t kMaxPlaySeconds = 24 * 60 * 60;

// Whole seconds left of `seconds` (a part of a second counts as one), within 0 and a day; 0 for
// no number.
std::int64_t wholeSecondsLeft(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= static_cast<double>(kMaxPlaySeconds)) return kMaxPlaySeconds;
  return static_cast<std::int64_t>(std::ceil(seconds));
}

// The cover on screen (main thread only): there is one at most, and it leaves with the account.
std::weak_ptr<ui::View>& shownCover() {
  static std::weak_ptr<ui::View>& cover = *new std::weak_ptr<ui::View>();
  return cover;
}

}  // namespace

void CXRHelperBtn::showGameOver() {
  if (auto earlier = shownCover().lock()) earlier->removeFromSuperview();
  shownCover().reset();
  auto cover = ZQGameOverView::create(ui::Screen::mainScreen()->bounds());
  // On the game's own window, not the front one: the login window that is often in front when a
  // login ends is hidden a moment later, and would take the cover with it.
  if (auto game = CXRWindowManager::gameWindow()) {
    game->addSubview(cover);
    shownCover() = cover;
    // The cover takes every tap: the ball above it would let the player past it.
    ZQFloatingBallOwner::shared().opened(ZQFloatingBallOwner::Screen::Cover);
  }
  // The cover takes the pay center's buttons: its entry ends now rather than never.
  UserCenterNeighbours::coverPayCenter()();
}

void CXRHelperBtn::hideGameOver() {
  if (auto cover = shownCover().lock()) cover->removeFromSuperview();
  shownCover().reset();
  ZQFloatingBallOwner::shared().closed(ZQFloatingBallOwner::Screen::Cover);
}

void CXRHelperBtn::startTimer() {
  UI_ASSERT_MAIN();
  // A new countdown replaces the earlier one: two running would report and cover twice.
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  // Each login decides anew: an earlier account's cover goes, and comes back at once below when
  // this account's time is used up too.
  endPlayTime();
  // The login being handed on now is the one whose time this countdown counts.
  timedLogin_ = ZQLoginSession::loggedInNow();
  if (!loginData_ || !loginData_->isMustRZ) return;
  if (!ns::isAnswerCode(loginData_->rzStatus, 2)) return;  // a minor's status, read wholly
  const double now = core::Clock::current().wallTime();
  // Read wholly as a number: one that is not ("an hour ahead" with letters after it) counts as
  // used up, never as its leading digits.
  const std::optional<double> limit = ns::answerNumber(loginData_->lmitTime);
  const double remaining = limit ? *limit / 1000 - now : 0;
  if (remaining > 0) {
    loadTimerWithTotal(remaining);
  } else {
    showGameOver();
  }
}

struct CXRHelperBtn::Countdown {
  explicit Countdown(std::int64_t seconds) : secondsLeft(seconds) {}
  std::atomic<std::int64_t> secondsLeft;
  std::int64_t secondsCounted = 0;  // the tick handler's own
  // Set on the main thread when the account leaves or a new countdown replaces this one: what
  // its ticks already queued for the main thread is dropped.
  bool ended = false;
};

void CXRHelperBtn::endPlayTime() {
  UI_ASSERT_MAIN();
  if (countdown_) countdown_->ended = true;
  hideGameOver();
}

std::optional<double> CXRHelperBtn::ticksLeft() const {
  if (!countdown_) return std::nullopt;
  return static_cast<double>(countdown_->secondsLeft.load()) / kTickSeconds;
}

void CXRHelperBtn::loadTimerWithTotal(double total) {
  auto countdown = std::make_shared<Countdown>(wholeSecondsLeft(total));
  if (countdown_) countdown_->ended = true;
  countdown_ = countdown;
  if (timer_) timer_->cancel();
  auto source = dispatch::TimerSource::create(dispatch::global(dispatch::Priority::Default));
  timer_ = source;
  source->setTimer(0, kTickSeconds, 0);
  std::weak_ptr<CXRHelperBtn> weakBall = sharedFromThis<CXRHelperBtn>();
  std::weak_ptr<dispatch::TimerSource> weakSource = source;
  source->setEventHandler([countdown, weakBall, weakSource, login = timedLogin_] {
    auto report = [weakBall, login] {
      if (weakBall.lock()) NSObjectZQLoginAPI().doUploadUserOlineTime(login);
    };
    auto running = weakSource.lock();
    // Ticks the clock skipped over (a stopped or suspended process) come merged into one call:
    // each still counts, so the time used up is covered at once, once.
    const unsigned long ticks = running ? std::max(1ul, running->getData()) : 1ul;
    for (unsigned long n = 0; n < ticks; ++n) {
      if (countdown->secondsLeft.load() <= 0) {
        if (running) running->cancel();
        dispatch::async(dispatch::main(), [report, countdown] {
          if (countdown->ended) return;
          report();
          showGameOver();
        });
        return;
      }
      if (countdown->secondsCounted > 0 && countdown->secondsCounted % kReportEvery == 0) {
        dispatch::async(dispatch::main(), [report, countdown] {
          if (!countdown->ended) report();
        });
      }
      countdown->secondsCounted += kTick;
      countdown->secondsLeft.store(countdown->secondsLeft.load() - kTick);
    }
  });
  source->resume();
}
