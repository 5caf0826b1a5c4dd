// The emulated device's keychain: where generic-password items are kept (an SQLite file in the
// device directory, outliving app reinstalls), which access groups the running application may
// use, and whether the device is locked. Items are encrypted at rest under a per-device key file.
// The SecItem calls (SecItem.h) are the way to read and write items.
#pragma once

#include <string>
#include <vector>

namespace sec {

class Keychain {
 public:
  // The device directory holding "keychain.db" and "keychain.key" (created 0700 when missing).
  // Until set: $HOME/.local/share/gamehost/device. Changing it closes the open database.
  static void setDirectory(const std::string& path);
  static std::string directory();

  // The access groups the application is entitled to, its default group first.
  static void setAccessGroups(std::vector<std::string> groups);
  static std::vector<std::string> accessGroups();

  // The emulated device lock; items accessible only when unlocked answer
  // errSecInteractionNotAllowed while it is locked.
  static void setLocked(bool locked);
  static bool isLocked();

  // Closes the database; the next call opens it again (tests that remove a device directory).
  static void close();
};

}  // namespace sec
