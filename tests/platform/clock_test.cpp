/*
 * Checks the calendar conversion and the two clocks built on it. The conversion is compared with
 * the C library over a wide span of seconds. The simulated clock is then taken through one running
 * story, where each step starts from the time the last one left, so the order of its statements
 * matters. The system clock is read under several TZ values, which are process-wide state and are
 * put back at the end.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>

#include <platform/clock.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>

namespace derur {
namespace {

// glibc's gmtime_r is the oracle for the calendar arithmetic.
TEST(SimClock, CalendarAgreesWithGmtime) {
  std::vector<std::int64_t> seconds = {0, -1, 951782400 /* 2000-02-29 */, 4107542400 /* 2100-03-01 */,
                                       -2208988800 /* 1900-01-01 */, 253402300799 /* 9999-12-31 */};
  // The step is 1000 days less 83 seconds, so the time of day drifts from sample to sample along
  // with the date.
  for (std::int64_t s = -5'000'000'000; s < 10'000'000'000; s += 86'399'917) seconds.push_back(s);
  for (std::int64_t s : seconds) {
    SCOPED_TRACE(s);
    time_t t = static_cast<time_t>(s);
    tm want{};
    ASSERT_NE(gmtime_r(&t, &want), nullptr);
    // For s = -1 this passes -750 ms, which must round down to 23:59:59 with 250 ms left, not
    // towards zero.
    LocalTime got = CivilFromUnixMs(s * 1000 + 250);
    EXPECT_EQ(got.year, want.tm_year + 1900);
    EXPECT_EQ(got.month, want.tm_mon + 1);
    EXPECT_EQ(got.day, want.tm_mday);
    EXPECT_EQ(got.hour, want.tm_hour);
    EXPECT_EQ(got.minute, want.tm_min);
    EXPECT_EQ(got.second, want.tm_sec);
    EXPECT_EQ(got.weekday, want.tm_wday);
    EXPECT_EQ(got.millisecond, 250);
    EXPECT_EQ(DaysFromCivil(got.year, got.month, got.day) * 86400 + got.hour * 3600 + got.minute * 60 + got.second,
              s);
  }
}

TEST(SimClock, FixedSettableAndFollowingTheLoop) {
  SimClock clock;
  EXPECT_EQ(clock.utcOffsetMinutes(), 540);
  EXPECT_EQ(clock.unixTime(), 946684800);  // 2000-01-01 00:00:00 UTC
  EXPECT_EQ(clock.localTime().hour, 9);
  EXPECT_EQ(clock.localTime().weekday, 6);

  LocalTime t;
  t.year = 2024, t.month = 2, t.day = 29, t.hour = 23, t.minute = 59, t.second = 30;
  // 23:59:30 at five hours behind UTC is 04:59:30 UTC the next day, which in a leap year is 1
  // March.
  clock.setLocalTime(t, -300);
  EXPECT_EQ(clock.unixTime(), 1709269170);  // 2024-03-01 04:59:30 UTC
  clock.setUtcOffsetMinutes(0);
  EXPECT_EQ(clock.localTime().day, 1);
  EXPECT_EQ(clock.localTime().hour, 4);

  SimEventLoop loop(1000);
  clock.follow(&loop);
  const std::int64_t mono = clock.monotonicMs();
  loop.runFor(1500);
  EXPECT_EQ(clock.monotonicMs() - mono, 1500);
  EXPECT_EQ(clock.unixTime(), 1709269171);
  EXPECT_EQ(clock.localTime().millisecond, 500);
  // The loop left the clock at 171.5 s, so 500 ms more must carry into second 172.
  clock.advance(500);
  EXPECT_EQ(clock.unixTime(), 1709269172);
  EXPECT_EQ(clock.localTime().millisecond, 0);
}

// TZ strings carry their own rules, so no time zone data is needed.
TEST(SystemClock, FollowsTheTimeZone) {
  struct Case {
    const char* tz;
    int offset;
  };
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards old only tells
  // whether TZ was set.
  const std::string saved = old ? old : "";
  // POSIX offsets count westwards, so JST-9 is 540 minutes ahead of UTC and 3:30 is 210 behind.
  for (const Case& c : {Case{"JST-9", 540}, Case{"UTC0", 0}, Case{"<-0330>3:30", -210}}) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    Clock& clock = SystemClock();
    EXPECT_EQ(clock.utcOffsetMinutes(), c.offset);
    // Read until no second boundary fell between the two readings.
    for (int i = 0; i < 100; ++i) {
      std::int64_t before = clock.unixTime();
      LocalTime local = clock.localTime();
      if (clock.unixTime() != before) continue;
      LocalTime want = CivilFromUnixMs((before + c.offset * 60LL) * 1000);
      EXPECT_EQ(local.year, want.year);
      EXPECT_EQ(local.month, want.month);
      EXPECT_EQ(local.day, want.day);
      EXPECT_EQ(local.hour, want.hour);
      EXPECT_EQ(local.minute, want.minute);
      EXPECT_EQ(local.second, want.second);
      EXPECT_EQ(local.weekday, want.weekday);
      break;
    }
  }
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  std::int64_t a = SystemClock().monotonicMs();
  EXPECT_LE(a, SystemClock().monotonicMs());
}

}  // namespace
}  // namespace derur
