// The system version of the emulated device, for the few steps the HUDs take differently on
// older systems (the status HUD's blur before 9.0, its orientation handling before 8.0).
#pragma once

// True when the device profile's system version is at least major.minor.
bool hudSystemVersionAtLeast(int major, int minor = 0);
