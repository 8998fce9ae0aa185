/*
 * Drives a LoopCore with a clock that is only a number. Each run method repeats the same round:
 * check for quit, dispatch one piece of work, and move now_ only when nothing was left to run. The
 * methods differ in what ends them and in whether running dry counts as stuck. Handlers may call
 * them again, so step counts and start times are local to each call, while the clock, the core and
 * the quit request are shared by all nesting levels.
 */
#include <platform/sim/sim_event_loop.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace derur {

namespace {

// Counts nested loop calls; the destructor restores the depth on every return path and also when a
// handler throws.
class DepthScope {
 public:
  explicit DepthScope(int& depth) : depth_(depth) { ++depth_; }
  ~DepthScope() { --depth_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  int& depth_;
};

}  // namespace

void SimEventLoop::setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick) {
  core_.setTimer(window, id, ms, std::move(tick), now_);
}

void SimEventLoop::killTimer(WindowId window, TimerId id) { core_.killTimer(window, id); }

bool SimEventLoop::timerRunning(WindowId window, TimerId id) const { return core_.timerRunning(window, id); }

void SimEventLoop::post(std::function<void()> fn) { core_.post(std::move(fn)); }

WatchId SimEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
  return core_.watchReadable(fd, std::move(onReadable));
}

void SimEventLoop::unwatch(WatchId watch) { core_.unwatch(watch); }

void SimEventLoop::requestQuit() { core_.requestQuit(); }

bool SimEventLoop::quitRequested() const { return core_.quitRequested(); }

void SimEventLoop::applyLevels() {
  // Marked again before each dispatch, so a descriptor stays ready after its watch has been
  // called, until setReadable() turns it off.
  for (int fd : levelReadable_) core_.markFdReady(fd);
}

bool SimEventLoop::step() {
  applyLevels();
  return core_.dispatchOne(now_);
}

void SimEventLoop::reportStuck(const std::string& why) {
  std::string report = "SimEventLoop stuck at " + std::to_string(now_) + " ms, depth " + std::to_string(depth_) +
                       ": " + why;
  // A nested loop started inside a timer's handler may be waiting for that same timer, so the
  // report names the timers held up this way.
  auto blocked = core_.timersInHandler();
  if (!blocked.empty()) {
    report += "; timers waiting for their own handler to return:";
    for (auto [window, id] : blocked) report += " (" + std::to_string(window) + "," + std::to_string(id) + ")";
  }
  stuckReport_ = report;
  // A handler of the test's own replaces the quit request: the loop that got stuck still returns
  // early, but outer loops carry on.
  if (stuckHandler_) {
    stuckHandler_(report);
  } else {
    std::fprintf(stderr, "%s\n", report.c_str());
    core_.requestQuit();
  }
}

bool SimEventLoop::overStepLimit(std::int64_t& steps, const char* what) {
  // With maxSteps 3 the first three calls return false and the fourth reports.
  if (++steps <= limits_.maxSteps) return false;
  reportStuck(std::string(what) + " after " + std::to_string(limits_.maxSteps) + " steps");
  return true;
}

LoopResult SimEventLoop::runNestedUntil(const std::function<bool()>& pred) {
  DepthScope scope(depth_);
  // The virtual time limit counts from here, so a nested call gets a full allowance of its own.
  const std::int64_t start = now_;
  std::int64_t steps = 0;
  for (;;) {
    if (core_.quitRequested()) return LoopResult::Quit;
    // Tested before any work runs: a condition that already holds returns without dispatching
    // anything, and work left over stays queued.
    if (pred()) return LoopResult::Done;
    if (overStepLimit(steps, "no result")) return LoopResult::Quit;
    if (step()) continue;
    std::optional<std::int64_t> wake = core_.nextWake(now_);
    if (!wake) {
      reportStuck("the condition is false and nothing is posted, ready or timed");
      return LoopResult::Quit;
    }
    if (*wake - start > limits_.maxVirtualMs) {
      reportStuck("no result within " + std::to_string(limits_.maxVirtualMs) + " virtual ms");
      return LoopResult::Quit;
    }
    // An overdue timer can give a wake time in the past; max keeps the clock from running
    // backwards.
    now_ = std::max(now_, *wake);
  }
}

// The condition never holds, so this ends by a quit request or by getting stuck.
void SimEventLoop::run() { runNestedUntil([] { return false; }); }

LoopResult SimEventLoop::runFor(std::int64_t ms) {
  DepthScope scope(depth_);
  // A negative ms counts as 0. From 100, runFor(50) with timers due at 130 and 170 jumps to 130,
  // runs that one, and stops at 150 with the other still waiting.
  const std::int64_t end = now_ + std::max<std::int64_t>(ms, 0);
  std::int64_t steps = 0;
  for (;;) {
    if (core_.quitRequested()) return LoopResult::Quit;
    if (overStepLimit(steps, "runFor did not settle")) return LoopResult::Quit;
    if (step()) continue;
    std::optional<std::int64_t> wake = core_.nextWake(now_);
    if (!wake || *wake > end) {
      // Having nothing to wait for is a normal end here, not a stuck loop. A handler may have
      // moved the clock past end, and then it stays there.
      now_ = std::max(now_, end);
      return LoopResult::Done;
    }
    now_ = std::max(now_, *wake);
  }
}

void SimEventLoop::runUntilIdle() {
  DepthScope scope(depth_);
  std::int64_t steps = 0;
  while (!core_.quitRequested() && step()) {
    if (overStepLimit(steps, "runUntilIdle did not settle")) return;
  }
}

void SimEventLoop::setReadable(int fd, bool on) {
  if (on) {
    levelReadable_.insert(fd);
  } else {
    levelReadable_.erase(fd);
    // Also takes back a mark that applyLevels() or markReadable() has set but that was not
    // dispatched yet.
    core_.clearFdReady(fd);
  }
}

void SimEventLoop::markReadable(int fd) { core_.markFdReady(fd); }

int SimEventLoop::pollRealDescriptors(int waitMs) {
  std::vector<pollfd> fds;
  for (auto [id, fd] : core_.watches())
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  // With nothing to poll this returns at once, whatever waitMs says.
  if (fds.empty()) return 0;
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), std::max(waitMs, 0));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  int ready = 0;
  for (const pollfd& p : fds) {
    // POLLNVAL: a fake descriptor that only exists in the test.
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !(p.revents & POLLNVAL)) {
      // Hang-ups and errors count as ready too, so the reader gets called and can find the end of
      // the stream.
      core_.markFdReady(p.fd);
      ++ready;
    }
  }
  return ready;
}

LoopResult SimEventLoop::runWithRealDescriptors(const std::function<bool()>& pred, int maxRounds, int pollMs) {
  DepthScope scope(depth_);
  int idleRounds = 0;
  std::int64_t steps = 0;
  for (;;) {
    if (core_.quitRequested()) return LoopResult::Quit;
    if (pred()) return LoopResult::Done;
    if (overStepLimit(steps, "no result")) return LoopResult::Quit;
    if (step()) continue;
    // A first look without waiting, so data already there is handled before any virtual time
    // passes.
    if (pollRealDescriptors(0) > 0) continue;
    // Idle rounds add up over the whole call; progress in between does not reset the count.
    if (idleRounds++ >= maxRounds) return LoopResult::Quit;
    std::int64_t wait = pollMs;
    // The wait is cut short at the next timer: at 100 with a timer due at 105 and pollMs 20 it is
    // 5. An overdue timer gives 0.
    if (std::optional<std::int64_t> wake = core_.nextWake(now_)) wait = std::clamp<std::int64_t>(*wake - now_, 0, pollMs);
    // The clock moves only if no descriptor became ready during the wait.
    if (pollRealDescriptors(static_cast<int>(wait)) == 0) now_ += wait;
  }
}

}  // namespace derur
