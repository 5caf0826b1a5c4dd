// The minors' play-time countdown of the floating ball: for an account the server marks as a
// minor under mandatory real-name rules, counts the allowed play time down in 10-second ticks,
// reports the online time every 15 minutes and covers the game when the time is used up.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/core/TextValues.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/screens/ZQGameOverView.h"
#include "usercenter/center/ball/CXRHelperBtn.h"

namespace {

// The cover on screen (main thread only): there is one at most, and it leaves with the account.
std::weak_ptr<ui::View>& shownCover() {
  static std::weak_ptr<ui::View> cover;
  return cover;
}

}  // namespace

void CXRHelperBtn::showGameOver() {
  hideGameOver();
  auto cover = ZQGameOverView::create(ui::Screen::mainScreen()->bounds());
  // On the game's own window, not the front one: the login window that is often in front when a
  // login ends is hidden a moment later, and would take the cover with it.
  if (auto game = CXRWindowManager::gameWindow()) {
    game->addSubview(cover);
    shownCover() = cover;
  }
  // The cover takes the pay center's buttons: its entry ends now rather than never.
  UserCenterNeighbours::endPayCenter()(UserCenterNeighbours::PayCenterEnd::Cover);
}

void CXRHelperBtn::hideGameOver() {
  if (auto cover = shownCover().lock()) cover->removeFromSuperview();
  shownCover().reset();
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
  if (!loginData_ || !loginData_->isMustRZ) return;
  if (ns::integerValue(NSStringURLEncode::textOfValue(loginData_->rzStatus)) != 2) return;
  const double now = core::Clock::current().wallTime();
  // Not a number reads 0: the time counts as used up.
  const double remaining = ns::doubleValue(NSStringURLEncode::textOfValue(loginData_->lmitTime)) / 1000 - now;
  if (remaining > 0) {
    loadTimerWithTotal(remaining);
  } else {
    showGameOver();
  }
}

struct CXRHelperBtn::Countdown {
  Countdown(double ticks) : ticksLeft(ticks), ticksAtStart(ticks) {}
  std::atomic<double> ticksLeft;
  const double ticksAtStart;
  int reportsSent = 1;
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
  return countdown_->ticksLeft.load();
}

void CXRHelperBtn::loadTimerWithTotal(double total) {
  auto countdown = std::make_shared<Countdown>(total / kTickSeconds);
  if (countdown_) countdown_->ended = true;
  countdown_ = countdown;
  if (timer_) timer_->cancel();
  auto source = dispatch::TimerSource::create(dispatch::global(dispatch::Priority::Default));
  timer_ = source;
  source->setTimer(0, kTickSeconds, 0);
  std::weak_ptr<CXRHelperBtn> weakBall = sharedFromThis<CXRHelperBtn>();
  std::weak_ptr<dispatch::TimerSource> weakSource = source;
  source->setEventHandler([countdown, weakBall, weakSource] {
    auto report = [weakBall] {
      if (weakBall.lock()) NSObjectZQLoginAPI().doUploadUserOlineTime();
    };
    auto running = weakSource.lock();
    // Ticks the clock skipped over (a stopped or suspended process) come merged into one call:
    // each still counts, so the time used up is covered at once, once.
    const unsigned long ticks = running ? std::max(1ul, running->getData()) : 1ul;
    for (unsigned long n = 0; n < ticks; ++n) {
      if (countdown->ticksLeft <= 0) {
        if (running) running->cancel();
        dispatch::async(dispatch::main(), [report, countdown] {
          if (countdown->ended) return;
          report();
          showGameOver();
        });
        return;
      }
      if (countdown->ticksLeft == countdown->ticksAtStart - kTicksPerReport * countdown->reportsSent) {
        dispatch::async(dispatch::main(), [report, countdown] {
          if (!countdown->ended) report();
        });
        countdown->reportsSent += 1;
      }
      countdown->ticksLeft.store(countdown->ticksLeft.load() - 1);
    }
  });
  source->resume();
}
