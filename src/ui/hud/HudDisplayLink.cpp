/*
 * Drives the link with a repeating timer at kFrameInterval. The timer's block holds the link
 * strongly, and invalidate breaks that hold.
 */
#include "ui/hud/HudDisplayLink.h"

std::shared_ptr<HudDisplayLink> HudDisplayLink::displayLinkWithTarget(std::function<void()> action) {
  return std::make_shared<HudDisplayLink>(std::move(action));
}

HudDisplayLink::~HudDisplayLink() {
  if (timer_) timer_->invalidate();
}

void HudDisplayLink::addToRunLoop(const std::shared_ptr<ns::RunLoop>& runLoop, const ns::RunLoopMode& mode) {
  // A link gets at most one timer. Adding it again, adding it after invalidate, or adding it with
  // a null run loop does nothing.
  if (!valid_ || timer_ || !runLoop) return;
  auto self = sharedFromThis<HudDisplayLink>();
  // The timer's block holds the link: the run loop keeps both until invalidate.
  timer_ = ns::Timer::timer(kFrameInterval, true, [self](const std::shared_ptr<ns::Timer>&) {
    // Ticks that arrive after invalidate neither count nor call the action.
    if (!self->valid_) return;
    ++self->frames_;
    if (self->action_) self->action_();
  });
  runLoop->addTimer(timer_, mode);
}

void HudDisplayLink::invalidate() {
  valid_ = false;
  action_ = nullptr;
  // Moving the timer out clears timer_ before the timer is invalidated.
  if (auto t = std::move(timer_)) t->invalidate();
}
