// An event loop on a virtual clock, for tests. Time moves only when the loop
// has nothing left to run at the current instant (then it jumps to the next
// due timer) or when a test moves it. Readiness is faked: a test marks a
// descriptor readable.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <platform/event_loop.h>
#include <platform/loop_core.h>

namespace derur {

class SimEventLoop : public EventLoop {
 public:
  // Bounds of one loop call (run, runNestedUntil, runFor): past them the loop
  // counts as stuck.
  struct Limits {
    std::int64_t maxVirtualMs = 30LL * 24 * 3600 * 1000;
    std::int64_t maxSteps = 10'000'000;
  };

  explicit SimEventLoop(std::int64_t startMs = 0) : now_(startMs) {}

  void setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick) override;
  void killTimer(WindowId window, TimerId id) override;
  bool timerRunning(WindowId window, TimerId id) const override;
  void post(std::function<void()> fn) override;
  WatchId watchReadable(int fd, std::function<void()> onReadable) override;
  void unwatch(WatchId watch) override;
  // When nothing can ever make pred true (nothing posted, ready or timed),
  // or a limit is passed, the loop is stuck: see onStuck.
  LoopResult runNestedUntil(const std::function<bool()>& pred) override;
  void run() override;
  void requestQuit() override;
  bool quitRequested() const override;
  std::int64_t now() const override { return now_; }

  // Moves the clock without running anything (timers fall overdue).
  void advance(std::int64_t ms) { now_ += ms; }
  // Runs everything that falls due within the next ms, then stops with the
  // clock exactly ms later. Quit when quit was requested.
  LoopResult runFor(std::int64_t ms);
  // Runs what is runnable at this instant; the clock does not move.
  void runUntilIdle();

  // Level readiness: while on, every watch on fd is called again whenever it
  // is idle, like a socket that still has data.
  void setReadable(int fd, bool on);
  // One notification for every watch on fd.
  void markReadable(int fd);
  // Polls the real descriptors being watched (waiting at most waitMs) and
  // marks the ready ones; for tests over pipes and loopback sockets. Returns
  // how many were ready.
  int pollRealDescriptors(int waitMs);
  // Alternates running what is runnable and polling the real descriptors;
  // each idle round moves the clock by pollMs. Done when pred holds, Quit on
  // quit or after maxRounds idle rounds.
  LoopResult runWithRealDescriptors(const std::function<bool()>& pred, int maxRounds = 100, int pollMs = 20);

  void setLimits(const Limits& limits) { limits_ = limits; }
  // Called with a description when a loop is stuck. By default it prints
  // the description to stderr and requests quit, so every loop returns Quit.
  void onStuck(std::function<void(const std::string&)> handler) { stuckHandler_ = std::move(handler); }
  bool stuck() const { return !stuckReport_.empty(); }
  const std::string& stuckReport() const { return stuckReport_; }

  int depth() const { return depth_; }
  std::size_t pendingPosted() const { return core_.postedCount(); }

 private:
  bool step();
  void applyLevels();
  void reportStuck(const std::string& why);
  // Counts one step; past the limit reports the loop stuck and returns true.
  bool overStepLimit(std::int64_t& steps, const char* what);

  LoopCore core_;
  std::int64_t now_;
  std::set<int> levelReadable_;
  Limits limits_;
  std::function<void(const std::string&)> stuckHandler_;
  std::string stuckReport_;
  int depth_ = 0;
};

}  // namespace derur
