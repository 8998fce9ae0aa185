// Wall-clock time for dates, and a monotonic time for intervals.
#pragma once

#include <cstdint>
#include <ctime>

namespace derur {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0;
  int weekday = 4;                       // 0 = Sunday
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch (UTC).
  virtual std::int64_t unixTime() const = 0;
  // Local time now.
  virtual LocalTime localTime() const = 0;
  // Offset of local time from UTC in minutes (east positive), now.
  virtual int utcOffsetMinutes() const = 0;
  // The same offset at another instant (seconds since the epoch), so that a
  // date is shown with the daylight-saving rule of its own day. Clocks with
  // one fixed zone need not override it.
  virtual int utcOffsetMinutesAt(std::int64_t unixTime) const {
    (void)unixTime;
    return utcOffsetMinutes();
  }
  virtual std::int64_t monotonicMs() const = 0;
};

// The process's real clock and time zone.
Clock& SystemClock();

}  // namespace derur
