// A clock for tests: a fixed, settable wall-clock time and time zone. When it
// follows an event loop, the wall clock moves with the loop's virtual time.
#pragma once

#include <cstdint>

#include <platform/civil_time.h>
#include <platform/clock.h>
#include <platform/event_loop.h>

namespace derur {

class SimClock : public Clock {
 public:
  // 2000-01-01 09:00:00 in UTC+9 by default.
  SimClock();

  std::int64_t unixTime() const override;
  LocalTime localTime() const override;
  int utcOffsetMinutes() const override { return offsetMinutes_; }
  // One fixed zone: the same offset at every instant.
  int utcOffsetMinutesAt(std::int64_t) const override { return offsetMinutes_; }
  std::int64_t monotonicMs() const override;

  // The local time fields (weekday and millisecond are ignored) with the
  // offset that applies to them.
  void setLocalTime(const LocalTime& local, int utcOffsetMinutes);
  void setUnixTime(std::int64_t seconds);
  // Keeps the instant, changes the zone.
  void setUtcOffsetMinutes(int minutes) { offsetMinutes_ = minutes; }
  // Moves both the wall clock and the monotonic clock.
  void advance(std::int64_t ms) { ownMonotonicMs_ += ms; }
  // From now on the clock moves with loop.now(); nullptr stops following.
  void follow(const EventLoop* loop);

 private:
  std::int64_t unixMs() const;

  // Wall clock = unixMsAtMark_ + (monotonic now - monotonicAtMark_).
  std::int64_t unixMsAtMark_;
  std::int64_t monotonicAtMark_ = 0;
  std::int64_t ownMonotonicMs_ = 0;
  int offsetMinutes_ = 540;
  const EventLoop* loop_ = nullptr;
};

// The date and time of milliseconds since the epoch (no zone applied).
LocalTime CivilFromUnixMs(std::int64_t unixMs);

}  // namespace derur
