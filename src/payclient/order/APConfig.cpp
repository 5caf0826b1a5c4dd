/*
 * Copies three entries of a configuration dictionary into standard user defaults under "ap_" keys.
 * configContent is held on the instance and is not touched by updateConfig.
 */
#include "payclient/order/APConfig.h"

#include "payclient/NSStringAPEX.h"
#include "platform/foundation/UserDefaults.h"

OBJC_REGISTER(APConfig, NSObject) {}

void APConfig::updateConfig(const ns::Value& config) {
  auto dict = config.dictionary();
  if (!dict) return;
  auto defaults = ns::UserDefaults::standardUserDefaults();
  // An absent or empty tbreturl leaves the stored one as it was.
  if (const auto tbreturl = NSStringAPEX::textOf((*dict)["tbreturl"]); tbreturl && !tbreturl->empty())
    defaults->setObjectIfStorable(*tbreturl, "ap_tbreturl");
  ns::Value interval = (*dict)["configQueryInterval"];
  // The interval is stored as text: a number 30 becomes "30", and anything else, absence included,
  // becomes "10".
  defaults->setObject(interval.isNumber() ? interval.number()->stringValue() : std::string("10"),
                      "ap_stop_fetch_config_time");
  // Only string "scheme" values of dictionary elements are kept, in order; a list with none stores
  // an empty array.
  if (auto list = (*dict)["launchAppSwitch"].array()) {
    ns::Array schemes;
    for (const ns::Value& element : *list) {
      auto item = element.dictionary();
      if (!item) continue;
      ns::Value scheme = (*item)["scheme"];
      if (scheme.isString()) schemes.addObject(scheme);
    }
    defaults->setObjectIfStorable(schemes, "ap_launch_scheme");
  } else {
    defaults->removeObjectForKey("ap_launch_scheme");
  }
}
