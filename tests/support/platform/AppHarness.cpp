/*
 * Sets up one test app and puts the process back when it ends. The constructor fixes the clock,
 * makes a temporary root holding the bundle, container and device folders, writes Info.plist,
 * installs the platform environment and joins the list of live harnesses. The destructor drains
 * the main run loop, then either hands its snapshot to the next newer harness or restores the
 * environment, network state and real clock, and deletes its folders. Both reinstall and relaunch
 * pump first and reset user defaults before installing again on the same folders.
 */
#include "support/platform/AppHarness.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/environment/Environment.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLCache.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/system/NetworkState.h"
#include "support/platform/TestCertificates.h"

namespace testing {

namespace fs = std::filesystem;

namespace {
// The harnesses alive, oldest first. One that ends under a newer one (a test replacing its
// harness makes the new one first) hands what it found up to that one, so the last to end
// still puts back what the first found.
std::vector<AppHarness*>& liveHarnesses() {
  static std::vector<AppHarness*> list;
  return list;
}
}  // namespace

AppHarness::AppHarness() : AppHarness(Options()) {}

AppHarness::AppHarness(Options options) : options_(std::move(options)) {
  ns::RunLoop::setMainThread();
  objc::runLoadHooks();
  // clock_ keeps the manual clock reachable for advance; on the real clock it stays null and
  // advance raises.
  if (options_.manualClock) {
    clock_ = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock_);
  } else {
    core::Clock::setCurrent(core::Clock::real());
  }
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so on success pattern
  // holds the folder it made.
  std::string pattern = (fs::temp_directory_path() / "gamehost-app-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) objc::Exception::raise(objc::kInternalInconsistencyException, "cannot make a temporary directory");
  rootDir_ = pattern;
  bundleDir_ = rootDir_ + "/App.app";
  containerDir_ = rootDir_ + "/container";
  // A given device directory belongs to another harness, so ownsDeviceDir_ turns false and the
  // destructor leaves it in place.
  if (options_.deviceDirectory.empty()) {
    deviceDir_ = rootDir_ + "/device";
  } else {
    deviceDir_ = options_.deviceDirectory;
    ownsDeviceDir_ = false;
  }
  fs::create_directories(bundleDir_);

  // The copy leaves options_.info untouched. The bundle identifier is always overwritten, while
  // the other three keys are filled only when absent, so an info carrying CFBundleVersion "7"
  // keeps "7".
  ns::Dictionary info = options_.info.mutableCopy();
  info.setObject(options_.bundleIdentifier, "CFBundleIdentifier");
  if (!info.contains("CFBundleName")) info.setObject("GameHost", "CFBundleName");
  if (!info.contains("CFBundleShortVersionString")) info.setObject("1.0.0", "CFBundleShortVersionString");
  if (!info.contains("CFBundleVersion")) info.setObject("1", "CFBundleVersion");
  ns::PropertyListSerialization::writeToFile(info, bundleDir_ + "/Info.plist", true, ns::NSPropertyListXMLFormat_v1_0);

  // The anchor goes into options_.profile before install, so this install and any later reinstall
  // or relaunch carry it, and it is added only once.
  if (options_.trustTestCA) options_.profile.trustAnchors.push_back(TestCertificates::shared()->ca().certificatePEM);
  sys::NetworkState::shared().reset();
  install();
  ns::URLCache::resetSharedURLCache();  // each app its own, in its own caches folder
  // Pushed last, so the list stays in construction order, oldest first.
  liveHarnesses().push_back(this);
}

AppHarness::~AppHarness() {
  // Queued work runs before user defaults are reset, while this app's environment is still
  // installed.
  ns::RunLoop::main()->runUntilIdle();
  ns::UserDefaults::resetStandardUserDefaults();
  auto& live = liveHarnesses();
  auto self = std::find(live.begin(), live.end(), this);
  // before_ is taken before the constructor body runs. With A made, then B (whose snapshot shows
  // A's setup), ending A moves the original snapshot into B, so ending B later restores the state
  // from before A.
  if (self + 1 < live.end()) {
    // The newer harness's app is the one running: its environment, network and clock stay.
    (*(self + 1))->before_ = std::move(before_);
  } else {
    before_.restore();
    sys::NetworkState::shared().reset();
    core::Clock::setCurrent(core::Clock::real());
  }
  live.erase(self);
  // The error_code overloads keep a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(bundleDir_, ec);
  fs::remove_all(containerDir_, ec);
  if (ownsDeviceDir_) fs::remove_all(deviceDir_, ec);
  fs::remove_all(rootDir_, ec);
}

// Used by the constructor, reinstall and relaunch, each time from the same folders and profile.
void AppHarness::install() {
  platform::EnvironmentOptions env;
  env.bundlePath = bundleDir_;
  env.containerDirectory = containerDir_;
  env.deviceDirectory = deviceDir_;
  env.profile = options_.profile;
  platform::installEnvironment(env);
}

void AppHarness::addBundleFile(const std::string& relativePath, const std::string& contents) {
  addBundleFile(relativePath, ns::Bytes(contents.begin(), contents.end()));
}

void AppHarness::addBundleFile(const std::string& relativePath, const ns::Bytes& contents) {
  fs::path p = fs::path(bundleDir_) / relativePath;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

void AppHarness::pump() {
  // Timers hand what fell due to the run loop first, so the following run sees that work.
  dispatch::settleTimers();
  ns::RunLoop::main()->runUntilIdle();
}

bool AppHarness::pumpUntil(const std::function<bool()>& pred, double realTimeoutSeconds) {
  return ns::RunLoop::main()->runUntil(pred, realTimeoutSeconds);
}

void AppHarness::advance(double seconds) {
  if (!clock_) objc::Exception::raise(objc::kInternalInconsistencyException, "advance needs the manual clock");
  clock_->advance(seconds);
  // Pumping after the move lets timers due at the new time fire before advance returns.
  pump();
}

void AppHarness::reinstall() {
  pump();
  ns::UserDefaults::resetStandardUserDefaults();
  std::error_code ec;
  // Only the container goes; the device directory and bundle survive, as after uninstalling and
  // installing again.
  fs::remove_all(containerDir_, ec);
  install();
}

void AppHarness::relaunch() {
  pump();
  // Flushing before the reset writes pending defaults to disk, so the next app instance reads them
  // back.
  ns::UserDefaults::flushStandardUserDefaults();
  ns::UserDefaults::resetStandardUserDefaults();
  install();
}

}  // namespace testing
