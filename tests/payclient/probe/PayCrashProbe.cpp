// Runs as the app on a device given by directories, to show crash capture across processes:
//   probe <bundle dir> <container dir> <device dir> <CA PEM file> crash
//       starts a payment and dereferences null: the process dies by SIGSEGV
//   probe <bundle dir> <container dir> <device dir> <CA PEM file> start
//       starts a payment's transaction log (which sends what the crash left) and prints "ok"
//       once the log endpoint took every file
//   probe <bundle dir> <container dir> <device dir> <CA PEM file> exit <ms>
//       starts gateway requests and exits after that many milliseconds: the exit must be clean
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "payclient/gateway/APayProcessor.h"
#include "payclient/road/APaySDK.h"
#include "payclient/track/MQPTrackManager.h"
#include "payclient/track/MQPTrackUtil.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/environment/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/runtime/LoadHooks.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  objc::runLoadHooks();
  platform::EnvironmentOptions env;
  env.bundlePath = argv[1];
  env.containerDirectory = argv[2];
  env.deviceDirectory = argv[3];
  std::ifstream pem(argv[4]);
  std::stringstream text;
  text << pem.rdbuf();
  env.profile.trustAnchors.push_back(text.str());
  platform::installEnvironment(env);
  std::string op = argv[5];
  auto main = ns::RunLoop::main();

  if (op == "crash") {
    APaySDK::defaultService()->payOrder("partner=\"2088\"&out_trade_no=\"CR1\"", "ZenqorAPayScheme1001",
                                         [](const ns::Dictionary&) {});
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 3;
  }
  if (op == "start") {
    MQPTrackManager::shared()->transactionWillStart("partner=\"2088\"&out_trade_no=\"NEXT\"");
    auto folder = MQPTrackUtil::trackCachePath();
    bool sent = main->runUntil(
        [&] {
          auto entries = folder ? ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(*folder) : std::nullopt;
          return entries && entries->empty();
        },
        20);
    MQPTrackManager::shared()->transactionDidFinish();
    main->runUntil([] { return !MQPTrackManager::shared()->currentLog(); }, 5);
    std::printf("%s", sent ? "ok" : "files left");
    return 0;
  }
  if (op == "exit" && argc >= 7) {
    auto processor = std::make_shared<APayProcessor>();
    int answered = 0;
    for (int i = 0; i < 12; ++i) processor->processOrder("partner=2088", [&](const ns::Dictionary&) { ++answered; });
    main->runUntil([&] { return answered > 0; }, std::atoi(argv[6]) / 1000.0);
    std::exit(0);
  }
  return 2;
}
