// Reading the gateway's onload command text ("js://wappay('..')", "loc:openweb('..')", ...) into
// the command dictionaries the route follows. Texts come from the network: every reader here is
// linear in the text and never throws.
#pragma once

#include <string>

#include "platform/core/Value.h"

class APayCommandParser {
 public:
  // One command, or nil for a text of no known form.
  static ns::Value processJSCommand(const std::string& text);
  // The pieces between ";" read in order; "update_tid" pieces save the terminal id, the last
  // "wappay", "h5pay" or "confirm" is the result (nil when none).
  static ns::Value analyseJSCommand(const std::string& text);
  // The address of the wallet's store page ("/cn/app/wallet-plus/id100000001?mt=8").
  static std::string walletPlusStorePage();
};
