#include "usercenter/account/net/ZQRoleReportQueue.h"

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

ZQRoleReportQueueRef& sharedQueue() {
  static ZQRoleReportQueueRef queue;
  return queue;
}

}  // namespace

std::shared_ptr<ZQRoleReportQueue> ZQRoleReportQueue::create(Send send) {
  return std::shared_ptr<ZQRoleReportQueue>(new ZQRoleReportQueue(std::move(send)));
}

std::shared_ptr<ZQRoleReportQueue> ZQRoleReportQueue::shared() {
  auto& queue = sharedQueue();
  if (!queue) {
    queue = create([](const ns::Dictionary&, std::function<void(bool)> done) {
      // The request reads the "roleInfo" user default, which holds this role now.
      NSObjectZQLoginAPI().SetRoleInfoWithInfosuccess([done] { done(true); },
                                                      [done](const ns::Value&) { done(false); });
    });
  }
  return queue;
}

void ZQRoleReportQueue::distroyInstance() { sharedQueue().reset(); }

void ZQRoleReportQueue::report(const ns::Dictionary& role, Answer answer, ZQLoginContextWeak login) {
  GAMEHOST_ASSERT_MAIN("ZQRoleReportQueue");
  if (inFlight_) {
    // The newest role decides what goes next: the one out already, or this one.
    std::optional<Report> replaced = std::move(waiting_);
    waiting_.reset();
    if (inFlight_->isEqual(role)) {
      inFlightAnswers_.push_back(std::move(answer));
    } else {
      waiting_ = Report{role, std::move(answer), std::move(login)};
    }
    if (replaced && replaced->answer) replaced->answer(kReplaced);
    return;
  }
  if (reported_ && reported_->isEqual(role)) {
    if (answer) answer(1);
    return;
  }
  start(Report{role, std::move(answer), std::move(login)});
}

void ZQRoleReportQueue::forget() {
  GAMEHOST_ASSERT_MAIN("ZQRoleReportQueue");
  reported_.reset();
}

void ZQRoleReportQueue::start(Report report) {
  if (report.login.expired()) {
    // Its account has left: a report naming it would land under whoever is logged in now.
    if (report.answer) report.answer(0);
    return;
  }
  inFlight_ = report.role;
  inFlightAnswers_.clear();
  inFlightAnswers_.push_back(std::move(report.answer));
  std::weak_ptr<ZQRoleReportQueue> weak = weak_from_this();
  auto end = std::make_shared<ReportEnd>([weak](bool reported) {
    if (auto self = weak.lock()) self->ended(reported);
  });
  send_(report.role, [end](bool reported) { end->fire(reported); });
}

void ZQRoleReportQueue::ended(bool reported) {
  if (reported) {
    reported_ = inFlight_;
  } else {
    reported_.reset();
  }
  inFlight_.reset();
  std::vector<Answer> answers = std::move(inFlightAnswers_);
  inFlightAnswers_.clear();
  std::optional<Report> next = std::move(waiting_);
  waiting_.reset();
  // (the queue moves on before anyone hears: an answer may bring the next role)
  Answer known;
  if (next) {
    // A role the server took meanwhile needs no second report.
    if (reported_ && reported_->isEqual(next->role)) {
      known = std::move(next->answer);
    } else {
      start(std::move(*next));
    }
  }
  for (auto& answer : answers)
    if (answer) answer(reported ? 1 : 0);
  if (known) known(1);
}
