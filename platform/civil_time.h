// Calendar arithmetic on the proleptic Gregorian calendar, in 64 bits, with
// no time zone database involved.
#pragma once

#include <cstdint>

namespace derur {

// Rounds towards minus infinity.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);
// Days since 1970-01-01.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
// 0 is Sunday.
int WeekdayOfDays(std::int64_t days);

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second, weekday;
};

// The date and time of seconds since the epoch (no zone applied).
CivilTime CivilFromSeconds(std::int64_t seconds);

}  // namespace derur
