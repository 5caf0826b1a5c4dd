/*
 * Drives a repeating run-loop timer whose period is one frame. Each tick stamps the current clock
 * time, then calls the stored callback or else the target's selector. The timer's closure holds a
 * strong reference to the link, so the link stays alive while scheduled, until invalidate or
 * removeFromRunLoop drops the timer. Changing the frame rate while scheduled rebuilds the timer on
 * the same loop and mode.
 */
#include "platform/ui/DisplayLink.h"

#include "platform/core/Clock.h"
#include "platform/ui/Action.h"

namespace ca {

std::shared_ptr<DisplayLink> DisplayLink::displayLinkWithTarget(const objc::ObjectRef& target, std::string selector) {
  auto link = std::make_shared<DisplayLink>();
  link->target_ = target;
  link->selector_ = std::move(selector);
  return link;
}

std::shared_ptr<DisplayLink> DisplayLink::displayLinkWithCallback(Callback callback) {
  auto link = std::make_shared<DisplayLink>();
  link->callback_ = std::move(callback);
  return link;
}

DisplayLink::~DisplayLink() {
  if (timer_) timer_->invalidate();
}

void DisplayLink::setPreferredFramesPerSecond(long fps) {
  // Zero or negative rates fall back to 60, so the frame period is always finite.
  fps_ = fps > 0 ? fps : 60;
  if (timer_ && loop_) {
    timer_->invalidate();
    timer_.reset();
    addToRunLoop(loop_, mode_);
  }
}

void DisplayLink::addToRunLoop(const std::shared_ptr<ns::RunLoop>& loop, const ns::RunLoopMode& mode) {
  // A link that is already scheduled is not added again; removing it first clears timer_.
  if (!loop || timer_) return;
  loop_ = loop;
  mode_ = mode;
  // The run loop holds the link (through its timer) until invalidated.
  auto self = std::static_pointer_cast<DisplayLink>(shared_from_this());
  timer_ = ns::Timer::timer(duration(), true, [self](const std::shared_ptr<ns::Timer>&) { self->fire(); });
  loop->addTimer(timer_, mode);
}

void DisplayLink::removeFromRunLoop(const std::shared_ptr<ns::RunLoop>& loop, const ns::RunLoopMode& mode) {
  if (!timer_ || loop != loop_ || mode != mode_) return;
  timer_->invalidate();
  timer_.reset();
  loop_.reset();
}

void DisplayLink::fire() {
  if (paused_) return;
  timestamp_ = core::Clock::current().now();
  if (callback_) callback_(*this);
  else if (target_) {
    std::vector<ns::Value> args;
    // A selector that takes an argument receives the link itself; one that takes none gets an
    // empty argument list.
    if (ui::selectorArgumentCount(selector_) > 0) args.push_back(ns::Value(shared_from_this()));
    ui::performSelector(*target_, selector_, args);
  }
}

void DisplayLink::invalidate() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  target_.reset();
  callback_ = nullptr;
}

}  // namespace ca
