// Puts the process on one emulated device running one app: the app's bundle and container,
// the device's directory (keychain, shared pasteboards), the device profile and what follows
// from it (trusted anchors, emulated name resolution). The game host's main and the test
// harness both start here.
#pragma once

#include <string>
#include <vector>

#include "platform/system/DeviceProfile.h"

namespace platform {

struct EnvironmentOptions {
  std::string bundlePath;          // the app bundle (Info.plist, resources)
  std::string containerDirectory;  // Documents, Library, tmp
  std::string deviceDirectory;     // outlives the container
  sys::DeviceProfile profile = sys::DeviceProfile::pinned();
  // Keychain access groups the app is entitled to, its default first; empty: "<bundle id>".
  std::vector<std::string> keychainAccessGroups;
};

// Applies every option; safe to call again (a relaunch or a second app on the same device).
void installEnvironment(const EnvironmentOptions& options);

// Trusts the profile's extra anchors for TLS, next to the system's (called by installEnvironment;
// again whenever the profile changes).
void applyTrustAnchors(const sys::DeviceProfile& profile);

}  // namespace platform
