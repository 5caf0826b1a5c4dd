// Small UI helpers of the game-service SDK: its images from the "SResources" bundle, its web
// page in the overlay window, and a plain alert.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"

class SUtils {
 public:
  // The PNG of that name in "SResources.bundle"; null when the bundle or the file is missing.
  static ui::ImageRef imageFromBundle(const std::string& name);
  static bool isNilOrEmptyString(const std::optional<std::string>& string);
  // A platform alert with the title, the message and the one button "确定".
  static void showAlert(const std::string& title, const std::string& message);
};
