// Puts the user-center SDK's resource bundle ("ZQSDK.bundle": layout files and images) from the
// source tree into a test app's bundle, as the application carries it.
#pragma once

#include <filesystem>
#include <string>

#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"

namespace uctest {

inline void installSdkBundle(testing::AppHarness& app) {
  namespace fs = std::filesystem;
  fs::path target = fs::path(app.bundleDirectory()) / "ZQSDK.bundle";
  fs::create_directories(target);
  fs::copy(GAMEHOST_ZQSDK_BUNDLE, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace uctest
