// The pay center's entry: the one door every event goes through, the actions of the entry's table,
// the one question to the server at a time, and the bound on leaving.
#include <string>
#include "platform/dispatch/MainThreadCheck.h"
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"

using Phase = ZQPayEntry::Phase;
using Event = ZQPayEntry::Event;
using Action = ZQPayEntry::Action;

void ZQNewPayVC::coverEntry() {
  GAMEHOST_ASSERT_MAIN("pay centre");
  if (auto open = openPayVC()) open->handle(Event::Covered);
}

void ZQNewPayVC::handle(Event event, const EventDetail& detail) {
  GAMEHOST_ASSERT_MAIN("pay centre");
  // An ended login may not start or go on asking anything: its entry ends first, in its own name.
  if ((event == Event::PayTap || event == Event::PollTick) && !entry_.login.lasts()) {
    ns::log("The login session of the pay entry has ended; the entry ends");
    event = Event::AccountEnded;
  }
  const Phase before = entry_.phase;
  const ZQPayEntry::Cell cell = ZQPayEntry::actionFor(before, event);
  // Nothing of an entry its login or the cover ended shows: what it still waits for, it waits
  // for off screen.
  const bool ends = event == Event::AccountEnded || event == Event::Covered;
  if (cell.action == Action::Ignore) {
    if (ends && before != Phase::Closed) leaveScreen();
    if (event == Event::PayTap || event == Event::ReturnToGame)
      ns::Log("Pay center: %@ in %@ changes nothing", std::string(ZQPayEntry::nameOf(event)), std::string(ZQPayEntry::nameOf(before)));
    return;
  }
  if (event != Event::PollTick && event != Event::PollUnsettled)
    ns::Log("Pay center: %@ in %@: %@, then %@", std::string(ZQPayEntry::nameOf(event)),
            std::string(ZQPayEntry::nameOf(before)), std::string(ZQPayEntry::nameOf(cell.action)),
            std::string(ZQPayEntry::nameOf(cell.next)));
  // The phase is the table's before the action runs: whatever the action sets off (an outcome the
  // game answers with its next order, an answer that comes at once) meets the entry where it is.
  entry_.phase = cell.next;
  run(cell.action, detail);
  // No pay may start but from the choosing screen.
  setPayButtonEnabled(entry_.phase == Phase::Choosing);
  if (auto button = couponsBtn.lock()) button->setEnabled(entry_.phase == Phase::Choosing);
  if (ends && entry_.phase != Phase::Closed) leaveScreen();
}

void ZQNewPayVC::run(Action action, const EventDetail& detail) {
  switch (action) {
    case Action::Ignore:
      return;
    case Action::StartOrder:
      startOrder();
      return;
    case Action::RefuseBusy:
      CXRMessage::showMessage(std::string(kProcessing), view());
      return;
    case Action::EndWithRefusal:
      entry_.lastRefusal = std::make_pair(detail.message.value_or(kPayFailed), detail.code);
      [[fallthrough]];
    case Action::LeaveUnpaid:
      close(entry_.lastRefusal ? outcomeReport(false, entry_.lastRefusal->first, entry_.lastRefusal->second)
                               : outcomeReport(false, kCancelled, kUnconfirmedCode));
      return;
    case Action::ReportPaid: {
      const bool openBox = entry_.openBox || detail.openBox;
      // Reported once the pay center has gone: the game may start its next order from the report.
      close(outcomeReport(true, detail.message.value_or(kPaid), 0));
      if (openBox) openBoxApp();
      return;
    }
    case Action::ShowPaidCard:
      entry_.walletTry = nullptr;
      pause();
      cancelQuestion();
      showCard(nullptr, kPaid);
      return;
    case Action::KeepRefusal:
      entry_.lastRefusal = std::make_pair(detail.message.value_or(kPayFailed), detail.code);
      CXRMessage::showMessage(detail.toast, view());
      return;
    case Action::AwaitServer:
      ns::log("The pay may be out without its result; the server is asked about the order");
      [[fallthrough]];
    case Action::RestartPoll:
      popPage();
      showWaitingCard();
      loadTimer();
      return;
    case Action::OpenPage:
      pushPage(detail.address, detail.title, detail.official);
      return;
    case Action::HandToWallet:
      handToWallet(detail.wallet);
      return;
    case Action::ShowWalletCard:
      showCard(detail.error, detail.message.value_or(kPayFailed));
      return;
    case Action::LeaveAsking:
      entry_.leaveStatus = detail.message.value_or(kPayFailed);
      entry_.openBox = detail.openBox;
      entry_.walletTry = nullptr;
      pause();
      cancelQuestion();
      if (coverView_) coverView_->removeFromSuperview();
      startLeaveDeadline();
      askServer(true);
      return;
    case Action::LeaveAfterOrder:
      entry_.leaveStatus = kPayFailed;
      if (coverView_) coverView_->removeFromSuperview();
      startLeaveDeadline();
      return;
    case Action::AskNow:
      askServer(true);
      return;
    case Action::SettleUnpaid: {
      const bool openBox = entry_.openBox;
      close(outcomeReport(false, entry_.leaveStatus, kUnconfirmedCode));
      if (openBox) openBoxApp();
      return;
    }
    case Action::SettleUnknown: {
      const bool openBox = entry_.openBox;
      close(outcomeReport(false, kUnsettled, kUnsettledCode));
      if (openBox) openBoxApp();
      return;
    }
    case Action::Poll:
      askServer(false);
      return;
  }
}

void ZQNewPayVC::askServer(bool last) {
  // One question about the entry at a time: a tick while one is out is skipped.
  if (entry_.question) return;
  const unsigned long serial = ++questions_;
  entry_.question = serial;
  entry_.questionIsLast = last;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  entry_.questionTask =
      askPaid(entry_.userName, entry_.orderNumber, [weakSelf, serial, last](std::optional<bool> paid) {
        auto self = weakSelf.lock();
        // A question cancelled or replaced says nothing any more.
        if (!self || self->entry_.question != serial) return;
        self->entry_.question = 0;
        self->entry_.questionTask = nullptr;
        if (last) {
          self->handle(!paid ? Event::QuestionUnanswered : *paid ? Event::QuestionPaid : Event::QuestionUnpaid);
        } else {
          self->handle(paid.value_or(false) ? Event::PollPaid : Event::PollUnsettled);
        }
      });
}

void ZQNewPayVC::cancelQuestion() {
  entry_.question = 0;
  if (auto task = std::exchange(entry_.questionTask, nullptr)) task->cancel();
}

void ZQNewPayVC::startLeaveDeadline() {
  if (leaveDeadline_) leaveDeadline_->cancel();
  leaveDeadline_ = dispatch::TimerSource::create(dispatch::main());
  leaveDeadline_->setTimer(kLeaveDeadline, 0, 0);
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  leaveDeadline_->setEventHandler([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (self->leaveDeadline_) self->leaveDeadline_->cancel();
    self->leaveDeadline_ = nullptr;
    self->handle(Event::LeaveDeadline);
  });
  leaveDeadline_->resume();
}
