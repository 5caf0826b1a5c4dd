// One app on one emulated device for a test: a temporary bundle, container and device
// directory, the device profile (with the test CA trusted), the platform clock (manual unless
// asked otherwise) and the test thread as the main thread. Tests pump the main run loop and
// advance time through it instead of sleeping. When it ends, the process's environment is what
// it was before.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/system/DeviceProfile.h"
#include "support/platform/EnvironmentSnapshot.h"
#include "support/platform/HangGuard.h"

namespace testing {

class AppHarness {
 public:
  struct Options {
    bool manualClock = true;
    std::string bundleIdentifier = "com.gamehost.test";
    ns::Dictionary info;  // more Info.plist keys
    sys::DeviceProfile profile = sys::DeviceProfile::pinned();
    bool trustTestCA = true;
    // An existing device directory to share (a second app on the same device).
    std::string deviceDirectory;
  };

  AppHarness();
  explicit AppHarness(Options options);
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  const std::string& bundleDirectory() const { return bundleDir_; }
  const std::string& containerDirectory() const { return containerDir_; }
  const std::string& deviceDirectory() const { return deviceDir_; }
  // The manual clock (null when the harness runs on the real clock).
  core::ManualClock* clock() const { return clock_.get(); }

  // Writes a file into the app bundle (folders are made as needed).
  void addBundleFile(const std::string& relativePath, const std::string& contents);
  void addBundleFile(const std::string& relativePath, const ns::Bytes& contents);

  // Runs everything ready on the main run loop, without waiting.
  void pump();
  // Runs the main run loop until pred holds or the real-time guard passes.
  bool pumpUntil(const std::function<bool()>& pred, double realTimeoutSeconds = kHangGuard);
  // Moves the manual clock on, lets timers on every queue hand off what fell due, and pumps.
  void advance(double seconds);

  // Uninstalls and installs the app again: the container is wiped, the device directory kept.
  void reinstall();
  // Ends the app and starts it again on the same directories (user defaults flushed and read
  // back from disk).
  void relaunch();

 private:
  void install();
  EnvironmentSnapshot before_ = EnvironmentSnapshot::take();
  Options options_;
  std::string rootDir_;
  std::string bundleDir_;
  std::string containerDir_;
  std::string deviceDir_;
  bool ownsDeviceDir_ = true;
  std::shared_ptr<core::ManualClock> clock_;
};

}  // namespace testing
