// An answer that is never done in time: it announces a long body and sends it a byte at a time,
// a few milliseconds apart, for as long as the client reads. The client's time-out between bytes
// never fires, so only a deadline for the whole answer ends its request; a test moves the manual
// clock on in steps while the bytes keep coming and checks where the request ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "support/platform/LoopbackServer.h"

namespace testing {

// How a test moves time and waits for its client, as its fixture does.
struct DripDriver {
  // Moves the manual clock on (and pumps, where the client answers on the run loop).
  std::function<void(double seconds)> advance;
  // Waits up to `realSeconds` for the condition (pumping, where the client answers on the run loop).
  std::function<bool(const std::function<bool()>& condition, double realSeconds)> waitFor;
};

// A driver for a client that blocks its own thread (a synchronous request): it moves `clock` and
// waits by looking at the condition, from a thread of the test's own.
DripDriver threadDripDriver(core::ManualClock& clock);

class DrippingAnswer {
 public:
  explicit DrippingAnswer(std::string contentType = "application/json") : contentType_(std::move(contentType)) {}

  // The route handler; every request it answers drips, and their bytes are counted together.
  LoopbackServer::Handler handler() const;
  int sent() const { return sent_->load(); }

  struct Ends {
    bool openBefore = false;  // still open 1 s before the deadline
    bool endedAfter = false;  // ended once 1 s past it
  };
  // Moves the clock from the request's start (the clock must not have moved since the request was
  // asked for) to 1 s before `deadline`, checks the request is still open, then to 1 s past it and
  // waits for it to end. Each step is at most `step` seconds (keep it below the client's time-out
  // between bytes) and comes after a few more bytes have gone out and the loading thread has noted
  // them, so that time-out restarts before the clock moves.
  Ends endsAt(double deadline, double step, const DripDriver& driver, const std::function<bool()>& ended) const;

 private:
  // Moves the clock on by `seconds`, or less when the request ends or the bytes stop first;
  // returns how far it moved.
  double move(double seconds, double step, const DripDriver& driver, const std::function<bool()>& ended) const;

  std::string contentType_;
  std::shared_ptr<std::atomic<int>> sent_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace testing
