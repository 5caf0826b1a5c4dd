/*
 * Installs the emulated environment in an order each step relies on. The bundle path is set first
 * because the bundle identifier read next names the default sandbox and keychain access group,
 * with "gamehost" when it is empty. The keychain directory is taken from the sandbox only after
 * the sandbox has been configured.
 */
#include "platform/environment/Environment.h"

#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Certificate.h"
#include "platform/security/Keychain.h"
#include "platform/security/Trust.h"
#include "platform/system/NetworkState.h"
#include "platform/system/Reachability.h"

namespace platform {

void applyTrustAnchors(const sys::DeviceProfile& profile) {
  std::vector<sec::CertificateRef> anchors;
  for (auto& pem : profile.trustAnchorPEMs()) {
    auto certs = sec::Certificate::createWithPEM(pem);
    // A PEM that yields no certificate is logged and skipped; the anchors from the others are
    // still installed.
    if (certs.empty()) ns::Log("Device profile: a trust anchor could not be read");
    for (auto& c : certs) anchors.push_back(c);
  }
  sec::Trust::setExtraAnchors(std::move(anchors));
}

void installEnvironment(const EnvironmentOptions& options) {
  if (!options.bundlePath.empty()) ns::Bundle::setMainBundlePath(options.bundlePath);
  std::string bundleId = ns::Bundle::mainBundle()->bundleIdentifier();
  // Both directories are needed: with only one given, a sandbox already configured is kept,
  // otherwise the default one is made.
  if (!options.containerDirectory.empty() && !options.deviceDirectory.empty())
    ns::Sandbox::configure(options.containerDirectory, options.deviceDirectory);
  else if (!ns::Sandbox::isConfigured())
    ns::Sandbox::configureDefault(bundleId.empty() ? "gamehost" : bundleId);

  sys::DeviceProfile::setCurrent(options.profile);
  applyTrustAnchors(options.profile);

  sec::Keychain::setDirectory(ns::Sandbox::deviceDirectory());
  std::vector<std::string> groups = options.keychainAccessGroups;
  if (groups.empty()) groups.push_back(bundleId.empty() ? "gamehost" : bundleId);
  sec::Keychain::setAccessGroups(groups);

  // The emulated device resolves every name the emulated network can reach.
  sc::Reachability::setNameResolver(
      [](const std::string& host) { return !sys::NetworkState::shared().isHostUnreachable(host); });
}

}  // namespace platform
