// The payment provider's wallet app on the emulated device ("apaymatrixbwf0cml3"), as the host's
// start-up file sets it ("walletApp"): asked to pay, it takes the front, and after its delay
// returns to the host through our return URL ("ZenqorAPayScheme" + game id, host "safepay") with
// its result status, the way the real wallet answers the payment client.
#pragma once

#include <string>

#include "app/GameHostConfig.h"
#include "platform/ui/EmulatedApps.h"

class EmulatedWalletApp {
 public:
  static constexpr const char* kScheme = "apaymatrixbwf0cml3";

  // Installs the wallet app (replacing an earlier one for its scheme).
  static ui::EmulatedAppRef install(const GameHostWalletApp& setting);
  // The return URL for a status: "<scheme>://safepay/?resultStatus={…};memo={…};result={…}", braces
  // percent-escaped.
  static std::string returnURL(const std::string& returnScheme, const std::string& status);
};
