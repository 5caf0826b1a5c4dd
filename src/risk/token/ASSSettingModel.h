// The risk server's switches and app-list values, kept process-wide and stored encrypted in the
// keychain: what an accepted report turned on or off.
#pragma once

#include <string>

#include "platform/core/Value.h"

namespace risk {

class ASSSettingModel {
 public:
  static bool getVkeySwitchInTokenMode();
  static void setVkeySwitchInTokenMode(bool on);
  static bool getVkeySwitchInDataMode();
  static void setVkeySwitchInDataMode(bool on);
  static bool getGidSwitch();
  static void setGidSwitch(bool on);
  static bool getLogUploadSwitch();
  static void setLogUploadSwitch(bool on);
  // Overlays the stored switches (unreadable items leave the start values).
  static void initializeSettings();
  static void saveSetting();
  // The start values, not stored.
  static void clearSetting();
};

class ASSApplistModel {
 public:
  static std::string getAppSchemeVersion();
  static void setAppSchemeVersion(const std::string& version);
  static std::string getAppSchemeList();
  static void setAppSchemeList(const std::string& list);
  static bool isInRequest();
  static void setInRequest(bool inRequest);
  static void initializeSettings();
  static void saveSetting();
  static void clearSetting();
};

class ASSSettingAccesser {
 public:
  // Applies "vkeyon" (three or more characters: token, data, gid) and "logon" (one character) of
  // an answer; stores the switches once when anything changed.
  static void updateSettingModel(const ns::Dictionary& answer);
  static bool verifyVersionUpdated(const ns::Dictionary& answer);
};

}  // namespace risk
