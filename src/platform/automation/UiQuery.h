// Finding things on the emulated screen the way a person points at them, for the player's scripts
// and for tests: views by class, by the text they show, by tag or accessibility identifier, and
// objects behind a controller's or a view's outlets. Searches without a root walk every shown
// window, front window first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace automation {

// Every view under root (itself included), depth first in subview order; with no root, the
// views of every shown window from the front one back.
std::vector<ui::ViewRef> allViews(const ui::ViewRef& root = nullptr);

// Views of class T (or below) that satisfy pred.
template <class T>
std::vector<std::shared_ptr<T>> findViews(const ui::ViewRef& root = nullptr,
                                          const std::function<bool(const T&)>& pred = nullptr) {
  std::vector<std::shared_ptr<T>> out;
  for (auto& v : allViews(root))
    if (auto t = std::dynamic_pointer_cast<T>(v); t && (!pred || pred(*t))) out.push_back(t);
  return out;
}

template <class T>
std::shared_ptr<T> findView(const ui::ViewRef& root = nullptr, const std::function<bool(const T&)>& pred = nullptr) {
  auto all = findViews<T>(root, pred);
  return all.empty() ? nullptr : all.front();
}

// The text a view shows: a label's text, a button's current title, a text field's text (or
// its placeholder when empty), a text view's text; empty for others.
std::string textOf(const ui::ViewRef& view);

// The first view whose shown text equals `text` (or contains it, when `contains`).
ui::ViewRef findViewWithText(const std::string& text, const ui::ViewRef& root = nullptr, bool contains = false);
// The first view whose registered class name is exactly `className`.
ui::ViewRef findViewByClassName(const std::string& className, const ui::ViewRef& root = nullptr);
ui::ViewRef findViewWithTag(long tag, const ui::ViewRef& root = nullptr);
ui::ViewRef findViewWithAccessibilityIdentifier(const std::string& identifier, const ui::ViewRef& root = nullptr);

// The object behind an outlet (a property read by key-value coding).
ns::Value outletValue(const objc::ObjectRef& owner, const std::string& name);
template <class T>
std::shared_ptr<T> outlet(const objc::ObjectRef& owner, const std::string& name) {
  return std::dynamic_pointer_cast<T>(outletValue(owner, name).object());
}

// Whether a person could see the view: in a shown window, and neither it nor an ancestor
// hidden or fully transparent.
bool isOnScreen(const ui::ViewRef& view);

}  // namespace automation
