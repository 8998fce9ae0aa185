/*
 * Copies the three date options out of the full settings, leaving the rest behind.
 */
#include <settings/date_settings.h>

namespace derur {

DateSettings DateSettingsOf(const AppSettings& settings) {
  DateSettings dates;
  dates.TimeZone = settings.TimeZone;
  dates.DateFormat = settings.DateFormat;
  dates.TimeFormat = settings.TimeFormat;
  return dates;
}

}  // namespace derur
