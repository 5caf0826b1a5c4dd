// Appearance proxies: app-wide looks set for a class of views, optionally only when contained
// in views of other classes ("activity indicators inside the HUD"). Views and their owners read
// them when no value of their own was given.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace ui {

class Appearance {
 public:
  // The value set for (class, key) with the most specific containment that matches
  // `containerChain` (the classes of the view's ancestors, nearest first); nil when none.
  static ns::Value value(const std::string& className, const std::string& key,
                         const std::vector<std::string>& containerChain = {});
  // Sets a value for the class, when contained in the given classes (outermost last; empty:
  // everywhere).
  static void setValue(const std::string& className, const std::string& key, const ns::Value& value,
                       const std::vector<std::string>& whenContainedIn = {});
  static void reset();
};

}  // namespace ui
