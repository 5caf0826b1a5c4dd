/*
 * Drives synthetic touches through the application's normal event delivery. begin hit-tests a
 * screen point against the windows, later ones first, builds a Touch on the hit view and sends
 * Began; move, end and cancel convert the touch's screen location into its window again and send
 * their phase. Each phase stamps the touch with the platform clock and sends it alone in a new
 * event. A record of the last ended tap lets a new touch count as a repeat when it comes soon
 * enough and close enough.
 */
#include "platform/ui/TouchSynthesizer.h"

#include <cmath>

#include "platform/core/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// time -1 means no tap has ended yet, so the first touch always has tap count 1.
struct LastTap {
  cg::Point point;
  double time = -1;
  int count = 0;
};
LastTap lastTap;

void deliver(const TouchRef& touch, TouchPhase phase) {
  touch->setPhase(phase);
  touch->setTimestamp(core::Clock::current().now());
  auto event = std::make_shared<Event>();
  event->setTimestamp(touch->timestamp());
  event->setTouches({touch});
  Application::sharedApplication()->sendEvent(event);
}

// Inverting the window layer's transform to its superlayer maps a screen point into window
// coordinates.
cg::Point toWindow(const WindowRef& w, cg::Point screen) { return w->layer()->transformToSuperlayer().inverted().apply(screen); }
}  // namespace

cg::Point TouchSynthesizer::screenPoint(const ViewRef& view, cg::Point localPoint) {
  auto w = view->window();
  // A view outside any window has no screen place, and its local point is returned as it is.
  if (!w) return localPoint;
  cg::Point inWindow = view->convertPointToView(localPoint, w);
  return w->layer()->transformToSuperlayer().apply(inWindow);
}

std::pair<WindowRef, ViewRef> TouchSynthesizer::hitTest(cg::Point screenPoint) {
  // Pending layout runs first, so hit testing sees current frames.
  detail::runLayoutPass();
  auto windows = Application::sharedApplication()->windows();
  // Windows later in the list are tried first; hidden ones are skipped.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    WindowRef w = *it;
    if (w->isHidden()) continue;
    cg::Point p = toWindow(w, screenPoint);
    if (auto v = w->hitTest(p, nullptr)) return {w, v};
  }
  return {nullptr, nullptr};
}

TouchRef TouchSynthesizer::begin(cg::Point screenPoint) {
  UI_ASSERT_MAIN();
  auto [window, view] = hitTest(screenPoint);
  if (!window) return nullptr;
  auto touch = std::make_shared<Touch>();
  touch->setWindow(window);
  touch->setView(view);
  touch->screenLocation = screenPoint;
  touch->setLocationInWindow(toWindow(window, screenPoint));
  double now = core::Clock::current().now();
  // For example, a tap that ended at (100, 100) at time 2.0 followed by a touch at (106, 108) at
  // 2.3 is 10 away and 0.3 later, so the new touch's tap count is one more than the last.
  bool repeat = lastTap.time >= 0 && now - lastTap.time <= 0.35 &&
                std::hypot(screenPoint.x - lastTap.point.x, screenPoint.y - lastTap.point.y) <= 10;
  touch->setTapCount(repeat ? lastTap.count + 1 : 1);
  deliver(touch, TouchPhase::Began);
  return touch;
}

void TouchSynthesizer::move(const TouchRef& touch, cg::Point screenPoint) {
  if (!touch) return;
  auto w = touch->window();
  if (!w) return;
  touch->screenLocation = screenPoint;
  touch->setLocationInWindow(toWindow(w, screenPoint));
  deliver(touch, TouchPhase::Moved);
}

void TouchSynthesizer::end(const TouchRef& touch) {
  if (!touch) return;
  auto w = touch->window();
  // The finger lifts where it is on the screen, wherever its window went since the last move.
  if (w) touch->setLocationInWindow(toWindow(w, touch->screenLocation));
  deliver(touch, TouchPhase::Ended);
  // Only a touch that still has a window becomes the tap a later touch is compared with.
  if (w) {
    lastTap.point = touch->screenLocation;
    lastTap.time = core::Clock::current().now();
    lastTap.count = touch->tapCount();
  }
}

void TouchSynthesizer::cancel(const TouchRef& touch) {
  if (!touch) return;
  if (auto w = touch->window()) touch->setLocationInWindow(toWindow(w, touch->screenLocation));
  deliver(touch, TouchPhase::Cancelled);
}

}  // namespace ui
