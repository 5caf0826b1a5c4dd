// CXRMessage is the SDK's toast: a short white text in a rounded black box that stands two thirds
// down the free height of a view and fades out by itself (0.3 s, then 2 s of fading), so every
// short notice of the user-center screens reads the same. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

class CXRMessage {
 public:
  // Shows the toast in the view; nothing for a nil text or a null view.
  static void showMessage(const std::optional<std::string>& message, const ui::ViewRef& superView);
  // The same on CXRWindowManager::topWindow().
  static void showMessage(const std::optional<std::string>& message);
  // The toast text of a message value from the account API: texts as they are, other values by
  // their description, nothing for nil and null (no toast).
  static std::optional<std::string> messageText(const ns::Value& message);
  // The width of the text in the system font of `fontSize` (13 when 0 or less), laid out in a box
  // of unbounded width and `height` (0 when negative); a nil or empty text is measured as "无".
  static double getWidthWithText(const std::optional<std::string>& text, double height, double fontSize);
};
