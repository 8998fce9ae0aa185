// The four rules of event_loop.h, as one typed suite. Each implementation
// instantiates it with a harness:
//   EventLoop& loop();
//   static constexpr std::int64_t kPeriodMs;  // a short timer period
//   static constexpr std::int64_t kGuardMs;   // bound of every test
//   void stall(std::int64_t ms);              // time passes, the loop does not run
//   Channel makeChannel();                    // something a watch can wait on
// Orders are checked; times only as lower bounds the loop itself guarantees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <platform/event_loop.h>

namespace derur {

struct Channel {
  int fd = -1;
  std::function<void()> fill;   // becomes readable
  std::function<void()> drain;  // no longer readable
};

constexpr WindowId kWin = 1;
constexpr WindowId kGuardWin = 99;

inline const char* Name(LoopResult r) { return r == LoopResult::Done ? "Done" : "Quit"; }

inline std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

template <class Harness>
class LoopRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test is bounded: the guard ends all loops through quit.
    loop().setTimer(kGuardWin, 1, Harness::kGuardMs, [this] {
      expired_ = true;
      loop().requestQuit();
    });
  }
  EventLoop& loop() { return h_.loop(); }
  std::int64_t p() const { return Harness::kPeriodMs; }
  bool runUntil(const std::function<bool()>& pred) {
    return loop().runNestedUntil(pred) == LoopResult::Done && !expired_;
  }

  Harness h_;
  bool expired_ = false;
};

TYPED_TEST_SUITE_P(LoopRules);

// Rule 1, timers: the nested loop sees other timers and posted work, never
// the tick of the timer whose handler opened it.
TYPED_TEST_P(LoopRules, TimerHandlerIsNotReenteredByItsNestedLoop) {
  EventLoop& loop = this->loop();
  int ticksA = 0, depthA = 0, maxDepthA = 0, ticksB = 0;
  bool postedRan = false;
  LoopResult inner = LoopResult::Quit;
  loop.setTimer(kWin, 1, this->p(), [&] {
    ++ticksA;
    maxDepthA = std::max(maxDepthA, ++depthA);
    if (ticksA == 1) {
      loop.post([&] { postedRan = true; });
      inner = loop.runNestedUntil([&] { return ticksB >= 3 && postedRan; });
    }
    --depthA;
  });
  loop.setTimer(kWin, 2, this->p(), [&] { ++ticksB; });

  ASSERT_TRUE(this->runUntil([&] { return ticksA >= 2; }));
  EXPECT_STREQ(Name(inner), "Done");
  EXPECT_EQ(maxDepthA, 1);
  EXPECT_GE(ticksB, 3);
}

// Rule 1, watches: a descriptor that stays readable while its handler waits
// in a nested loop does not call the handler again until it has returned.
TYPED_TEST_P(LoopRules, WatchHandlerIsNotReenteredByItsNestedLoop) {
  EventLoop& loop = this->loop();
  Channel ch = this->h_.makeChannel();
  int calls = 0, depth = 0, maxDepth = 0, ticks = 0;
  LoopResult inner = LoopResult::Quit;
  WatchId w = loop.watchReadable(ch.fd, [&] {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    if (calls == 1)
      inner = loop.runNestedUntil([&] { return ticks >= 3; });
    else
      ch.drain();
    --depth;
  });
  loop.setTimer(kWin, 2, this->p(), [&] { ++ticks; });
  ch.fill();

  ASSERT_TRUE(this->runUntil([&] { return calls >= 2; }));
  EXPECT_STREQ(Name(inner), "Done");
  EXPECT_EQ(maxDepth, 1);
  loop.unwatch(w);
}

// Rule 2, as a table: every timer is overdue when the loop starts running.
TYPED_TEST_P(LoopRules, PostedWorkFirstThenDueOrderThenStartOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> timers;  // name, period in p
    bool postAfterStall;
    std::string postFrom;  // a timer whose tick posts "P"
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"posted work before a due timer", {{"T", 1}}, true, "", "P T"},
      // A starts first; B is due first by a margin no pause between the two starts reaches.
      {"due order", {{"A", 50}, {"B", 1}}, false, "", "B A"},
      {"start order when due together", {{"A", 2}, {"B", 2}}, false, "", "A B"},
      {"start order, other way round", {{"B", 2}, {"A", 2}}, false, "", "B A"},
      {"work posted by a tick before the next due timer", {{"A", 1}, {"B", 2}}, false, "A", "A P B"},
  };
  EventLoop& loop = this->loop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> order;
    const std::size_t want = c.timers.size() + (c.postAfterStall || !c.postFrom.empty() ? 1 : 0);
    TimerId id = 10;
    int longest = 0;
    for (const auto& [name, periods] : c.timers) {
      longest = std::max(longest, periods);
      TimerId mine = id++;
      bool posts = name == c.postFrom;
      loop.setTimer(kWin, mine, periods * this->p(), [&, name = name, mine, posts] {
        loop.killTimer(kWin, mine);
        order.push_back(name);
        if (posts) loop.post([&] { order.push_back("P"); });
      });
    }
    this->h_.stall((longest + 1) * this->p());
    if (c.postAfterStall) loop.post([&] { order.push_back("P"); });
    ASSERT_TRUE(this->runUntil([&] { return order.size() >= want; }));
    EXPECT_EQ(Join(order), c.expected);
  }
}

// Rule 3: after a long stall one tick comes, and the next only a full
// period after it. The bound is taken from the moment the loop resumes: a
// handler reads the clock after the loop picked the tick, so the first
// tick's own reading may already be a millisecond (or, under load, more)
// late.
TYPED_TEST_P(LoopRules, MissedPeriodsCollapseIntoOneTick) {
  EventLoop& loop = this->loop();
  std::vector<std::int64_t> at;
  loop.setTimer(kWin, 1, this->p(), [&] { at.push_back(loop.now()); });
  this->h_.stall(10 * this->p());
  const std::int64_t resumed = loop.now();
  ASSERT_TRUE(this->runUntil([&] { return at.size() >= 2; }));
  EXPECT_GE(at[1] - resumed, this->p());
}

// Rule 4: quit from the innermost of three nested loops (opened by a timer,
// by posted work and by a timer again) ends every one, then run().
TYPED_TEST_P(LoopRules, QuitEndsEveryLoopAndThenRun) {
  EventLoop& loop = this->loop();
  std::vector<std::string> log;
  int ticksAfterQuit = 0;
  loop.setTimer(kWin, 5, this->p(), [&] { ticksAfterQuit += loop.quitRequested(); });
  loop.setTimer(kWin, 1, this->p(), [&] {
    loop.killTimer(kWin, 1);
    loop.post([&] {
      loop.setTimer(kWin, 2, this->p(), [&] {
        loop.killTimer(kWin, 2);
        loop.post([&] { loop.requestQuit(); });
        log.push_back(std::string("3:") + Name(loop.runNestedUntil([] { return false; })));
      });
      log.push_back(std::string("2:") + Name(loop.runNestedUntil([] { return false; })));
    });
    log.push_back(std::string("1:") + Name(loop.runNestedUntil([] { return false; })));
  });
  loop.run();
  log.push_back("run returned");

  EXPECT_FALSE(this->expired_);
  EXPECT_EQ(Join(log), "3:Quit 2:Quit 1:Quit run returned");
  EXPECT_TRUE(loop.quitRequested());
  EXPECT_EQ(ticksAfterQuit, 0);
  // A loop opened after the quit ends at once.
  EXPECT_STREQ(Name(loop.runNestedUntil([] { return false; })), "Quit");
}

TYPED_TEST_P(LoopRules, KillTimerStopsATickAlreadyDue) {
  EventLoop& loop = this->loop();
  int ticksB = 0;
  bool marker = false;
  loop.setTimer(kWin, 1, this->p(), [&] {
    loop.killTimer(kWin, 1);
    loop.killTimer(kWin, 2);
  });
  loop.setTimer(kWin, 2, this->p(), [&] { ++ticksB; });
  this->h_.stall(3 * this->p());
  loop.setTimer(kWin, 3, 2 * this->p(), [&] { marker = true; });
  ASSERT_TRUE(this->runUntil([&] { return marker; }));
  EXPECT_EQ(ticksB, 0);
  EXPECT_FALSE(loop.timerRunning(kWin, 2));
}

TYPED_TEST_P(LoopRules, SetTimerOnARunningTimerRestartsIt) {
  EventLoop& loop = this->loop();
  std::int64_t tickedAt = -1;
  auto tick = [&] {
    tickedAt = loop.now();
    loop.killTimer(kWin, 1);
  };
  loop.setTimer(kWin, 1, 4 * this->p(), tick);
  this->h_.stall(2 * this->p());
  const std::int64_t restartedAt = loop.now();
  loop.setTimer(kWin, 1, 4 * this->p(), tick);
  EXPECT_TRUE(loop.timerRunning(kWin, 1));
  ASSERT_TRUE(this->runUntil([&] { return tickedAt >= 0; }));
  EXPECT_GE(tickedAt - restartedAt, 4 * this->p());
}

// The handler restarts its own timer with a new function, which then kills
// its own timer: each runs once, and each keeps its captures while running
// (the sanitizers would see a destroyed handler).
TYPED_TEST_P(LoopRules, HandlerRestartsAndKillsItsOwnTimer) {
  EventLoop& loop = this->loop();
  std::vector<std::string> log;
  bool marker = false;
  loop.setTimer(kWin, 1, this->p(), [&, tag = std::string(64, 'x')] {
    loop.setTimer(kWin, 1, 2 * this->p(), [&, tag2 = std::string(64, 'y')] {
      loop.killTimer(kWin, 1);
      log.push_back(tag2.substr(0, 1));
      loop.setTimer(kWin, 2, 3 * this->p(), [&] { marker = true; });
    });
    log.push_back(tag.substr(0, 1));
  });
  ASSERT_TRUE(this->runUntil([&] { return marker; }));
  EXPECT_EQ(Join(log), "x y");
  EXPECT_FALSE(loop.timerRunning(kWin, 1));
}

// Unwatching in a handler: a watch that was ready in the same round is not
// called any more.
TYPED_TEST_P(LoopRules, UnwatchInAHandlerStopsAReadyWatch) {
  EventLoop& loop = this->loop();
  Channel a = this->h_.makeChannel(), b = this->h_.makeChannel();
  int calls = 0;
  bool marker = false;
  WatchId wa = 0, wb = 0;
  auto handler = [&] {
    ++calls;
    loop.unwatch(wa);
    loop.unwatch(wb);
  };
  wa = loop.watchReadable(a.fd, handler);
  wb = loop.watchReadable(b.fd, handler);
  a.fill();
  b.fill();
  ASSERT_TRUE(this->runUntil([&] { return calls >= 1; }));
  loop.setTimer(kWin, 3, 3 * this->p(), [&] { marker = true; });
  ASSERT_TRUE(this->runUntil([&] { return marker; }));
  EXPECT_EQ(calls, 1);
}

REGISTER_TYPED_TEST_SUITE_P(LoopRules, TimerHandlerIsNotReenteredByItsNestedLoop,
                            WatchHandlerIsNotReenteredByItsNestedLoop, PostedWorkFirstThenDueOrderThenStartOrder,
                            MissedPeriodsCollapseIntoOneTick, QuitEndsEveryLoopAndThenRun,
                            KillTimerStopsATickAlreadyDue, SetTimerOnARunningTimerRestartsIt,
                            HandlerRestartsAndKillsItsOwnTimer, UnwatchInAHandlerStopsAReadyWatch);

}  // namespace derur
