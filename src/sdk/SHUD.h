// The game-service SDK's only way to show progress and short messages: a fixed facade over the
// shared status HUD (dark style, clear mask).
#pragma once

#include <optional>
#include <string>

class SHUD {
 public:
  // Dark style, clear mask; called once when the SDK starts.
  static void defaultSettings();
  static void showSuccessWithStatus(const std::string& status);
  static void showErrorWithStatus(const std::string& status);
  static void showInfoWithStatus(const std::string& status);
  // A spinner with the text until dismiss.
  static void showWithStatus(const std::optional<std::string>& status);
  static void dismiss();
};
