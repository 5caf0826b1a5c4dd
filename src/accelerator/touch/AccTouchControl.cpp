/*
 * Adapts the FloatingControl facade to the shared AccTouch. Each call that touches the control
 * runs on the main thread, either at once or queued to the main queue, and a load hook installs
 * the adapter before main.
 */
#include "accelerator/touch/AccTouchControl.h"

#include "accelerator/touch/AccTouch.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/runtime/LoadHooks.h"

namespace accelerator {

namespace {
// The control lives on the main thread: a caller elsewhere has the work done there.
void onMain(std::function<void()> fn) {
  // On the main thread fn finishes before onMain returns; elsewhere onMain returns at once and fn
  // runs later.
  if (ns::RunLoop::isMainThread()) fn();
  else dispatch::async(dispatch::main(), std::move(fn));
}
}  // namespace

void AccTouchControl::setFrame(const cg::Rect& frame, double corner) {
  onMain([frame, corner] { AccTouch::setFrameWithCorner(frame, corner); });
}

void AccTouchControl::setTheme(std::uint64_t theme) {
  // Inside onMain the call is on the main thread, where getInstance makes the control if needed,
  // so the pointer is never null here.
  onMain([theme] { AccTouch::getInstance()->setTheme(theme); });
}

// Show and hide already move themselves to the main queue, so they are not wrapped.
void AccTouchControl::showAssistiveTouch() { AccTouch::showAssistiveTouch(); }
void AccTouchControl::hideAssistiveTouch() { AccTouch::hideAssistiveTouch(); }

void AccTouchControl::showCenterVc() {
  onMain([] { AccTouch::getInstance()->showCenterVc(); });
}

void AccTouchControl::hideCenterVc() {
  onMain([] { AccTouch::getInstance()->hideCenterVc(); });
}

void installAccTouchControl() { setFloatingControl(std::make_shared<AccTouchControl>()); }

OBJC_LOAD_HOOK(objc::LoadOrderKeyWindow + 10, "AccTouch floating control") { installAccTouchControl(); }

}  // namespace accelerator
