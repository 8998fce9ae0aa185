#include <platform/sim/sim_clock.h>

namespace derur {

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Days since 1970-01-01, by the usual era/day-of-era arithmetic.
std::int64_t DaysFromCivil(int year, int month, int day) {
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  std::int64_t era = FloorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (month + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LocalTime CivilFromUnixMs(std::int64_t unixMs) {
  std::int64_t days = FloorDiv(unixMs, 86400000);
  std::int64_t msOfDay = unixMs - days * 86400000;
  LocalTime t;
  std::int64_t z = days + 719468;
  std::int64_t era = FloorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(msOfDay / 3600000);
  t.minute = static_cast<int>(msOfDay / 60000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.millisecond = static_cast<int>(msOfDay % 1000);
  return t;
}

SimClock::SimClock() : unixMsAtMark_(DaysFromCivil(2000, 1, 1) * 86400000) {}

std::int64_t SimClock::monotonicMs() const { return (loop_ ? loop_->now() : 0) + ownMonotonicMs_; }

std::int64_t SimClock::unixMs() const { return unixMsAtMark_ + (monotonicMs() - monotonicAtMark_); }

std::int64_t SimClock::unixTime() const { return FloorDiv(unixMs(), 1000); }

LocalTime SimClock::localTime() const { return CivilFromUnixMs(unixMs() + offsetMinutes_ * 60000LL); }

void SimClock::setLocalTime(const LocalTime& local, int utcOffsetMinutes) {
  offsetMinutes_ = utcOffsetMinutes;
  std::int64_t localSeconds = DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                              local.minute * 60 + local.second;
  setUnixTime(localSeconds - utcOffsetMinutes * 60LL);
}

void SimClock::setUnixTime(std::int64_t seconds) {
  unixMsAtMark_ = seconds * 1000;
  monotonicAtMark_ = monotonicMs();
}

void SimClock::follow(const EventLoop* loop) {
  std::int64_t wall = unixMs();
  std::int64_t mono = monotonicMs();
  loop_ = loop;
  // Neither clock jumps when the source of time changes.
  ownMonotonicMs_ = mono - (loop_ ? loop_->now() : 0);
  unixMsAtMark_ = wall;
  monotonicAtMark_ = monotonicMs();
}

}  // namespace derur
