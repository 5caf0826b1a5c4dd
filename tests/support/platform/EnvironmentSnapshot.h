// What an app harness replaces in the process (the sandbox, the main bundle, the keychain's
// directory, groups and lock, the device profile and trusted anchors, the name resolver) taken
// before it installs its app and put back when it ends, with the shared URL cache made afresh:
// nothing process-wide points into the folders the harness removes, and the next test (or the
// harness around it) starts from the state it had.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/Certificate.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/Reachability.h"

namespace testing {

class EnvironmentSnapshot {
 public:
  static EnvironmentSnapshot take();
  void restore() const;

 private:
  struct SandboxRoots {
    std::string container;
    std::string device;
  };
  std::optional<SandboxRoots> sandbox_;  // none: nothing was configured
  std::string bundlePath_;
  std::string keychainDirectory_;
  std::vector<std::string> keychainGroups_;
  bool keychainLocked_ = false;
  std::shared_ptr<const sys::DeviceProfile> profile_;
  std::vector<sec::CertificateRef> anchors_;
  sc::Reachability::NameResolver resolver_;
};

}  // namespace testing
