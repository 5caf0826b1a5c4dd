#include "usercenter/account/net/ZQRoleReportQueue.h"

#include "platform/core/Clock.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"

namespace {

// Calls `ended` once: at the first call, or with false when the last copy of the request's
// callbacks goes without one.
class ReportEnd {
 public:
  explicit ReportEnd(std::function<void(bool)> ended) : ended_(std::move(ended)) {}
  ~ReportEnd() {
    if (!ended_) return;
    if (ns::RunLoop::isMainThread()) {
      ended_(false);
    } else {
      dispatch::async(dispatch::main(), [ended = std::move(ended_)] { ended(false); });
    }
  }
  void fire(bool reported) {
    auto ended = std::move(ended_);
    ended_ = nullptr;
    if (ended) ended(reported);
  }

 private:
  std::function<void(bool)> ended_;
};

}  // namespace

std::shared_ptr<ZQRoleReportQueue> ZQRoleReportQueue::create(Send send) {
  return std::shared_ptr<ZQRoleReportQueue>(new ZQRoleReportQueue(std::move(send)));
}

std::shared_ptr<ZQRoleReportQueue> ZQRoleReportQueue::of(const ZQLoginTie& login) {
  return login.owned<ZQRoleReportQueue>([login] {
    return create([login](const ns::Dictionary&, std::function<void(bool)> done) {
      // The request reads the "roleInfo" user default, which holds this role now, and names
      // this queue's login.
      NSObjectZQLoginAPI().SetRoleInfoWithInfosuccess([done] { done(true); },
                                                      [done](const ns::Value&) { done(false); }, login);
    });
  });
}

void ZQRoleReportQueue::report(const ns::Dictionary& role, Answer answer) {
  GAMEHOST_ASSERT_MAIN("ZQRoleReportQueue");
  if (loginEnded_) {
    // A report naming the account that left would land under whoever is logged in now.
    if (answer) answer(0);
    return;
  }
  if (slotHeld_) {
    // The newest role decides what goes next: the one out already, the one the server has, or this one.
    std::optional<Report> replaced = std::move(waiting_);
    waiting_.reset();
    if (inFlight_ && inFlight_->isEqual(role)) {
      inFlightAnswers_->push_back(std::move(answer));
    } else if (!inFlight_ && reported_ && reported_->isEqual(role)) {
      if (answer) answer(1);
    } else {
      waiting_ = Report{role, std::move(answer)};
    }
    if (replaced && replaced->answer) replaced->answer(kReplaced);
    return;
  }
  if (reported_ && reported_->isEqual(role)) {
    if (answer) answer(1);
    return;
  }
  start(Report{role, std::move(answer)});
}

void ZQRoleReportQueue::loginEnded() {
  GAMEHOST_ASSERT_MAIN("ZQRoleReportQueue");
  loginEnded_ = true;
  reported_.reset();
  std::optional<Report> unsent = std::move(waiting_);
  waiting_.reset();
  if (unsent && unsent->answer) unsent->answer(0);
}

void ZQRoleReportQueue::start(Report report) {
  inFlight_ = report.role;
  slotHeld_ = true;
  auto answers = std::make_shared<Answers>();
  answers->push_back(std::move(report.answer));
  inFlightAnswers_ = answers;
  std::weak_ptr<ZQRoleReportQueue> weak = weak_from_this();
  const double takenAt = core::Clock::current().now();
  auto end = std::make_shared<ReportEnd>([weak, answers, takenAt](bool reported) {
    // (the queue moves on before anyone hears: an answer may bring the next role)
    Answer known;
    if (auto self = weak.lock()) known = self->ended(reported, takenAt);
    for (auto& answer : *answers)
      if (answer) answer(reported ? 1 : 0);
    if (known) known(1);
  });
  send_(report.role, [end](bool reported) { end->fire(reported); });
}

ZQRoleReportQueue::Answer ZQRoleReportQueue::ended(bool reported, double takenAt) {
  if (reported) {
    reported_ = inFlight_;
  } else {
    reported_.reset();
  }
  inFlight_.reset();
  inFlightAnswers_.reset();
  const double left = takenAt + kSlotSeconds - core::Clock::current().now();
  if (left <= core::Clock::kTolerance) return freed();
  std::weak_ptr<ZQRoleReportQueue> weak = weak_from_this();
  dispatch::after(left, dispatch::main(), [weak] {
    if (auto self = weak.lock())
      if (Answer known = self->freed()) known(1);
  });
  return nullptr;
}

ZQRoleReportQueue::Answer ZQRoleReportQueue::freed() {
  slotHeld_ = false;
  std::optional<Report> next = std::move(waiting_);
  waiting_.reset();
  if (!next || loginEnded_) return nullptr;
  // A role the server took meanwhile needs no second report.
  if (reported_ && reported_->isEqual(next->role)) return std::move(next->answer);
  start(std::move(*next));
  return nullptr;
}
