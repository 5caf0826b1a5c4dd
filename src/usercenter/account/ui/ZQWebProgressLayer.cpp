/*
 * Animates a loading line by stepping a shape layer's strokeEnd from a repeating 0.03 s timer. The
 * timer exists from creation but stays parked until startLoad. finishedLoad destroys the timer,
 * fills the line, and removes the layer a quarter of a second later.
 */
#include "usercenter/account/ui/ZQWebProgressLayer.h"

#include <limits>

#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

std::shared_ptr<ZQWebProgressLayer> ZQWebProgressLayer::layer() {
  // The layer is made with make_shared before initialize runs, because initialize calls
  // shared_from_this for the timer's weak handle.
  auto layer = std::make_shared<ZQWebProgressLayer>();
  layer->initialize();
  return layer;
}

std::shared_ptr<ZQWebProgressLayer> ZQWebProgressLayer::layerWithFrame(const cg::Rect& frame) {
  auto made = layer();
  made->setFrame(frame);
  return made;
}

ZQWebProgressLayer::~ZQWebProgressLayer() { closeTimer(); }

void ZQWebProgressLayer::initialize() {
  UI_ASSERT_MAIN();
  setAnchorPoint({0, 0.5});
  lineWidth = 2;
  strokeColor = cg::Color::rgb(1.0, 127.0 / 255.0, 0, 1);
  // The timer holds the layer weakly, so a dropped layer is released and stops its timer.
  std::weak_ptr<ZQWebProgressLayer> weakSelf = std::static_pointer_cast<ZQWebProgressLayer>(shared_from_this());
  timer_ = ns::Timer::scheduledTimer(kStep, true, [weakSelf](const std::shared_ptr<ns::Timer>& timer) {
    if (auto self = weakSelf.lock()) self->pathChanged(timer);
  });
  pauseTimer();
  cg::Path line;
  line.moveTo({0, 2});
  // The line spans the main screen's width at y 2, whatever the layer's own frame is.
  line.lineTo({ui::Screen::mainScreen()->bounds().size.width, 2});
  path = line;
  strokeEnd = 0;
  plusWidth_ = 0.01;
}

void ZQWebProgressLayer::startLoad() {
  UI_ASSERT_MAIN();
  resumeTimer(kStep);
}

void ZQWebProgressLayer::finishedLoad() {
  UI_ASSERT_MAIN();
  closeTimer();
  ca::Transaction::begin();
  ca::Transaction::setDisableActions(true);
  strokeEnd = 1.0;
  ca::Transaction::commit();
  auto self = std::static_pointer_cast<ZQWebProgressLayer>(shared_from_this());
  // The block holds the layer strongly, which keeps it alive until it is hidden and removed.
  dispatch::after(0.25, dispatch::main(), [self] {
    self->setHidden(true);
    self->removeFromSuperlayer();
  });
}

void ZQWebProgressLayer::pathChanged(const std::shared_ptr<ns::Timer>&) {
  UI_ASSERT_MAIN();
  // At 0.97 the timer is parked, not closed, so a later startLoad can resume it.
  if (strokeEnd >= 0.97) {
    pauseTimer();
    return;
  }
  ca::Transaction::begin();
  ca::Transaction::setDisableActions(true);
  strokeEnd += plusWidth_;
  // At 0.01 a tick, it takes roughly 81 ticks (about 2.4 s) to pass 0.8. After that, at 0.001 a
  // tick, it takes about 160 more ticks (about 4.8 s) to reach 0.97.
  if (strokeEnd > 0.8) plusWidth_ = 0.001;
  ca::Transaction::commit();
}

void ZQWebProgressLayer::closeTimer() {
  UI_ASSERT_MAIN();
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void ZQWebProgressLayer::pauseTimer() {
  // Parking pushes the next fire date to the largest double, beyond any clock value the timer
  // could reach.
  if (timer_) timer_->setFireDate(std::numeric_limits<double>::max());
}

void ZQWebProgressLayer::resumeTimer(double interval) {
  if (timer_) timer_->setFireDate(core::Clock::current().now() + interval);
}
