/*
 * Records the process-wide settings an app harness replaces and puts them back. take() reads each
 * one from its owner, and restore() writes each back in the same order and then rebuilds the
 * shared URL cache. restore() reads the saved device profile through its pointer, so it expects a
 * snapshot made by take().
 */
#include "support/platform/EnvironmentSnapshot.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLCache.h"
#include "platform/security/Keychain.h"
#include "platform/security/Trust.h"

namespace testing {

EnvironmentSnapshot EnvironmentSnapshot::take() {
  EnvironmentSnapshot s;
  if (ns::Sandbox::isConfigured()) s.sandbox_ = SandboxRoots{ns::Sandbox::containerDirectory(), ns::Sandbox::deviceDirectory()};
  s.bundlePath_ = ns::Bundle::mainBundle()->bundlePath();
  s.keychainDirectory_ = sec::Keychain::directory();
  s.keychainGroups_ = sec::Keychain::accessGroups();
  s.keychainLocked_ = sec::Keychain::isLocked();
  s.profile_ = sys::DeviceProfile::current();
  s.anchors_ = sec::Trust::extraAnchors();
  s.resolver_ = sc::Reachability::nameResolver();
  return s;
}

void EnvironmentSnapshot::restore() const {
  // When no sandbox was configured at take(), restore resets it instead of configuring one, so a
  // sandbox the harness set up does not outlive it.
  if (sandbox_) ns::Sandbox::configure(sandbox_->container, sandbox_->device);
  else ns::Sandbox::resetForTesting();
  ns::Bundle::setMainBundlePath(bundlePath_);
  sec::Keychain::setDirectory(keychainDirectory_);
  sec::Keychain::setAccessGroups(keychainGroups_);
  sec::Keychain::setLocked(keychainLocked_);
  sys::DeviceProfile::setCurrent(*profile_);
  sec::Trust::setExtraAnchors(anchors_);
  sc::Reachability::setNameResolver(resolver_);
  // The cache made for the app lived in its caches folder.
  ns::URLCache::resetSharedURLCache();
}

}  // namespace testing
