/*
 * Answers the queries in UiQuery.h by flattening views into one list and scanning it in order, so
 * each find returns the first match. allViews is the only walker: from a root it collects that
 * subtree, otherwise it collects every shown window. textOf decides what text a view shows.
 * isOnScreen climbs the superview chain instead.
 */
#include "platform/automation/UiQuery.h"

#include <algorithm>

#include "platform/runtime/KeyValueCoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace automation {

namespace {
void collect(const ui::ViewRef& v, std::vector<ui::ViewRef>& out) {
  out.push_back(v);
  // Walks a copy of the subview list; each view is pushed before its subviews, so a parent always
  // precedes its descendants.
  for (auto& s : std::vector<ui::ViewRef>(v->subviews())) collect(s, out);
}
}  // namespace

std::vector<ui::ViewRef> allViews(const ui::ViewRef& root) {
  std::vector<ui::ViewRef> out;
  if (root) {
    collect(root, out);
    return out;
  }
  // Only the whole-screen walk runs a layout pass first; a walk from a given root does not.
  ui::detail::runLayoutPass();
  auto windows = ui::Application::sharedApplication()->windows();
  // The last window in windows() is collected first, and a hidden window is skipped with all its
  // views.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (!(*it)->isHidden()) collect(*it, out);
  return out;
}

std::string textOf(const ui::ViewRef& view) {
  if (auto l = std::dynamic_pointer_cast<ui::Label>(view)) return l->text();
  if (auto b = std::dynamic_pointer_cast<ui::Button>(view)) return b->currentTitle().value_or("");
  // An empty field reports its placeholder, so findViewWithText can match a field by its
  // placeholder.
  if (auto f = std::dynamic_pointer_cast<ui::TextField>(view)) return f->text().empty() ? f->placeholder() : f->text();
  if (auto t = std::dynamic_pointer_cast<ui::TextView>(view)) return t->text();
  return std::string();
}

ui::ViewRef findViewWithText(const std::string& text, const ui::ViewRef& root, bool contains) {
  for (auto& v : allViews(root)) {
    std::string t = textOf(v);
    // Empty text never matches in either mode; with contains, "ok" finds a label reading "Look".
    if (contains ? (!t.empty() && t.find(text) != std::string::npos) : (t == text && !t.empty())) return v;
  }
  return nullptr;
}

ui::ViewRef findViewByClassName(const std::string& className, const ui::ViewRef& root) {
  for (auto& v : allViews(root))
    if (v->className() == className) return v;
  return nullptr;
}

ui::ViewRef findViewWithTag(long tag, const ui::ViewRef& root) {
  for (auto& v : allViews(root))
    if (v->tag() == tag) return v;
  return nullptr;
}

ui::ViewRef findViewWithAccessibilityIdentifier(const std::string& identifier, const ui::ViewRef& root) {
  for (auto& v : allViews(root))
    if (v->accessibilityIdentifier() == identifier) return v;
  return nullptr;
}

ns::Value outletValue(const objc::ObjectRef& owner, const std::string& name) {
  if (!owner) return ns::Value();
  return objc::valueForKey(*owner, name);
}

bool isOnScreen(const ui::ViewRef& view) {
  if (!view) return false;
  auto w = view->window();
  if (!w || w->isHidden()) return false;
  for (ui::ViewRef v = view; v; v = v->superview())
    if (v->isHidden() || v->alpha() < 0.01) return false;
  return true;
}

}  // namespace automation
