// The user centre's role reports ("User/setRole") on their way to the server. A game may set its
// role many times a second; the server still hears each new role, and the user centre's own
// requests to the same host keep their connections: one report is out at most, a newer role
// replaces the one waiting, and a role the server already has sends nothing. The report's slot is
// held for at least a second after it was taken, so a fast server still hears one role a second.
//
// Role reports belong to a login: each login owns its own queue (made at its first report), so a
// new login starts with nothing out, nothing waiting and nothing known, and when a login ends its
// waiting report is answered 0 at once and never sent. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Value.h"
#include "usercenter/account/session/ZQLoginSession.h"

class ZQRoleReportQueue : public ZQLoginOwned, public std::enable_shared_from_this<ZQRoleReportQueue> {
 public:
  // 1 reported (or already known to the server), 0 the request failed (or its login ended before
  // it went out), kReplaced a newer role took its place before it went out.
  using Answer = std::function<void(int result)>;
  static constexpr int kReplaced = 3;
  // The next report goes no earlier than this long (platform clock) after the one before.
  static constexpr double kSlotSeconds = 1.0;
  // Sends one role; `done` is to be called once, on the main thread, with whether the server took
  // it. If it is never called, the end of its last copy counts as a failure.
  using Send = std::function<void(const ns::Dictionary& role, std::function<void(bool reported)> done)>;

  // The queue of `login` (null once it has ended), sending through the account API with the "roleInfo"
  // user default; made on first use, dropped at the login's end.
  static std::shared_ptr<ZQRoleReportQueue> of(const ZQLoginTie& login);
  static std::shared_ptr<ZQRoleReportQueue> create(Send send);

  // `role` is the report as the server would see it (the account included). Its answer comes
  // exactly once: with the report's result, with the result of the same report under way when
  // it repeats it, kReplaced when a newer role replaced it before it went out, or 0 when the
  // queue's login has ended before its turn (it is not sent).
  void report(const ns::Dictionary& role, Answer answer);
  // The login has ended: the waiting report hears 0 now and nothing more is sent. The report out
  // still hears its own result.
  void loginEnded() override;

  std::size_t inFlight() const { return inFlight_ ? 1 : 0; }
  bool waiting() const { return waiting_.has_value(); }

 private:
  explicit ZQRoleReportQueue(Send send) : send_(std::move(send)) {}

  struct Report {
    ns::Dictionary role;
    Answer answer;
  };
  using Answers = std::vector<Answer>;
  void start(Report report);
  // The report out, sent at `takenAt`, has ended; returns the answer of a waiting report the
  // server took meanwhile when the slot is free at once.
  Answer ended(bool reported, double takenAt);
  // The slot is free: the waiting report goes, or is answered when the server has its role.
  Answer freed();

  Send send_;
  bool loginEnded_ = false;
  std::optional<ns::Dictionary> inFlight_;           // the role out now
  bool slotHeld_ = false;                            // a report is out, or its second is not up
  std::shared_ptr<Answers> inFlightAnswers_;         // everyone who asked for it; they go with the request
  std::optional<Report> waiting_;
  std::optional<ns::Dictionary> reported_;  // the role the server last took
};

using ZQRoleReportQueueRef = std::shared_ptr<ZQRoleReportQueue>;
