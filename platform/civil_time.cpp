/*
 * Converts between day or second counts from 1970 and calendar dates using integer arithmetic
 * alone. Both directions count days from 1 March of year 0, so a leap day falls at the end of its
 * counting year, and both rely on FloorDiv to stay right before 1970.
 */
#include <platform/civil_time.h>

namespace derur {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates towards zero, so an inexact negative quotient is lowered by one: -1 /
  // 400 gives 0, corrected to -1.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The era/day-of-era method: 400-year eras of 146097 days, years starting in March.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  std::int64_t era = FloorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (month + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 1970-01-01 was a Thursday.
int WeekdayOfDays(std::int64_t days) { return static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7); }

CivilTime CivilFromSeconds(std::int64_t seconds) {
  std::int64_t days = FloorDiv(seconds, 86400);
  std::int64_t secondOfDay = seconds - days * 86400;
  std::int64_t z = days + 719468;
  std::int64_t era = FloorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Removes the leap days before dividing; on the era's last day, 146096, this gives 145999 / 365
  // = 399, not 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<int>(secondOfDay / 3600);
  c.minute = static_cast<int>(secondOfDay / 60 % 60);
  c.second = static_cast<int>(secondOfDay % 60);
  c.weekday = WeekdayOfDays(days);
  return c;
}

}  // namespace derur
