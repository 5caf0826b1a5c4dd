/*
 * Forwards every call to the shared SPWProgressHUD. defaultSettings sets the dark style and clear
 * mask there, and the show calls take no style of their own.
 */
#include "sdk/SHUD.h"

#include "ui/hud/SPWProgressHUD.h"

void SHUD::defaultSettings() {
  SPWProgressHUD::setDefaultStyle(SPWHUDStyleDark);
  SPWProgressHUD::setDefaultMaskType(SPWHUDMaskTypeClear);
}

void SHUD::showSuccessWithStatus(const std::string& status) { SPWProgressHUD::showSuccessWithStatus(status); }
void SHUD::showErrorWithStatus(const std::string& status) { SPWProgressHUD::showErrorWithStatus(status); }
void SHUD::showInfoWithStatus(const std::string& status) { SPWProgressHUD::showInfoWithStatus(status); }
void SHUD::showWithStatus(const std::optional<std::string>& status) { SPWProgressHUD::showWithStatus(status); }
void SHUD::dismiss() { SPWProgressHUD::dismiss(); }
