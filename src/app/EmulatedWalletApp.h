// The payment provider's wallet app on the emulated device ("apaymatrixbwf0cml3"), as the host's
// start-up file sets it ("walletApp"): asked to pay, it takes the front and, after its delay,
// returns to the host through our return URL ("ZenqorAPayScheme" + game id, host "safepay") with
// its result status, the way the real wallet answers the payment client. With a "notify" address
// it first tells the merchant's server of a payment it answers "9000" for, as the provider does
// before the wallet returns: a POST with the form field "o" = the order it was asked to pay.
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
  // percent-escaped. A pair whose value would be empty is left out, so that the return reads back
  // as exactly the memo and result it carries.
  static std::string returnURL(const std::string& returnScheme, const std::string& status);
  // The order number ("out_trade_no") of the order string the payment client's launch URL
  // carries, or "" when there is none.
  static std::string orderNumberOf(const std::string& launchURL);
};
