/*
 * Derives wall time from monotonic time plus a mark, a pair of readings taken at the same moment.
 * Setting the time moves the mark only; advance() and a followed loop move the monotonic side, and
 * the wall clock goes along.
 */
#include <platform/sim/sim_clock.h>

namespace derur {

LocalTime CivilFromUnixMs(std::int64_t unixMs) {
  const CivilTime c = CivilFromSeconds(FloorDiv(unixMs, 1000));
  LocalTime t;
  t.year = static_cast<int>(c.year);
  t.month = c.month;
  t.day = c.day;
  t.hour = c.hour;
  t.minute = c.minute;
  t.second = c.second;
  t.weekday = c.weekday;
  // The remainder is never negative because the division rounds down: for -1 ms the second is -1
  // and the millisecond is -1 + 1000 = 999.
  t.millisecond = static_cast<int>(unixMs - FloorDiv(unixMs, 1000) * 1000);
  return t;
}

// Midnight UTC, which the default offset of 540 minutes shows as 09:00.
SimClock::SimClock() : unixMsAtMark_(DaysFromCivil(2000, 1, 1) * 86400000) {}

std::int64_t SimClock::monotonicMs() const { return (loop_ ? loop_->now() : 0) + ownMonotonicMs_; }

std::int64_t SimClock::unixMs() const { return unixMsAtMark_ + (monotonicMs() - monotonicAtMark_); }

std::int64_t SimClock::unixTime() const { return FloorDiv(unixMs(), 1000); }

LocalTime SimClock::localTime() const { return CivilFromUnixMs(unixMs() + offsetMinutes_ * 60000LL); }

void SimClock::setLocalTime(const LocalTime& local, int utcOffsetMinutes) {
  offsetMinutes_ = utcOffsetMinutes;
  std::int64_t localSeconds = DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                              local.minute * 60 + local.second;
  // Local time minus the offset is UTC: 09:00 at 540 minutes becomes 00:00.
  setUnixTime(localSeconds - utcOffsetMinutes * 60LL);
}

void SimClock::setUnixTime(std::int64_t seconds) {
  unixMsAtMark_ = seconds * 1000;
  monotonicAtMark_ = monotonicMs();
}

void SimClock::follow(const EventLoop* loop) {
  // Both readings must be taken before loop_ changes, since they depend on it.
  std::int64_t wall = unixMs();
  std::int64_t mono = monotonicMs();
  loop_ = loop;
  // Neither clock jumps when the source of time changes.
  ownMonotonicMs_ = mono - (loop_ ? loop_->now() : 0);
  unixMsAtMark_ = wall;
  monotonicAtMark_ = monotonicMs();
}

}  // namespace derur
