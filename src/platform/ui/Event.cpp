/*
 * Touch keeps weak references to its window, view and gesture recognisers, so a touch never keeps
 * them alive; accessors lock them and skip or return null for expired ones. Locations are stored
 * in window coordinates and converted into a view's coordinates on request. Event filters its
 * touch list by view, window or recogniser by comparing these references.
 */
#include "platform/ui/Event.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace ui {

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (auto& w : recognizers_)
    if (auto r = w.lock()) out.push_back(r);
  return out;
}

void Touch::setWindow(const WindowRef& w) { window_ = w; }
void Touch::setView(const ViewRef& v) { view_ = v; }

void Touch::setLocationInWindow(cg::Point p) {
  // The first location is also taken as the previous one, so the first move's delta is measured
  // from the touch-down point rather than from the origin.
  previous_ = hasLocation_ ? location_ : p;
  location_ = p;
  hasLocation_ = true;
}

cg::Point Touch::locationInView(const ViewRef& view) const {
  auto w = window_.lock();
  // With no view or an expired window the raw window location is returned, unconverted.
  if (!view || !w) return location_;
  return view->convertPointFromView(location_, w);
}

cg::Point Touch::previousLocationInView(const ViewRef& view) const {
  auto w = window_.lock();
  if (!view || !w) return previous_;
  return view->convertPointFromView(previous_, w);
}

void Touch::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
  for (auto& w : recognizers_)
    if (w.lock() == r) return;
  recognizers_.push_back(r);
}

void Touch::removeGestureRecognizer(const GestureRecognizer* r) {
  recognizers_.erase(std::remove_if(recognizers_.begin(), recognizers_.end(),
                                    [&](const std::weak_ptr<GestureRecognizer>& w) {
                                      auto s = w.lock();
                                      // Expired entries are pruned along with the one being
                                      // removed.
                                      return !s || s.get() == r;
                                    }),
                     recognizers_.end());
}

TouchSet Event::touchesForView(const ViewRef& view) const {
  TouchSet out;
  for (auto& t : touches_)
    if (t->view() == view) out.push_back(t);
  return out;
}

TouchSet Event::touchesForWindow(const WindowRef& window) const {
  TouchSet out;
  for (auto& t : touches_)
    if (t->window() == window) out.push_back(t);
  return out;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
  TouchSet out;
  for (auto& t : touches_)
    for (auto& r : t->gestureRecognizers())
      if (r.get() == recognizer) out.push_back(t);
  return out;
}

}  // namespace ui
