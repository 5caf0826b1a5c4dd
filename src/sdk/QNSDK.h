// The game's entry to the game-service SDK: made once, it brings up both modules and loads the
// plugins; initWithParams gives it the game parameters, sets up the retry queue and initialises
// every plugin (the platform plugin then reports init success through the platform module).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace ui {
class ViewController;
}

class QNSDK;
using QNSDKRef = std::shared_ptr<QNSDK>;

class QNSDK {
 public:
  // The shared instance; the first call runs init.
  static QNSDKRef getInstance();

  // Gets both modules (so they exist and are registered), loads the plugins, sets the HUD's
  // defaults.
  QNSDK();

  // Raises objc::Exception "init" ("初始化参数为空") for absent or empty parameters; otherwise
  // sets up the retry queue, stores the app info in the data centre and initialises every plugin.
  void initWithParams(const std::optional<ns::Dictionary>& params);
  void setDebug(bool debug);
  void setAppRootViewController(std::shared_ptr<ui::ViewController> controller);
  std::string getSDKVersion() const;

  // Forgets every process-wide object of the SDK (facade, modules, plugins, data centre, retry
  // queue) so the next test starts from nothing.
  static void resetForTesting();
};
