/*
 * Drives the interface the way a finger and a keyboard would, for tests. Calls on views first run
 * a layout pass so frames are current, then map the view's point to the screen. They act only when
 * hit-testing shows a touch there would reach that view. Touches go through the touch synthesizer,
 * text goes through the controls' own insert and delete calls, and alerts come from the
 * application's list of visible ones.
 */
#include "platform/automation/UiActions.h"

#include <algorithm>
#include <cmath>
#include "platform/core/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TouchSynthesizer.h"

namespace automation {

namespace {
// Whether a finger put on the view at that point would touch it: the touch lands on the view,
// inside it, or (for a view that takes no touches itself, a label say) on the view under it
// that holds it.
bool reaches(const ui::ViewRef& view, cg::Point screen) {
  // Example: a label with touches off inside a button with touches on. The hit lands on the
  // button, which holds the label, and the walk up from the label finds a view that takes no
  // touches, so the label counts as reached.
  auto [window, hit] = ui::TouchSynthesizer::hitTest(screen);
  if (!hit) return false;
  if (hit == view || hit->isDescendantOfView(view)) return true;
  if (!view->isDescendantOfView(hit)) return false;
  // The touch went to a holder of the view: fine when the view is shown but takes no touches.
  bool inert = false;
  for (ui::ViewRef v = view; v && v != hit; v = v->superview()) {
    // A hidden or nearly transparent view anywhere on the way means the view is not really visible
    // there, so the touch does not count.
    if (v->isHidden() || v->alpha() < 0.01) return false;
    if (!v->isUserInteractionEnabled()) inert = true;
  }
  return inert;
}

// The characters of a UTF-8 text, one key press each.
std::vector<std::string> keys(const std::string& text) {
  std::vector<std::string> out;
  std::u16string u = ns::toUTF16(text);
  for (std::size_t i = 0; i < u.size(); ++i) {
    // A high surrogate is kept with the unit that follows it, so an emoji becomes one key; a high
    // surrogate at the very end goes alone.
    std::size_t n = (u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size()) ? 2 : 1;
    out.push_back(ns::fromUTF16(u.substr(i, n)));
    i += n - 1;
  }
  return out;
}
}  // namespace

bool tapAt(const ui::ViewRef& view, cg::Point localPoint) {
  if (!view || !view->window()) return false;
  ui::detail::runLayoutPass();
  cg::Point screen = ui::TouchSynthesizer::screenPoint(view, localPoint);
  // A point whose touch would land on some other view fails without touching anything.
  if (!reaches(view, screen)) return false;
  return tapScreen(screen);
}

std::optional<cg::Point> onScreenMiddle(const ui::ViewRef& view) {
  if (!view || !view->window()) return std::nullopt;
  ui::detail::runLayoutPass();
  cg::Rect b = view->bounds();
  cg::Point corners[2] = {ui::TouchSynthesizer::screenPoint(view, b.origin),
                          ui::TouchSynthesizer::screenPoint(view, {b.maxX(), b.maxY()})};
  // The corners are put back in order because a turned window can map the view's origin to any
  // corner; the rectangle is then clipped to the screen.
  cg::Rect onScreen = cg::Rect(std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                               std::abs(corners[1].x - corners[0].x), std::abs(corners[1].y - corners[0].y))
                          .intersection(ui::Screen::mainScreen()->bounds());
  if (onScreen.isEmpty()) return std::nullopt;
  return pointFromScreen(view, {onScreen.midX(), onScreen.midY()});
}

cg::Point pointFromScreen(const ui::ViewRef& view, cg::Point screenPoint) {
  auto window = view->window();
  // Inverting the window layer's transform undoes any window rotation before the point is
  // converted into the view's coordinates.
  cg::Point inWindow = window->layer()->transformToSuperlayer().inverted().apply(screenPoint);
  return view->convertPointFromView(inWindow, window);
}

bool tap(const ui::ViewRef& view) {
  if (!view) return false;
  ui::detail::runLayoutPass();
  cg::Rect b = view->bounds();
  // A view wholly off screen falls back to the middle of its bounds, which tapAt's reach test then
  // judges.
  return tapAt(view, onScreenMiddle(view).value_or(cg::Point{b.midX(), b.midY()}));
}

bool tapScreen(cg::Point screenPoint) {
  auto touch = ui::TouchSynthesizer::begin(screenPoint);
  if (!touch) return false;
  ui::TouchSynthesizer::end(touch);
  return true;
}

bool typeText(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
  if (!field) return false;
  // A field that is not yet editing is tapped, then asked to become first responder; either way it
  // must end up editing.
  if (!field->isEditing() && !tap(field) && !field->becomeFirstResponder()) return false;
  if (!field->isEditing()) return false;
  for (auto& k : keys(text)) {
    // A newline presses return instead of inserting; once editing ends the remaining keys are
    // dropped and true is still returned.
    if (k == "\n") field->pressReturn();
    else field->insertText(k);
    if (!field->isEditing()) break;  // the return key may end editing
  }
  return true;
}

bool typeText(const std::shared_ptr<ui::TextView>& view, const std::string& text) {
  if (!view) return false;
  if (!view->isEditing() && !tap(view) && !view->becomeFirstResponder()) return false;
  if (!view->isEditing()) return false;
  // A text view takes newlines as text.
  for (auto& k : keys(text)) view->insertText(k);
  return true;
}

bool deleteBackward(const std::shared_ptr<ui::TextField>& field, int count) {
  if (!field || !field->isEditing()) return false;
  // A count of zero or less deletes nothing and still succeeds.
  for (int i = 0; i < count; ++i) field->deleteBackward();
  return true;
}

bool pressReturn(const std::shared_ptr<ui::TextField>& field) {
  if (!field || !field->isEditing()) return false;
  field->pressReturn();
  return true;
}

bool dragScreen(cg::Point from, cg::Point to, int steps) {
  auto touch = ui::TouchSynthesizer::begin(from);
  if (!touch) return false;
  // Example: from (0,0) to (100,0) in 4 steps moves through x = 25, 50, 75 and 100, so the last
  // move lands on the end point; fewer than one step counts as one.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    double f = static_cast<double>(i) / steps;
    ui::TouchSynthesizer::move(touch, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  ui::TouchSynthesizer::end(touch);
  return true;
}

bool drag(const ui::ViewRef& view, cg::Point fromLocal, cg::Point toLocal, int steps) {
  if (!view || !view->window()) return false;
  ui::detail::runLayoutPass();
  cg::Point from = ui::TouchSynthesizer::screenPoint(view, fromLocal);
  cg::Point to = ui::TouchSynthesizer::screenPoint(view, toLocal);
  // Only the start point is checked; the end may lie over any view.
  if (!reaches(view, from)) return false;
  return dragScreen(from, to, steps);
}

std::vector<std::shared_ptr<ui::AlertPresentation>> visibleAlerts() {
  return ui::Application::sharedApplication()->visibleAlerts();
}

std::shared_ptr<ui::AlertPresentation> frontAlert() {
  auto list = visibleAlerts();
  // The last visible alert is taken as the front one.
  return list.empty() ? nullptr : list.back();
}

bool pressAlertButtonAtIndex(std::size_t index) {
  auto a = frontAlert();
  if (!a) return false;
  // A finger taps the button on screen; an alert not drawn yet is pressed directly.
  if (auto button = a->buttonViewAtIndex(index)) return tap(button);
  return a->pressButtonAtIndex(index);
}

bool pressAlertButton(const std::string& title) {
  auto a = frontAlert();
  if (!a) return false;
  auto titles = a->buttonTitles();
  for (std::size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == title) return pressAlertButtonAtIndex(i);
  return false;
}

}  // namespace automation
