// Where the app may keep files: its own container (Documents, Library, Library/Caches,
// Library/Preferences, tmp), which a reinstall wipes, and the emulated device's directory
// (keychain, shared pasteboards), which outlives the container and is shared by every app
// container on the same emulated device. The host or the test harness chooses both roots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Value.h"

namespace ns {

class Sandbox {
 public:
  // Makes `containerDirectory` the app's home and `deviceDirectory` the device's directory,
  // creating both (mode 0700) and the container's standard folders. Before the switch the
  // will-change observers run (user defaults flush to the old container); after it the
  // did-change observers run (user defaults reload from the new one).
  static void configure(const std::string& containerDirectory, const std::string& deviceDirectory);
  // The defaults of a real run: $XDG_DATA_HOME (or ~/.local/share)/gamehost/containers/<bundle id>
  // and .../gamehost/device. Used on first use when nothing was configured.
  static void configureDefault(const std::string& bundleIdentifier);
  static bool isConfigured();
  // Back to nothing configured, as when the process started (the will-change observers run, so
  // user defaults flush to the old container); the next look sets up the default one. For a
  // test harness whose container is about to be removed.
  static void resetForTesting();

  static std::string containerDirectory();
  static std::string deviceDirectory();
  static std::string documentsDirectory();
  static std::string libraryDirectory();
  static std::string cachesDirectory();
  static std::string preferencesDirectory();
  static std::string temporaryDirectory();  // without the trailing slash

  // Counts configure() calls, so caches keyed by the container can tell it changed.
  static std::uint64_t generation();

  using Observer = std::function<void()>;
  // Both run on the configuring thread, outside every sandbox lock. Returns a token.
  static int addObserver(Observer willChange, Observer didChange);
  static void removeObserver(int token);

  // A name usable as one path component: characters other than letters, digits, ".", "-" and
  // "_" become "_", and "", "." and ".." become "_".
  static std::string safeComponent(const std::string& name);
};

// The app's home directory (its container).
std::string NSHomeDirectory();
// The app's temporary directory, ending in "/".
std::string NSTemporaryDirectory();

enum NSSearchPathDirectory : unsigned long {
  NSApplicationDirectory = 1,
  NSLibraryDirectory = 5,
  NSUserDirectory = 7,
  NSDocumentationDirectory = 8,
  NSDocumentDirectory = 9,
  NSAutosavedInformationDirectory = 11,
  NSDesktopDirectory = 12,
  NSCachesDirectory = 13,
  NSApplicationSupportDirectory = 14,
  NSDownloadsDirectory = 15,
  NSMoviesDirectory = 17,
  NSMusicDirectory = 18,
  NSPicturesDirectory = 19,
  NSAllApplicationsDirectory = 100,
  NSAllLibrariesDirectory = 101,
};

enum NSSearchPathDomainMask : unsigned long {
  NSUserDomainMask = 1,
  NSLocalDomainMask = 2,
  NSNetworkDomainMask = 4,
  NSSystemDomainMask = 8,
  NSAllDomainsMask = 0x0ffff,
};

// The app sees only its own user domain: other domains list nothing. Paths start with "~"
// unless expandTilde is set. The directories need not exist.
Array NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, unsigned long domainMask,
                                          bool expandTilde);

}  // namespace ns
