// Pictures of the payment client's own resource bundle ("APaySDK.bundle"), by name.
#pragma once

#include <string>

#include "platform/graphics/UIImage.h"

class UIImageAPEX {
 public:
  // The bundle's picture of that name ("apay_msp_back.png", "bar"), or nullptr.
  static ui::ImageRef apex_imageFromBundleWithName(const std::string& name);
};
