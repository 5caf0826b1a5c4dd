// Acting on the emulated screen as a person would, for the player's scripts and for tests: tapping
// a view (the touch goes through hit testing, gesture recognisers and target-action, so a covered
// or hidden view is not reached), typing into a text input key by key through its delegate,
// dragging, and pressing alert buttons.
#pragma once

#include <optional>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"

namespace ui {
class TextField;
class TextView;
}  // namespace ui

namespace automation {

// Where a finger touches a view, in its own coordinates: the middle of its part that is on the
// screen (a control half behind an edge is touched in its visible half). Nothing when no part is.
std::optional<cg::Point> onScreenMiddle(const ui::ViewRef& view);
// The screen point in the view's own coordinates.
cg::Point pointFromScreen(const ui::ViewRef& view, cg::Point screenPoint);

// Taps the view where a finger would (see onScreenMiddle; the centre of a view not on the screen),
// or a point in it. False when the touch would land on another view (covered, hidden, outside its
// window) rather than this one or one inside it.
bool tap(const ui::ViewRef& view);
bool tapAt(const ui::ViewRef& view, cg::Point localPoint);
// Taps a screen point, whatever is there. False when no window takes it.
bool tapScreen(cg::Point screenPoint);

// Types text into a text field or text view: taps it first unless it is already editing, then
// sends each character as a key press ("\n" is the return key). False when the input could not
// be focused; refused characters (delegate said no) are skipped as a keyboard would.
bool typeText(const std::shared_ptr<ui::TextField>& field, const std::string& text);
bool typeText(const std::shared_ptr<ui::TextView>& view, const std::string& text);
// The delete key, `count` times.
bool deleteBackward(const std::shared_ptr<ui::TextField>& field, int count = 1);
// The return key.
bool pressReturn(const std::shared_ptr<ui::TextField>& field);

// Drags from one point of the view to another (its coordinates) in `steps` moves. False when
// the touch does not start on the view.
bool drag(const ui::ViewRef& view, cg::Point fromLocal, cg::Point toLocal, int steps = 10);
bool dragScreen(cg::Point from, cg::Point to, int steps = 10);

// The alerts on screen, oldest first, and the one in front.
std::vector<std::shared_ptr<ui::AlertPresentation>> visibleAlerts();
std::shared_ptr<ui::AlertPresentation> frontAlert();
// Presses a button of the front alert; false when there is no alert or no such button.
bool pressAlertButton(const std::string& title);
bool pressAlertButtonAtIndex(std::size_t index);

}  // namespace automation
