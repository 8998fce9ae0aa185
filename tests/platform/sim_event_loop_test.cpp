// What only the virtual-time loop has: stuck detection, moving the clock,
// fake and real readiness.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <platform/sim/sim_event_loop.h>

namespace derur {
namespace {

// A nested loop that can never end is reported, and with the default
// handler every loop returns Quit.
TEST(SimEventLoop, NothingThatCanEverHappenIsReportedAsStuck) {
  SimEventLoop loop;
  ::testing::internal::CaptureStderr();
  LoopResult inner = LoopResult::Done;
  loop.post([&] { inner = loop.runNestedUntil([] { return false; }); });
  loop.run();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(inner, LoopResult::Quit);
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_TRUE(loop.stuck());
  EXPECT_NE(err.find("nothing is posted, ready or timed"), std::string::npos) << err;
}

// The classic self-deadlock: a tick waits for its own next tick.
TEST(SimEventLoop, StuckReportNamesTheTimerWaitingForItself) {
  SimEventLoop loop;
  std::vector<std::string> reports;
  loop.onStuck([&](const std::string& r) { reports.push_back(r); });
  int ticks = 0;
  LoopResult inner = LoopResult::Done;
  loop.setTimer(7, 3, 100, [&] {
    if (++ticks == 1) inner = loop.runNestedUntil([&] { return ticks >= 2; });
  });
  EXPECT_EQ(loop.runFor(1000), LoopResult::Done);  // a custom handler does not quit
  EXPECT_EQ(inner, LoopResult::Quit);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("(7,3)"), std::string::npos) << reports[0];
  EXPECT_FALSE(loop.quitRequested());
}

TEST(SimEventLoop, LimitsStopAWaitThatNeverEnds) {
  struct Case {
    const char* name;
    SimEventLoop::Limits limits;
    bool selfPosting;
  };
  const Case cases[] = {
      {"virtual time", {1000, 10'000'000}, false},
      {"steps", {30LL * 24 * 3600 * 1000, 5000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimEventLoop loop;
    loop.setLimits(c.limits);
    std::string report;
    loop.onStuck([&](const std::string& r) { report = r; });
    loop.setTimer(1, 1, 10, [] {});
    std::function<void()> again = [&] { loop.post(again); };
    if (c.selfPosting) loop.post(again);
    EXPECT_EQ(loop.runNestedUntil([] { return false; }), LoopResult::Quit);
    EXPECT_NE(report.find(c.limits.maxSteps == 5000 ? "steps" : "virtual ms"), std::string::npos) << report;
  }
}

TEST(SimEventLoop, AdvanceMovesTimeAndRunForRunsWhatFallsDue) {
  SimEventLoop loop(500);
  std::vector<std::int64_t> at;
  loop.setTimer(1, 1, 10, [&] { at.push_back(loop.now()); });
  EXPECT_EQ(loop.runFor(35), LoopResult::Done);
  EXPECT_EQ(at, (std::vector<std::int64_t>{510, 520, 530}));
  EXPECT_EQ(loop.now(), 535);

  loop.advance(100);  // overdue, nothing runs yet
  EXPECT_EQ(at.size(), 3u);
  loop.runUntilIdle();  // the collapsed tick, at the same instant
  EXPECT_EQ(at.back(), 635);
  EXPECT_EQ(at.size(), 4u);
  EXPECT_EQ(loop.now(), 635);
}

TEST(SimEventLoop, LevelReadinessRepeatsOneShotDoesNot) {
  SimEventLoop loop;
  int levelCalls = 0, onceCalls = 0;
  loop.watchReadable(1001, [&] {
    if (++levelCalls == 3) loop.setReadable(1001, false);  // drained
  });
  loop.watchReadable(1002, [&] { ++onceCalls; });
  loop.setReadable(1001, true);
  loop.markReadable(1002);
  loop.runUntilIdle();
  EXPECT_EQ(levelCalls, 3);
  EXPECT_EQ(onceCalls, 1);
}

TEST(SimEventLoop, RealDescriptorsCanBePolled) {
  SimEventLoop loop;
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  std::string got;
  WatchId w = loop.watchReadable(p[0], [&] {
    char buf[16];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  loop.watchReadable(1003, [] {});  // a fake one alongside is ignored
  EXPECT_EQ(loop.pollRealDescriptors(0), 0);
  ASSERT_EQ(::write(p[1], "hi", 2), 2);
  EXPECT_EQ(loop.runWithRealDescriptors([&] { return got == "hi"; }), LoopResult::Done);
  // Nothing more arrives: a bounded number of idle rounds, each moving the clock.
  EXPECT_EQ(loop.runWithRealDescriptors([] { return false; }, 3, 5), LoopResult::Quit);
  EXPECT_EQ(loop.now(), 15);
  loop.unwatch(w);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace derur
