// The pay center's result card over a dimmed cover, the poll of the server's confirmation, and
// the card's two ways out.
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/UIViewExtension.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"

// Made once, with the view's frame at that moment. Later calls reuse it even if the view has since
// resized.
std::shared_ptr<ui::View> ZQNewPayVC::coverView() {
  if (!coverView_) {
    coverView_ = std::make_shared<ui::View>(view()->frame());
    coverView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
  }
  return coverView_;
}

// If loading fails, nothing is kept, so the next call tries again. The card's two buttons differ
// only in whether the box app opens afterwards.
std::shared_ptr<ZQPayNoticeView> ZQNewPayVC::noticeView() {
  if (!noticeView_) {
    noticeView_ = UIViewExtension::ViewFromXib<ZQPayNoticeView>();
    if (!noticeView_) {
      ns::log("The result card could not be made from the SDK bundle");
      return nullptr;
    }
    const cg::Rect frame = view()->frame();
    noticeView_->setCenter({frame.size.width / 2, frame.size.height / 2});
    std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
    noticeView_->goToGameBlock = [weakSelf](const ns::ErrorRef& error, const std::string& status) {
      if (auto self = weakSelf.lock()) self->closeCard(error, status, false);
    };
    noticeView_->goToApplyBlock = [weakSelf](const ns::ErrorRef& error, const std::string& status) {
      if (auto self = weakSelf.lock()) self->closeCard(error, status, true);
    };
  }
  return noticeView_;
}

// There is only one card, and it is re-filled on each call. Views are added only where they are
// not yet attached. With no top window, the cover stays detached.
void ZQNewPayVC::showCard(const ns::ErrorRef& error, const std::string& status) {
  auto card = noticeView();
  if (!card) return;
  card->payError = error;
  card->payStatus = status;
  if (auto label = card->statusL()) label->setText(status);
  auto cover = coverView();
  if (card->superview() != cover) cover->addSubview(card);
  if (auto window = CXRWindowManager::topWindow(); window && cover->superview() != window) window->addSubview(cover);
}

bool ZQNewPayVC::isCardShown() const {
  return noticeView_ && coverView_ && noticeView_->superview() == coverView_ && coverView_->superview();
}

// The label shows kWaiting, but the card's error and status still say kPayFailed. Leaving from the
// waiting card therefore reports kPayFailed.
void ZQNewPayVC::showWaitingCard() {
  showCard(ns::Error::make(kPayFailed, 1), kPayFailed);
  if (auto label = noticeView() ? noticeView()->statusL() : nullptr) label->setText(kWaiting);
}

// The card's error is not passed on. Its status becomes the message that ReportPaid reports or
// that LeaveAsking keeps as leaveStatus.
void ZQNewPayVC::closeCard(const ns::ErrorRef&, const std::string& status, bool openBox) {
  EventDetail detail;
  detail.message = status;
  detail.openBox = openBox;
  handle(ZQPayEntry::Event::ReturnToGame, detail);
}

// If the box scheme can't be opened, the channel's box page opens instead. If neither URL parses,
// nothing opens.
void ZQNewPayVC::openBoxApp() {
  auto application = ui::Application::sharedApplication();
  auto box = ns::URL::URLWithString(ns::format("%@%@", UserCenterEndpoints::value(UserCenterEndpoint::BoxScheme),
                                               UserCenterEndpoints::value(UserCenterEndpoint::FanliPageKey)));
  if (box && application->canOpenURL(box)) {
    application->openURL(box);
  } else if (auto page = ns::URL::URLWithString(CXRSubNameVC::boxPageURL(ShareVale::sharedInstance()->chanelid()))) {
    application->openURL(page);
  }
}

// The first tick fires at once. With kPollCount 3, the counter reads 3, 2, 1 and 0 on the first
// four ticks, giving four PollTicks, and the fifth tick sends PollsUsedUp.
void ZQNewPayVC::loadTimer() {
  pause();
  auto counter = std::make_shared<int>(kPollCount);
  timer_ = dispatch::TimerSource::create(dispatch::main());
  timer_->setTimer(0, kPollInterval, 0);
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  std::weak_ptr<dispatch::TimerSource> weakTimer = timer_;
  timer_->setEventHandler([weakSelf, weakTimer, counter] {
    auto self = weakSelf.lock();
    // A tick queued by a timer since replaced does nothing.
    if (!self || self->timer_ != weakTimer.lock()) return;
    if (*counter < 0) {
      // The server never confirmed within the poll's count: that is an event of its own.
      self->pause();
      self->handle(ZQPayEntry::Event::PollsUsedUp);
      return;
    }
    --*counter;
    self->handle(ZQPayEntry::Event::PollTick);
  });
  timer_->resume();
}

// Calling this again, or with no timer running, does nothing.
void ZQNewPayVC::pause() {
  if (!timer_) return;
  timer_->cancel();
  timer_ = nullptr;
}
