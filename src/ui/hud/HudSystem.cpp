/*
 * Reads the device's version string as major.minor, a missing minor counting as 0, and compares
 * major first, then minor.
 */
#include "ui/hud/HudSystem.h"

#include <cstdio>
#include <string>

#include "platform/system/Device.h"

bool hudSystemVersionAtLeast(int major, int minor) {
  std::string version = sys::Device::currentDevice()->systemVersion();
  int a = 0, b = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &a, &b) < 1) return true;  // unknown: treat as current
  return a > major || (a == major && b >= minor);
}
