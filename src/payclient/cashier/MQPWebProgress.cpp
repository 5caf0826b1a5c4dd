/*
 * Drives a bar subview whose width is the view's width times progress_. startProgress sets a
 * near-zero value and starts a repeating 0.02 s main-run-loop timer that calls handleTimer.
 * stopProgress fills, fades and resets the bar, then stops the timer.
 */
#include "payclient/cashier/MQPWebProgress.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Color.h"

std::shared_ptr<MQPWebProgress> MQPWebProgress::make(const cg::Rect& frame) {
  auto view = std::make_shared<MQPWebProgress>(frame);
  view->setUserInteractionEnabled(false);
  view->bar_ = std::make_shared<ui::View>(view->bounds());
  view->bar_->setBackgroundColor(ui::Color::colorWithRed(0, 2.0 / 3.0, 1, 1));
  view->addSubview(view->bar_);
  return view;
}

MQPWebProgress::~MQPWebProgress() { clearTimer(); }

void MQPWebProgress::setProgress(float progress, bool animated) {
  progress_ = progress;
  auto bar = bar_;
  double width = bounds().size.width * progress;
  double height = bounds().size.height;
  // A progress of 0 jumps to its width at once instead of animating the bar shrinking.
  ui::View::animateWithDuration(animated && progress > 0 ? 0.27 : 0, [bar, width, height] {
    bar->setFrame(cg::Rect(0, 0, width, height));
  });
  if (progress >= 1) {
    // At full, the bar fades after a 0.1 s delay and its width returns to 0, so the next load
    // starts from empty.
    ui::View::animateWithDuration(
        animated ? 0.27 : 0, 0.1, 0, [bar] { bar->setAlpha(0); },
        [bar, height](bool) { bar->setFrame(cg::Rect(0, 0, 0, height)); });
  } else {
    ui::View::animateWithDuration(animated ? 0.27 : 0, [bar] { bar->setAlpha(1); });
  }
}

void MQPWebProgress::startProgress() {
  setProgress(0.001f);
  clearTimer();
  std::weak_ptr<MQPWebProgress> weak = sharedFromThis<MQPWebProgress>();
  timer_ = ns::Timer::timer(0.02, true, [weak](const std::shared_ptr<ns::Timer>&) {
    if (auto self = weak.lock()) self->handleTimer();
  });
  ns::RunLoop::main()->addTimer(timer_, ns::NSDefaultRunLoopMode);
}

// At 50 ticks a second, steps of 0.006 reach 0.7 in about 2.3 s, and steps of 0.0013 reach 0.9 in
// about 3.1 s more. Past 0.9, ticks change nothing until stopProgress.
void MQPWebProgress::handleTimer() {
  float p = progress_;
  if (p <= 0.7f) p += 0.006f;
  else if (p <= 0.9f) p += 0.0013f;
  else return;
  setProgress(p, true);
}

void MQPWebProgress::stopProgress() {
  setProgress(1.0f, true);
  clearTimer();
}

void MQPWebProgress::clearTimer() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}
