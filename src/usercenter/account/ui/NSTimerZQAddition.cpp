/*
 * Controls timers by moving their fire date, and builds block timers whose block lives on the
 * timer as an associated object. wy_scheduledTimerWithTimeInterval makes the timer, attaches a
 * TimerBlockInfo holding the block, and then schedules it. Each fire goes to timeFired, which
 * looks the block up again and calls it.
 */
#include "usercenter/account/ui/NSTimerZQAddition.h"

#include <limits>

#include "platform/core/Clock.h"
#include "platform/runtime/AssociatedObjects.h"

namespace {

// The user info of a block timer: the block, held by the timer's association table.
class TimerBlockInfo : public objc::Object {
 public:
  explicit TimerBlockInfo(NSTimerZQAddition::Block block) : block(std::move(block)) {}
  NSTimerZQAddition::Block block;
  std::string className() const override { return "NSMallocBlock"; }
};

// Only the address of this constant serves as the association key; its value is never read.
const char kUserInfoKey = 0;

}  // namespace

// The largest double is used as the fire date, which the clock does not reach.
double NSTimerZQAddition::distantFuture() { return std::numeric_limits<double>::max(); }

void NSTimerZQAddition::pause(ns::Timer& timer) {
  // Pausing only moves the fire date and does not invalidate the timer, so resume can restart it
  // later.
  if (!timer.isValid()) return;
  timer.setFireDate(distantFuture());
}

void NSTimerZQAddition::resume(ns::Timer& timer) {
  if (!timer.isValid()) return;
  // The fire date becomes the current clock time, so the timer is due at once.
  timer.setFireDate(core::Clock::current().now());
}

void NSTimerZQAddition::resumeWithTimeInterval(ns::Timer& timer, double seconds) {
  if (!timer.isValid()) return;
  timer.setFireDate(core::Clock::current().now() + seconds);
}

std::shared_ptr<ns::Timer> NSTimerZQAddition::wy_scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                               Block block) {
  // Made unscheduled so the user info is in place before the first chance to fire.
  auto timer = ns::Timer::timer(interval, repeats, [](const std::shared_ptr<ns::Timer>& t) { timeFired(t); });
  // A null block attaches nothing, and timeFired then finds no info and does nothing.
  if (block)
    objc::setAssociatedObject(*timer, &kUserInfoKey, ns::Value(std::make_shared<TimerBlockInfo>(std::move(block))),
                              objc::AssociationPolicy::CopyNonatomic);
  ns::RunLoop::current()->addTimer(timer, ns::NSDefaultRunLoopMode);
  return timer;
}

void NSTimerZQAddition::timeFired(const std::shared_ptr<ns::Timer>& timer) {
  if (!timer) return;
  // The block is looked up on each fire, so replacing the associated value changes what later
  // fires run.
  auto info = std::dynamic_pointer_cast<TimerBlockInfo>(objc::getAssociatedObject(*timer, &kUserInfoKey).object());
  if (info && info->block) info->block(timer);
}
