// gamehost --config FILE: starts the game host headless on this machine's platform layer with
// the start-up file's game page, data folder, device profile, trusted anchors and service bases,
// and ends cleanly after "exitAfter" seconds when the file asks for it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/GameHostConfig.h"
#include "app/GameHostLog.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Uuid.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/Exit.h"
#include "platform/ui/Application.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: gamehost --config FILE\n");
  return 2;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--config") return usage();
  ns::ErrorRef error;
  auto config = GameHostConfig::fromFile(argv[2], &error);
  if (!config) {
    std::fprintf(stderr, "gamehost: %s\n", error ? error->localizedDescription().c_str() : "bad configuration");
    return 2;
  }

  namespace fs = std::filesystem;
  fs::path data = config->data ? fs::path(*config->data)
                               : fs::temp_directory_path() / ("gamehost-" + ns::makeUUIDString());
  std::error_code ec;
  fs::create_directories(data / "container", ec);
  fs::create_directories(data / "device", ec);
  if (ec) {
    std::fprintf(stderr, "gamehost: cannot make %s: %s\n", data.c_str(), ec.message().c_str());
    return 1;
  }
  ns::Sandbox::configure((data / "container").string(), (data / "device").string());
  if (config->bundle) ns::Bundle::setMainBundlePath(*config->bundle);

  if (config->profile) {
    auto profile = sys::DeviceProfile::fromFile(*config->profile, &error);
    if (!profile) {
      std::fprintf(stderr, "gamehost: device profile %s: %s\n", config->profile->c_str(),
                   error ? error->localizedDescription().c_str() : "unreadable");
      return 2;
    }
    sys::DeviceProfile::setCurrent(*profile);
  }
  std::vector<sec::CertificateRef> anchors;
  for (const auto& file : config->anchors) {
    auto certificates = sec::Certificate::createWithPEM(readFile(file));
    if (certificates.empty()) {
      std::fprintf(stderr, "gamehost: no certificate in %s\n", file.c_str());
      return 2;
    }
    anchors.insert(anchors.end(), certificates.begin(), certificates.end());
  }
  if (!anchors.empty()) sec::Trust::setExtraAnchors(anchors);

  installGameHostLog();
  AppDelegate::configure({config->page, config->gameServiceBase});
  if (config->exitAfter) {
    double seconds = *config->exitAfter;
    dispatch::after(seconds, dispatch::main(), [seconds] {
      ns::log(ns::format("gamehost: exiting after %g seconds as configured", seconds));
      sys::exit(0);
    });
  }
  return ui::ApplicationMain("AppDelegate");
}
