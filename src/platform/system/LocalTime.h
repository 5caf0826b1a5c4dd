// The calendar fields of a moment as the device shows them: in the time zone of the installed
// device profile, not the build machine's.
#pragma once

namespace sys {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
};

// `secondsSince1970` (wall time) in the device's time zone; an unknown zone counts as GMT.
LocalTime localTimeAt(double secondsSince1970);

}  // namespace sys
