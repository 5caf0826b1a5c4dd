/*
 * Draws a spinner as one dot layer that a replicator ring copies nine times, each copy rotated 40°
 * and started 0.7/9 s after the one before. The shrink animation on the single dot therefore
 * travels round the ring. show starts the animation; showWithTitle also adds a label under the
 * ring and a repeating timer that rewrites the label's trailing dots. dismiss stops the animation
 * and removes the ring, the label and the timer. The view keeps label, timer and layers only
 * through weak handles.
 */
#include "usercenter/account/ui/ZQProgressDP.h"

#include <numbers>

#include "platform/core/Format.h"
#include "platform/ui/Action.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"
#include "platform/ui/MainThread.h"

namespace {

ui::ColorRef grayColor() { return ui::Color::colorWithWhite(0.5, 1); }

}  // namespace

std::shared_ptr<ZQProgressDP> ZQProgressDP::create(const cg::Rect& frame) { return std::make_shared<ZQProgressDP>(frame); }

ZQProgressDP::ZQProgressDP(const cg::Rect& frame) : ui::View(frame) { setup(); }

ZQProgressDP::~ZQProgressDP() {
  if (auto timer = timer_.lock()) timer->invalidate();
}

void ZQProgressDP::awakeFromNib() {
  ui::View::awakeFromNib();
  // A view built from a layout file comes through the default constructor, so the ring is built
  // here unless the frame constructor already built it.
  if (!setUp_) setup();
}

void ZQProgressDP::setup() {
  setUp_ = true;
  initLoadView();
}

void ZQProgressDP::initLoadView() {
  auto dot = ca::Layer::layer();
  dot->setBounds({0, 0, kDotSize, kDotSize});
  dot->setCornerRadius(kDotSize / 2);
  dot->setMasksToBounds(true);
  dot->setBackgroundColor(grayColor()->CGColor());
  // The dot sits at the top middle, 10 points down, and the ring's rotation places the copies
  // around the ring's centre.
  dot->setPosition({bounds().size.width / 2, 10});
  // Every dot starts shrunk away; the animation brings them in turn.
  dot->setTransform(ca::Transform3D::makeScale(0, 0, 0));

  auto ring = ca::ReplicatorLayer::layer();
  ring->setFrame(bounds());
  ring->instanceCount = kDotCount;
  ring->instanceTransform = ca::Transform3D::makeRotation(2 * std::numbers::pi / kDotCount, 0, 0, 1);
  ring->instanceDelay = kDotCycle / kDotCount;
  ring->addSublayer(dot);
  layer()->addSublayer(ring);

  dotLayer_ = dot;
  replayer_ = ring;
}

void ZQProgressDP::showLoadView() {
  auto dot = dotLayer_.lock();
  if (!dot) return;
  auto shrink = ca::BasicAnimation::animationWithKeyPath("transform.scale");
  shrink->fromValue = ns::Value(1);
  shrink->toValue = ns::Value(0);
  shrink->duration = kDotCycle;
  // The animation repeats until dimssLoadView removes every animation from the dot.
  shrink->repeatCount = ca::HUGE_REPEAT;
  shrink->timingFunction = ca::kCAMediaTimingFunctionEaseInEaseOut;
  dot->addAnimation(shrink, kDotAnimationKey);
}

void ZQProgressDP::dimssLoadView() {
  if (auto dot = dotLayer_.lock()) dot->removeAllAnimations();
  if (auto ring = replayer_.lock()) ring->removeFromSuperlayer();
}

void ZQProgressDP::show() {
  UI_ASSERT_MAIN();
  showLoadView();
}

void ZQProgressDP::showWithTitle(const std::string& title) {
  UI_ASSERT_MAIN();
  // A second title replaces the first rather than leaving two labels and two ticks behind.
  if (auto old = label_.lock()) old->removeFromSuperview();
  if (auto old = timer_.lock()) old->invalidate();

  title_ = title;
  show();

  auto label = std::make_shared<ui::Label>();
  label->setTextColor(grayColor());
  label->setFont(ui::Font::systemFontOfSize(15));
  label->setText(ns::format("%@...", title_));
  label->sizeToFit();
  cg::Rect ringFrame;
  if (auto ring = replayer_.lock()) ringFrame = ring->frame();
  cg::Rect frame = label->frame();
  // The label goes 8 points below the ring's bottom edge. For a 100 × 100 view the ring's frame
  // equals the bounds, so the label's top lands at y 108 and its centre x at 50, below the view's
  // own bounds. With no ring, the frame is zero and the label sits at y 8.
  frame.origin.y = ringFrame.origin.y + ringFrame.size.height + 8;
  label->setFrame(frame);
  cg::Point center = label->center();
  center.x = ringFrame.size.width / 2;
  label->setCenter(center);
  addSubview(label);
  label_ = label;
  // Tag 0 means the next tick shows three dots, so the first tick repeats the initial three dots
  // before moving on to two and then one.
  label->setTag(0);

  std::weak_ptr<ZQProgressDP> weakSelf = std::static_pointer_cast<ZQProgressDP>(shared_from_this());
  // Through the weak capture, once the view is gone the next tick invalidates the timer instead of
  // reaching into the view.
  timer_ = ns::Timer::scheduledTimer(kTitleTick, true, [weakSelf](const std::shared_ptr<ns::Timer>& timer) {
    if (auto self = weakSelf.lock()) self->changeLable();
    else timer->invalidate();
  });
}

void ZQProgressDP::changeLable() {
  UI_ASSERT_MAIN();
  auto label = label_.lock();
  if (!label) return;
  switch (label->tag()) {
    case 0:
      label->setText(ns::format("%@...", title_));
      label->setTag(1);
      break;
    case 1:
      label->setText(ns::format("%@..", title_));
      label->setTag(2);
      break;
    case 2:
      label->setText(ns::format("%@.", title_));
      label->setTag(0);
      break;
    default:
      break;
  }
}

void ZQProgressDP::dismiss() {
  UI_ASSERT_MAIN();
  dimssLoadView();
  if (auto label = label_.lock()) label->removeFromSuperview();
  if (auto timer = timer_.lock()) timer->invalidate();
  // Resetting the weak handle makes timer() report no timer after a dismiss.
  timer_.reset();
}

OBJC_REGISTER_NAMED(ZQProgressDP, "ZQProgressDP", "UIView") {}

// changeLable is registered under its selector name so it can be invoked by name.
UI_METHODS(ZQProgressDP) { methods.add("changeLable", &ZQProgressDP::changeLable); }
