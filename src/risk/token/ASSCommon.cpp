/*
 * Chooses the gateway URL from a process-wide mode and the Info.plist host settings, and compares
 * the system version with 8.4.1.
 */
#include "risk/token/ASSCommon.h"

#include <atomic>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/system/Device.h"

namespace risk {

namespace {

// Atomic, so a mode set on one thread is seen by getRPCURL running on a worker.
std::atomic<int> gMode{0};

std::string setting(const char* key, const char* fallback) {
  auto bundle = ns::Bundle::mainBundle();
  ns::Value value = bundle ? bundle->objectForInfoDictionaryKey(key) : ns::Value();
  const std::string* text = value.string();
  // An empty setting counts as missing, so the default host is used.
  return text && !text->empty() ? *text : std::string(fallback);
}

}  // namespace

void ASSCommon::setupEnvironmentMode(int mode) { gMode = mode; }
int ASSCommon::environmentMode() { return gMode; }

std::string ASSCommon::getRPCURL() {
  switch (gMode.load()) {
    case 2: return "http://" + setting(kTestHostKey, "mobilegw.test.apay.invalid") + "/mgw.htm";
    case 3: return "http://" + setting(kStableHostKey, "mobilegw.stable.apay.invalid") + "/mgw.htm";
    default: return "https://" + setting(kProductionHostKey, "mobilegw.apay.invalid") + "/mgw.htm";
  }
}

std::string ASSCommon::getServerHost() {
  auto url = ns::URL::URLWithString(getRPCURL());
  return url ? url->host().value_or("") : std::string();
}

bool ASSCommon::useURLWhitelist() {
  // Numeric comparison, part by part, with "8.4.1".
  std::istringstream version(sys::Device::currentDevice()->systemVersion());
  const int reference[3] = {8, 4, 1};
  for (int i = 0; i < 3; ++i) {
    int part = 0;
    // A missing or non-numeric part reads as 0. For example, "8.4" compares as 8.4.0 and returns
    // false at the third part.
    if (!(version >> part)) part = 0;
    if (part != reference[i]) return part > reference[i];
    if (version.peek() == '.') version.get();
  }
  int extra = 0;
  return static_cast<bool>(version >> extra) && extra > 0;
}

}  // namespace risk
