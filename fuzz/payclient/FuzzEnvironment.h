// The fuzz targets run the payment client's readers as the app on a throw-away device, since a
// gateway answer may make them store a terminal id in the keychain.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/environment/Environment.h"
#include "platform/runtime/LoadHooks.h"

inline void installFuzzEnvironment() {
  char root[] = "/tmp/payfuzz-XXXXXX";
  if (!::mkdtemp(root)) std::abort();
  std::string base = root;
  platform::EnvironmentOptions env;
  env.bundlePath = base + "/App.app";
  env.containerDirectory = base + "/container";
  env.deviceDirectory = base + "/device";
  objc::runLoadHooks();
  platform::installEnvironment(env);
}
