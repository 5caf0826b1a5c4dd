/*
 * Static helpers with no shared state. The geometry helpers read the main screen and the
 * application's windows, and colorWithHexStr parses through floatWithHexStr. The JSON helpers read
 * through a bounded parser and write through the system serializer.
 */
#include "payclient/views/MMPTools.h"

#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

cg::Rect MMPTools::screenRect() {
  cg::Rect rect = ui::Screen::mainScreen()->bounds();
  // A landscape 568 x 320 screen becomes 320 x 568.
  if (rect.size.width > rect.size.height) std::swap(rect.size.width, rect.size.height);
  return rect;
}

std::shared_ptr<ui::Window> MMPTools::keyWindow() {
  auto app = ui::Application::sharedApplication();
  auto windows = app->windows();
  cg::Size screen = ui::Screen::mainScreen()->bounds().size;
  if (!windows.empty()) {
    const auto& first = windows.front();
    cg::Size size = first->bounds().size;
    // The size must match the screen exactly; a hidden or smaller first window falls back to the
    // application's key window.
    if (!first->isHidden() && size.width == screen.width && size.height == screen.height) return first;
  }
  return app->keyWindow();
}

double MMPTools::floatWithHexStr(const std::string& text) {
  unsigned value = 0;
  for (char c : text) {
    // Only lower-case hex digits count, and parsing stops at the first other character: "ff" gives
    // 255/255 = 1.0 and "80" gives 128/255, about 0.502.
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
                                                              : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value / 255.0;
}

std::shared_ptr<ui::Color> MMPTools::colorWithHexStr(const std::string& text) {
  if (text.size() != 7) return nullptr;
  std::string lower = text;
  // The text is lower-cased first because floatWithHexStr reads only lower-case letters; "#FF8000"
  // gives red 1.0, green about 0.502 and blue 0.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ui::Color::colorWithRed(floatWithHexStr(lower.substr(1, 2)), floatWithHexStr(lower.substr(3, 2)),
                                 floatWithHexStr(lower.substr(5, 2)), 1);
}

std::shared_ptr<ui::Image> MMPTools::imageWithColor(const std::shared_ptr<ui::Color>& color, cg::Size size) {
  if (!color || size.width <= 0 || size.height <= 0) return nullptr;
  // Scale 1 makes the image's pixel size equal to the point size given.
  ui::graphicsBeginImageContextWithOptions(size, false, 1);
  std::shared_ptr<ui::Image> image;
  if (cg::ContextRef context = ui::graphicsGetCurrentContext()) {
    context->setFillColor(color->CGColor());
    context->fillRect(cg::Rect(0, 0, size.width, size.height));
    image = ui::graphicsGetImageFromCurrentImageContext();
  }
  // The context is ended even when none could be obtained, and the image is then null.
  ui::graphicsEndImageContext();
  return image;
}

ns::Value MMPTools::dictFromStr(const std::string& text) {
  if (text.empty()) return ns::Value();
  return dictFromData(ns::Value::data(ns::Bytes(text.begin(), text.end())));
}

ns::Value MMPTools::dictFromData(const ns::Value& data) {
  const ns::Bytes* bytes = data.bytes();
  if (!bytes) return ns::Value();
  // Fields read here come inside answers and pages: a small one can still make many values.
  return ns::boundedJSONObject(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<ns::Bytes> MMPTools::dataFromDict(const ns::Value& dict) {
  // Only dictionaries are written; arrays and other values give nullopt.
  if (!dict.isDictionary()) return std::nullopt;
  return ns::JSONSerialization::dataWithJSONObject(dict);
}

std::string MMPTools::urlEncode(const std::string& text) {
  // Every listed reserved character is escaped along with characters not allowed in a URL, so "a
  // b&c" becomes "a%20b%26c"; a failed conversion gives an empty string.
  return ns::CFURLCreateStringByAddingPercentEscapes(text, "", "!*'();:@&=+$,/?%#[]", ns::NSUTF8StringEncoding)
      .value_or("");
}
