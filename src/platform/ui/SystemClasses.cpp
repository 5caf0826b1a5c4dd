/*
 * classNamed looks a class up by name but hides those listed in kArrivals while the device's
 * parsed system version is below their listed version.
 */
#include "platform/ui/SystemClasses.h"

#include <string>

#include "platform/core/TextValues.h"
#include "platform/system/Device.h"

namespace ui {

namespace {

struct Arrival {
  std::string_view name;
  double systemVersion;
};

constexpr Arrival kArrivals[] = {
    {"UIAlertController", 8.0},
    {"UIAlertAction", 8.0},
};

}  // namespace

objc::ClassRef classNamed(std::string_view name) {
  for (const Arrival& arrival : kArrivals) {
    if (arrival.name != name) continue;
    // For example "7.1" parses to 7.1, below 8.0, so the alert classes come back as nullptr.
    double running = ns::doubleValue(sys::Device::currentDevice()->systemVersion());
    if (running < arrival.systemVersion) return nullptr;
  }
  return objc::getClass(name);
}

}  // namespace ui
