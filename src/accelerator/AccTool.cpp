#include "accelerator/AccTool.h"

#include <mutex>

#include "accelerator/AccIcons.h"
#include "accelerator/HookClass.h"
#include "platform/runtime/LoadHooks.h"

namespace accelerator {

// Every part of the accelerator uses its settings, so the load hook is registered here: it is in
// the program whenever the accelerator is.
OBJC_LOAD_HOOK(objc::LoadOrderAcceleratorClock, "HookClass") { HookClass::load(); }

const std::shared_ptr<AccTool>& AccTool::share() {
  static const std::shared_ptr<AccTool>* instance = [] {
    auto* tool = new std::shared_ptr<AccTool>(std::make_shared<AccTool>());
    (*tool)->setRate(1.0f);
    (*tool)->setMax(10);
    return tool;
  }();
  return *instance;
}

namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with characters outside the alphabet skipped. Padding may only end the text;
// a text that leaves a single dangling character does not decode.
bool decodeBase64IgnoringUnknown(std::string_view text, ns::Bytes& out) {
  out.clear();
  std::uint32_t buffer = 0;
  int bits = 0, symbols = 0, padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    int v = base64Value(c);
    if (v < 0) continue;
    if (padding) return false;  // data after padding
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  if (symbols % 4 == 1 || padding > 2) return false;
  if (padding && (symbols + padding) % 4 != 0) return false;
  return true;
}

}  // namespace

ui::ImageRef AccTool::stringToImage(std::string_view text) {
  ns::Bytes data;
  if (!decodeBase64IgnoringUnknown(text, data) || data.empty()) return nullptr;
  return ui::Image::imageWithData(data);
}

ui::ImageRef AccTool::float_icon() const { return stringToImage(kFloatIconText); }
ui::ImageRef AccTool::slider_icon() const { return stringToImage(kSliderIconText); }

}  // namespace accelerator
