/*
 * Runs the count-down button. startWithSecond schedules a repeating one-second timer that reaches
 * timerStart through a weak hold. timerStart steps the seconds down and retitles the button, and
 * stop ends the timer and restores the total. Taps reach the stored handler through the touched
 * action.
 */
#include "usercenter/account/ui/JKCountDownButton.h"

#include "platform/core/Format.h"
#include "platform/ui/Action.h"

JKCountDownButton::~JKCountDownButton() {
  if (timer_) timer_->invalidate();
}

void JKCountDownButton::addToucheHandler(TouchedHandler handler) {
  touchedHandler_ = std::move(handler);
  // A control keeps one connection per target and action, so a tap calls the handler once.
  addTarget(shared_from_this(), "touched:", ui::ControlEventTouchUpInside);
}

void JKCountDownButton::touched(const std::shared_ptr<ui::Button>&) {
  if (touchedHandler_) touchedHandler_(self(), tag());
}

void JKCountDownButton::startWithSecond(int32_t totalSecond) {
  // A count already running is ended first, so only one timer ever ticks.
  if (timer_) timer_->invalidate();
  totalSecond_ = totalSecond;
  second_ = totalSecond;
  std::weak_ptr<JKCountDownButton> weakSelf = self();
  // The timer holds the button only weakly, so once the button is released its timer invalidates
  // itself on the next tick.
  timer_ = ns::Timer::scheduledTimer(1.0, true, [weakSelf](const std::shared_ptr<ns::Timer>& timer) {
    if (auto button = weakSelf.lock()) button->timerStart(timer);
    else timer->invalidate();
  });
  ns::RunLoop::current()->addTimer(timer_, ns::NSDefaultRunLoopMode);
}

void JKCountDownButton::timerStart(const std::shared_ptr<ns::Timer>&) {
  // Example: a count started at 3 shows 2, then 1, and the tick that finds 1 stops. The count-down
  // title never shows 0.
  if (second_ == 1) {
    stop();
    return;
  }
  --second_;
  std::string title = changeHandler_ ? changeHandler_(self(), second_) : ns::format("%d秒", second_);
  setTitle(title, ui::ControlStateNormal);
}

void JKCountDownButton::stop() {
  // A timer that was never started or is already invalid leaves the seconds and the title as they
  // are.
  if (!timer_ || !timer_->isValid()) return;
  timer_->invalidate();
  second_ = totalSecond_;
  std::string title = finishHandler_ ? finishHandler_(self(), totalSecond_) : std::string("重新获取");
  setTitle(title, ui::ControlStateNormal);
}

OBJC_REGISTER_NAMED(JKCountDownButton, "JKCountDownButton", "UIButton") {}

UI_METHODS(JKCountDownButton) {
  methods.add("touched:", &JKCountDownButton::touched);
  methods.add("timerStart:", &JKCountDownButton::timerStart);
}
