// The part of an event loop that both implementations share: the timer
// table, the posted queue and the readiness watches, and the choice of what
// runs next. The loops around it only wait (virtual time or Qt) and report
// readiness; keeping the rules here means the two cannot drift apart.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <platform/event_loop.h>

namespace derur {

class LoopCore {
 public:
  // What the surrounding loop hears about, so it can re-arm its waits.
  class Observer {
   public:
    virtual ~Observer() = default;
    // Something may now be runnable earlier than before.
    virtual void scheduleChanged() {}
    virtual void watchAdded(WatchId /*watch*/, int /*fd*/) {}
    virtual void watchRemoved(WatchId /*watch*/) {}
    // The watch's handler returned; it may be notified again.
    virtual void watchIdle(WatchId /*watch*/) {}
  };

  explicit LoopCore(Observer* observer = nullptr) : observer_(observer) {}
  LoopCore(const LoopCore&) = delete;
  LoopCore& operator=(const LoopCore&) = delete;

  // Periods under 1 ms count as 1 ms, so a timer can never spin in place.
  void setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick, std::int64_t now);
  void killTimer(WindowId window, TimerId id);
  bool timerRunning(WindowId window, TimerId id) const;

  void post(std::function<void()> fn);

  WatchId watchReadable(int fd, std::function<void()> onReadable);
  void unwatch(WatchId watch);
  // The descriptor of a watch became readable; its handler runs on a later
  // dispatch (never while it is already running).
  void markReady(WatchId watch);
  // Every watch on fd.
  void markFdReady(int fd);
  void clearFdReady(int fd);
  std::vector<std::pair<WatchId, int>> watches() const;

  // Runs the one thing that is next, if anything is runnable at now:
  // posted work first, then a ready watch, then the due timer that is
  // earliest, ties going to the one started first.
  bool dispatchOne(std::int64_t now);
  bool runnable(std::int64_t now) const;
  // The earliest time something could run by itself: now when something is
  // runnable, else the earliest due timer whose handler is not running.
  std::optional<std::int64_t> nextWake(std::int64_t now) const;

  void requestQuit();
  bool quitRequested() const { return quit_; }

  // For reports on a stuck loop: timers whose handler is on the stack.
  std::vector<std::pair<WindowId, TimerId>> timersInHandler() const;
  std::size_t timerCount() const { return timers_.size(); }
  std::size_t postedCount() const { return posted_.size(); }

 private:
  using Key = std::pair<WindowId, TimerId>;
  struct Timer {
    std::int64_t period = 1;
    std::int64_t due = 0;
    std::uint64_t startSeq = 0;
    std::shared_ptr<std::function<void()>> tick;
  };
  struct Watch {
    int fd = -1;
    bool ready = false;
    bool inHandler = false;
    std::uint64_t readySeq = 0;
    std::shared_ptr<std::function<void()>> fn;
  };

  const Key* nextTimer(std::int64_t now) const;
  WatchId nextWatch() const;  // 0 = none
  void changed() {
    if (observer_) observer_->scheduleChanged();
  }

  Observer* observer_;
  std::map<Key, Timer> timers_;
  std::set<Key> timersInHandler_;
  std::deque<std::function<void()>> posted_;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatchId_ = 1;
  std::uint64_t seq_ = 0;
  bool quit_ = false;
};

}  // namespace derur
