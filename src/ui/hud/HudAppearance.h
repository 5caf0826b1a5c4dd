// Appearance proxies for the HUDs' indicator views: a colour set for a kind of view when it sits
// inside a kind of container ("round progress views inside indicator HUDs"). A value set here
// wins over the colour the HUD would give the view itself.
#pragma once

#include <string>

#include "platform/graphics/Color.h"

class HudAppearance {
 public:
  // The proxy value of `key` for views of class `viewClass` contained in `containerClass`
  // (registered class names); nullptr clears it.
  static void setColor(const std::string& viewClass, const std::string& containerClass, const std::string& key,
                       const ui::ColorRef& color);
  // The value set, or nullptr when the proxy has none.
  static ui::ColorRef color(const std::string& viewClass, const std::string& containerClass, const std::string& key);
  // Forgets every proxy value.
  static void reset();
};
