// Runs as the app on a device given by directories and reads or writes one value through the
// keychain bindings, so tests can show values outliving the process that stored them.
//   probe <bundle dir> <container dir> <device dir> get <key>          prints the value or "<none>"
//   probe <bundle dir> <container dir> <device dir> set <key> <value>  prints "ok"
#include <cstdio>
#include <string>

#include "payclient/keychain/APKKeychainBindings.h"
#include "platform/environment/Environment.h"
#include "platform/runtime/LoadHooks.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  objc::runLoadHooks();
  platform::EnvironmentOptions env;
  env.bundlePath = argv[1];
  env.containerDirectory = argv[2];
  env.deviceDirectory = argv[3];
  platform::installEnvironment(env);
  std::string op = argv[4];
  std::string key = argv[5];
  auto bindings = APKKeychainBindings::sharedKeychainBindings();
  if (op == "get") {
    auto value = bindings->objectForKey(key);
    std::printf("%s", value ? value->c_str() : "<none>");
    return 0;
  }
  if (op == "set" && argc >= 7) {
    bindings->setObject(std::string(argv[6]), key);
    std::printf("ok");
    return 0;
  }
  return 2;
}
