// NSTimer(ZQAddition): pausing and resuming a run-loop timer by moving its next fire date, and a
// block timer whose block travels as the timer's user info (the timer's target is the timer class
// itself), so a repeating timer never keeps the object that made it alive.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/RunLoop.h"

class NSTimerZQAddition {
 public:
  using Block = std::function<void(const std::shared_ptr<ns::Timer>& timer)>;

  // A valid timer's next fire date becomes the distant future; an invalid one is left alone.
  static void pause(ns::Timer& timer);
  // A valid timer's next fire date becomes now.
  static void resume(ns::Timer& timer);
  // A valid timer's next fire date becomes now + seconds.
  static void resumeWithTimeInterval(ns::Timer& timer, double seconds);

  // A timer on the current run loop in the default mode whose action is timeFired and whose
  // user info is a copy of the block.
  static std::shared_ptr<ns::Timer> wy_scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);
  // The timer's action: calls the block of its user info with the timer, when there is one.
  static void timeFired(const std::shared_ptr<ns::Timer>& timer);

  // The fire date that stands for the distant future on the platform clock.
  static double distantFuture();
};
