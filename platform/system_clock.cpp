/*
 * Reads wall time, local calendar time, UTC offsets and a monotonic counter from the POSIX clocks,
 * through one shared object that loads the time zone when the first SystemClock call builds it.
 */
#include <platform/clock.h>

#include <time.h>

namespace derur {

namespace {

class RealClock : public Clock {
 public:
  // localtime_r need not read TZ itself.
  RealClock() { tzset(); }

  std::int64_t unixTime() const override { return now().tv_sec; }

  LocalTime localTime() const override {
    // One reading serves both seconds and milliseconds, so the two cannot fall on either side of a
    // second's change.
    timespec ts = now();
    tm t = local(ts.tv_sec);
    LocalTime out;
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec > 59 ? 59 : t.tm_sec;  // a leap second shows as :59
    out.weekday = t.tm_wday;
    out.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return out;
  }

  // tm_gmtoff counts seconds east of UTC: 32400 gives 540.
  int utcOffsetMinutes() const override { return static_cast<int>(local(now().tv_sec).tm_gmtoff / 60); }

  int utcOffsetMinutesAt(std::int64_t unixTime) const override {
    // An instant past what struct tm can hold gets today's offset.
    time_t seconds = static_cast<time_t>(unixTime);
    tm t{};
    // Casting back reveals a time_t too narrow for the value.
    if (static_cast<std::int64_t>(seconds) != unixTime || !localtime_r(&seconds, &t)) return utcOffsetMinutes();
    return static_cast<int>(t.tm_gmtoff / 60);
  }

  std::int64_t monotonicMs() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Differences alone mean something here; setting the wall clock does not move it.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

 private:
  static timespec now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
  }
  static tm local(time_t seconds) {
    tm t{};
    localtime_r(&seconds, &t);
    return t;
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace derur
