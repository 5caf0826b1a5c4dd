// The user centre's role reports ("User/setRole") on their way to the server. A game may set its
// role many times a second; the server still hears each new role, and the user centre's own
// requests to the same host keep their connections: one report is out at most, a newer role
// replaces the one waiting, and a role the server already has sends nothing. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Value.h"
#include "usercenter/account/session/ZQLoginSession.h"

class ZQRoleReportQueue : public std::enable_shared_from_this<ZQRoleReportQueue> {
 public:
  // 1 reported (or already known to the server), 0 the request failed (or the account left before
  // it went out), kReplaced a newer role took its place before it went out.
  using Answer = std::function<void(int result)>;
  static constexpr int kReplaced = 3;
  // Sends one role; `done` is to be called once, on the main thread, with whether the server took
  // it. If it is never called, the end of its last copy counts as a failure.
  using Send = std::function<void(const ns::Dictionary& role, std::function<void(bool reported)> done)>;

  // The process's queue, sending through the account API with the "roleInfo" user default.
  static std::shared_ptr<ZQRoleReportQueue> shared();
  // Drops the process's queue (a report out still ends, unheard).
  static void distroyInstance();
  static std::shared_ptr<ZQRoleReportQueue> create(Send send);

  // `role` is the report as the server would see it (the account included), asked for under the
  // login `login`. Its answer comes exactly once: with the report's result, with the result of
  // the same report under way when it repeats it, kReplaced when a newer role replaced it before
  // it went out, or 0 when its login has ended before its turn (it is not sent).
  void report(const ns::Dictionary& role, Answer answer, ZQLoginContextWeak login);
  // The account left: the next role is reported whatever was reported before.
  void forget();

  std::size_t inFlight() const { return inFlight_ ? 1 : 0; }
  bool waiting() const { return waiting_.has_value(); }

 private:
  explicit ZQRoleReportQueue(Send send) : send_(std::move(send)) {}

  struct Report {
    ns::Dictionary role;
    Answer answer;
    ZQLoginContextWeak login;
  };
  void start(Report report);
  void ended(bool reported);

  Send send_;
  std::optional<ns::Dictionary> inFlight_;  // the role out now
  std::vector<Answer> inFlightAnswers_;     // everyone who asked for it
  std::optional<Report> waiting_;
  std::optional<ns::Dictionary> reported_;  // the role the server last took
};

using ZQRoleReportQueueRef = std::shared_ptr<ZQRoleReportQueue>;
