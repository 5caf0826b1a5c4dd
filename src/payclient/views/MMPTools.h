// Tools of the payment client's views: the screen and key window it draws on, hex colours,
// one-colour images, JSON from texts and data, and full URL escaping.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"

namespace ui {
class Window;
class Color;
class Image;
}  // namespace ui

class MMPTools {
 public:
  // The main screen's bounds in portrait (width never larger than height).
  static cg::Rect screenRect();
  // The first window when it is visible and screen-sized, else the key window.
  static std::shared_ptr<ui::Window> keyWindow();
  // "#rrggbb" (7 characters; the first is not examined); nullptr otherwise.
  static std::shared_ptr<ui::Color> colorWithHexStr(const std::string& text);
  static double floatWithHexStr(const std::string& text);
  static std::shared_ptr<ui::Image> imageWithColor(const std::shared_ptr<ui::Color>& color, cg::Size size);
  static ns::Value dictFromStr(const std::string& text);
  // The JSON value of data (any JSON object or array); nil for anything else, and for a text that can
  // make more values than one reply may.
  static ns::Value dictFromData(const ns::Value& data);
  static std::optional<ns::Bytes> dataFromDict(const ns::Value& dict);
  static std::string urlEncode(const std::string& text);
};
