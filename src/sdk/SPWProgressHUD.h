// The status HUD's class operations that the game-service SDK drives (through SHUD only): one
// shared HUD with a default style and mask, an indefinite spinner with a text, info, success
// and error messages that dismiss themselves, and dismissal. The HUD library defines them.
#pragma once

#include <optional>
#include <string>

// 0 light, 1 dark, 2 custom.
enum SPWHUDStyle : long { SPWHUDStyleLight = 0, SPWHUDStyleDark = 1, SPWHUDStyleCustom = 2 };
// 1 none, 2 clear, 3 black, 4 radial gradient, 5 custom.
enum SPWHUDMaskType : unsigned long {
  SPWHUDMaskTypeNone = 1,
  SPWHUDMaskTypeClear = 2,
  SPWHUDMaskTypeBlack = 3,
  SPWHUDMaskTypeGradient = 4,
  SPWHUDMaskTypeCustom = 5,
};

class SPWProgressHUD {
 public:
  static void setDefaultStyle(SPWHUDStyle style);
  static void setDefaultMaskType(SPWHUDMaskType maskType);
  // Spinner and text (none when absent) until dismiss.
  static void showWithStatus(const std::optional<std::string>& status);
  static void showInfoWithStatus(const std::string& status);
  static void showSuccessWithStatus(const std::string& status);
  static void showErrorWithStatus(const std::string& status);
  // Hides the shared HUD at once.
  static void dismiss();
};
