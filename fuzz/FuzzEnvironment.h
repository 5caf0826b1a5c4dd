// Fuzz targets whose readers keep what they read (files, keychain items, user defaults) run as
// the app on a throw-away device: a gateway answer may make the payment client store a terminal
// id, and the device identifier reads its records back from all three.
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
