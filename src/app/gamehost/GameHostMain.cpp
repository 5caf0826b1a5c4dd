// gamehost --config FILE: starts the game host headless on this machine's platform layer with
// the start-up file's game page, bundle, data folder, device profile, trusted anchors, service
// bases and player script, and ends cleanly after "exitAfter" seconds when the file asks for it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/EmulatedWalletApp.h"
#include "app/GameHostConfig.h"
#include "app/GameHostDataFolder.h"
#include "app/GameHostLog.h"
#include "app/GameHostMemory.h"
#include "app/GameHostPlayer.h"
#include "payclient/APayGatewaySettings.h"
#include "app/GameHostStartupFile.h"
#include "platform/core/BoundedThread.h"
#include "platform/core/ExitProducers.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Certificate.h"
#include "platform/security/Keychain.h"
#include "platform/security/Trust.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/Exit.h"
#include "platform/system/LargeBlocks.h"
#include "platform/ui/Application.h"
#include "usercenter/center/screens/ZQSuServiceVC.h"
#include "platform/core/NoDestructor.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: gamehost --config FILE\n");
  return 2;
}

// The data folder the host made for itself (no "data" in the file): it goes when the process
// ends, whichever way it ends normally.
std::mutex gOwnDataMutex;
core::NoDestructor<std::string> gOwnData;

void removeOwnDataFolder() {
  std::string folder;
  {
    std::lock_guard lock(gOwnDataMutex);
    folder.swap(*gOwnData);
  }
  if (folder.empty()) return;
  removeDataFolderAfterItsWriters(folder);
}

// The bundle built next to the program, when the file names none.
std::string defaultBundlePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  fs::path bundle = exe.parent_path() / "GameHost.app";
  return fs::is_directory(bundle, ec) ? bundle.string() : std::string();
}

// The thread that takes the termination signals. The exit stops it like every other thread:
// it is sent one of its own signals with `stopping` set.
struct SignalThread {
  std::mutex mutex;
  bool stopping = false;
  bool waiting = false;
  pthread_t thread{};
  std::unique_ptr<core::BoundedThread> runner;

  void stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    if (waiting) pthread_kill(thread, SIGHUP);
  }
  // Before each wait: false once the exit has stopped it.
  bool goOn() {
    std::lock_guard lock(mutex);
    thread = pthread_self();
    waiting = !stopping;
    return !stopping;
  }
};

// Ctrl-C and termination end the app through the platform's exit, so the user defaults are
// written and a self-made data folder goes. The signals are taken by one thread that waits for
// them; every other thread starts with them blocked.
void handleTerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  static auto* taker = new SignalThread;  // never destroyed: the exit joins its thread
  taker->runner = std::make_unique<core::BoundedThread>([signals] {
    pthread_setname_np(pthread_self(), "Signals");
    int count = 0;
    while (taker->goOn()) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (!taker->goOn()) return;
      if (++count > 1) {
        // The main thread did not end the app: leave at once.
        removeOwnDataFolder();
        std::_Exit(128 + signal);
      }
      dispatch::async(dispatch::main(), [signal] {
        ns::log(ns::format("gamehost: ending on signal %@", std::to_string(signal)));
        sys::exit(128 + signal);
      });
    }
  });
  core::addJoinedExitProducer([] { taker->stop(); }, [](double seconds) { return taker->runner->joinFor(seconds); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--config") return usage();
  // Registered before anything else, so it runs after every other handler at exit (the user
  // defaults' last flush among them).
  std::atexit(removeOwnDataFolder);
  // Before any other thread exists, so all of them inherit the blocked signals.
  handleTerminationSignals();
  // Decoded pictures and answers give their memory back when freed, whichever thread freed them.
  sys::mapLargeBlocksOnTheirOwn();

  ns::ErrorRef error;
  auto config = GameHostConfig::fromFile(argv[2], &error);
  if (!config) {
    std::fprintf(stderr, "gamehost: %s\n", error ? error->localizedDescription().c_str() : "bad configuration");
    return 2;
  }
  std::optional<std::vector<GameHostPlayer::Step>> steps;
  if (config->player) {
    steps = GameHostPlayer::stepsFromFile(*config->player, &error);
    if (!steps) {
      std::fprintf(stderr, "gamehost: player script %s\n", error ? error->localizedDescription().c_str() : "unreadable");
      return 2;
    }
    if (!config->snapshots && GameHostPlayer::hasSnapshotSteps(*steps)) {
      std::fprintf(stderr, "gamehost: player script %s has snapshot steps but the start-up file names no "
                           "\"snapshots\" folder\n", config->player->c_str());
      return 2;
    }
  }

  std::string bundle = config->bundle.value_or(defaultBundlePath());
  if (config->bundle && !fs::is_directory(*config->bundle)) {
    std::fprintf(stderr, "gamehost: no bundle folder %s\n", config->bundle->c_str());
    return 2;
  }

  fs::path data;
  if (config->data) {
    data = *config->data;
  } else {
    // $TMPDIR may name a file, a missing folder or one we cannot write in: one line, status 1.
    std::error_code tempError;
    fs::path temp = fs::temp_directory_path(tempError);
    if (tempError) {
      const char* named = std::getenv("TMPDIR");
      std::fprintf(stderr, "gamehost: cannot make a data folder: the temporary folder %s is not usable: %s\n",
                   named ? named : "", tempError.message().c_str());
      return 1;
    }
    std::string pattern = (temp / "gamehost-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "gamehost: cannot make a data folder in %s: %s\n", temp.c_str(), std::strerror(errno));
      return 1;
    }
    data = pattern;
    std::lock_guard lock(gOwnDataMutex);
    *gOwnData = pattern;
  }
  std::error_code ec;
  fs::create_directories(data / "container", ec);
  if (!ec) fs::create_directories(data / "device", ec);
  if (ec) {
    std::fprintf(stderr, "gamehost: cannot make %s: %s\n", data.c_str(), ec.message().c_str());
    // A "data" that names a file (or holds one where a folder belongs) is a bad start-up file.
    return config->data ? 2 : 1;
  }

  std::string problem;
  if (config->profile) {
    auto text = readStartupFile(*config->profile, &problem);
    if (!text) {
      std::fprintf(stderr, "gamehost: device profile %s\n", problem.c_str());
      return 2;
    }
    auto profile = sys::DeviceProfile::fromJSON(ns::Bytes(text->begin(), text->end()), &error,
                                                fs::path(*config->profile).parent_path().string());
    if (!profile) {
      std::fprintf(stderr, "gamehost: device profile %s: %s\n", config->profile->c_str(),
                   error ? error->localizedDescription().c_str() : "unreadable");
      return 2;
    }
    // The profile's own anchor files are start-up files too: checked here, before the device reads them.
    for (const auto& anchor : profile->trustAnchors) {
      if (anchor.rfind("-----BEGIN", 0) == 0) continue;
      if (!readStartupFile(anchor, &problem)) {
        std::fprintf(stderr, "gamehost: device profile %s: trust anchor %s\n", config->profile->c_str(),
                     problem.c_str());
        return 2;
      }
    }
    sys::DeviceProfile::setCurrent(*profile);
  }
  std::vector<sec::CertificateRef> anchors;
  for (const auto& file : config->anchors) {
    auto pem = readStartupFile(file, &problem);
    if (!pem) {
      std::fprintf(stderr, "gamehost: anchor %s\n", problem.c_str());
      return 2;
    }
    auto certificates = sec::Certificate::createWithPEM(*pem);
    if (certificates.empty()) {
      std::fprintf(stderr, "gamehost: no certificate in %s\n", file.c_str());
      return 2;
    }
    anchors.insert(anchors.end(), certificates.begin(), certificates.end());
  }

  ns::Sandbox::configure((data / "container").string(), (data / "device").string());
  // Saved passwords belong to this data folder's device, never to the user's home.
  sec::Keychain::setDirectory((data / "device").string());
  if (!bundle.empty()) ns::Bundle::setMainBundlePath(bundle);
  if (!anchors.empty()) sec::Trust::setExtraAnchors(anchors);

  installGameHostLog();
  // Decoded pictures are bounded, and memory past a threshold warns the app as a phone would.
  auto memoryWarnings = GameHostMemory::install();
  ns::log(ns::format("gamehost: bundle %@", bundle.empty() ? std::string("(none: the program's folder)") : bundle));
  ns::log(ns::format("gamehost: data folder %@%@", data.string(),
                     std::string(config->data ? "" : " (made for this run, removed at exit)")));
  AppDelegate::configure({config->page, config->gameServiceBase, config->userCenterBase});
  if (config->walletApp) EmulatedWalletApp::install(*config->walletApp);
  // "https://host:port" names the payment provider's gateway (and its log endpoint) there.
  if (config->payGatewayBase) APayGatewaySettings::setGatewayHostOverride(config->payGatewayBase->substr(8));
  if (config->chatPage) ZQSuServiceVC::setChatPageAddress(*config->chatPage);

  // The player's outcome decides the exit status: a failed script ends the host at once, or at
  // "exitAfter" with status 1 when that is set.
  auto playerFailed = std::make_shared<bool>(false);
  if (config->exitAfter) {
    double seconds = *config->exitAfter;
    dispatch::after(seconds, dispatch::main(), [seconds, playerFailed] {
      ns::log(ns::format("gamehost: exiting after %g seconds as configured", seconds));
      sys::exit(*playerFailed ? 1 : 0);
    });
  }
  std::shared_ptr<GameHostPlayer> player;
  if (steps) {
    bool exitOnFailure = !config->exitAfter;
    player = std::make_shared<GameHostPlayer>(std::move(*steps));
    if (config->snapshots) player->setSnapshotFolder(*config->snapshots);
    // Queued now, run by the main run loop once the application has launched.
    dispatch::async(dispatch::main(), [player, playerFailed, exitOnFailure] {
      player->start([playerFailed, exitOnFailure](bool succeeded) {
        if (succeeded) return;
        *playerFailed = true;
        if (exitOnFailure) {
          ns::log("gamehost: the player script failed; exiting");
          sys::exit(1);
        }
      });
    });
  }
  // The application's end goes the way every other end goes: the pages' threads first, then the
  // hooks and the data folder.
  sys::exit(ui::ApplicationMain("AppDelegate"));
  return 0;
}
