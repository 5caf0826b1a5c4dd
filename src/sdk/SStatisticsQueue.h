// The platform plugin's statistics events on their way to the game-service server, a few at a
// time. A page may report its role thousands of times in one go; the server still gets a handful
// of requests, and the login and pay requests to the same server keep their connections. While
// requests are out, a new event replaces a waiting one of its kind (the newer role is the one
// worth reporting); events of other kinds wait in order, up to a limit. A request's slot is held
// for at least a second, so however fast the server answers, a page that changes its role in a
// loop makes no more than kMaxInFlight requests a second. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Value.h"

class SStatisticsQueue : public std::enable_shared_from_this<SStatisticsQueue> {
 public:
  // Requests out at once.
  static constexpr std::size_t kMaxInFlight = 2;
  // A slot is free again no earlier than this long (platform clock) after it was taken.
  static constexpr double kSlotSeconds = 1.0;
  // Events waiting for a request; beyond it a new kind of event is dropped, with one log line.
  static constexpr std::size_t kMaxWaiting = 16;

  // Starts the request of one event; `done` is to be called (once, on the main thread) when it
  // has ended, whatever its outcome. If it is never called, the end of its last copy counts.
  using Done = std::function<void()>;
  using Post = std::function<void(const std::string& label, const ns::Dictionary& params, Done done)>;

  // The only way to make one: a request's end reaches the queue through a weak reference, which a
  // queue not owned by a shared pointer would never answer, so it would stall after kMaxInFlight.
  static std::shared_ptr<SStatisticsQueue> create(Post post);

  void submit(const std::string& label, ns::Dictionary params);

 private:
  explicit SStatisticsQueue(Post post) : post_(std::move(post)) {}

  struct Event {
    std::string label;
    ns::Dictionary params;
  };
  void start(Event event);
  // The request that took its slot at `takenAt` has ended; the slot is freed when its second is up.
  void ended(double takenAt);
  void freed();

  Post post_;
  std::size_t inFlight_ = 0;
  std::deque<Event> waiting_;
  bool backlogLogged_ = false;  // one line per backlog, until it has drained
};

using SStatisticsQueueRef = std::shared_ptr<SStatisticsQueue>;
