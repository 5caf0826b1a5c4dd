/*
 * Converts a wall-clock time in seconds into calendar fields with an ICU Gregorian calendar set to
 * the time zone named by the current device profile.
 */
#include "platform/system/LocalTime.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "platform/system/DeviceProfile.h"

namespace sys {

LocalTime localTimeAt(double secondsSince1970) {
  LocalTime out;
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(DeviceProfile::current()->timeZone)));
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the zone, so the unique_ptr releases it rather than deleting it.
  icu::GregorianCalendar calendar(zone.release(), status);
  // If the calendar cannot be built, the defaults are returned: 1970-01-01 00:00:00.
  if (U_FAILURE(status)) return out;
  // ICU takes milliseconds, and the fraction is dropped first: 59.9 s becomes 59000 ms, which
  // still reads second 59.
  calendar.setTime(std::floor(secondsSince1970) * 1000.0, status);
  out.year = calendar.get(UCAL_YEAR, status);
  // ICU counts months from 0, so January comes back as 0 and is stored as 1.
  out.month = calendar.get(UCAL_MONTH, status) + 1;
  out.day = calendar.get(UCAL_DATE, status);
  out.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
  out.minute = calendar.get(UCAL_MINUTE, status);
  out.second = calendar.get(UCAL_SECOND, status);
  return out;
}

}  // namespace sys
