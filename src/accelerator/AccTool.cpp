#include "accelerator/AccTool.h"

#include <mutex>

#include "accelerator/AccIcons.h"
#include "accelerator/HookClass.h"
#include "platform/foundation/Base64.h"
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

ui::ImageRef AccTool::stringToImage(std::string_view text) {
  // Standard base64 with characters outside the alphabet skipped; padding may only end the text,
  // and a text that leaves a single dangling character does not decode.
  ns::Base64Reading reading;
  reading.skipOutsideAlphabet = true;
  reading.exactPadding = true;
  reading.refuseLoneCharacter = true;
  auto data = ns::base64Decoded(text, reading);
  if (!data || data->empty()) return nullptr;
  return ui::Image::imageWithData(*data);
}

ui::ImageRef AccTool::float_icon() const { return stringToImage(kFloatIconText); }
ui::ImageRef AccTool::slider_icon() const { return stringToImage(kSliderIconText); }

}  // namespace accelerator
