// The event loop the core runs on: timers per (window, id), posted work,
// nested loops (message boxes, waits) and socket readiness.
//
// Rules both implementations keep:
//  1. A timer or a readiness watch never re-enters its own handler, even when
//     that handler opens a nested loop. Other timers and posted work go on
//     inside nested loops.
//  2. Posted work runs before due timers. Due timers run in due order, then in
//     the order they were started.
//  3. Missed periods collapse into one tick: after a late tick the next one
//     is due a full period later.
//  4. Quit ends every loop: every runNestedUntil returns Quit and run() returns
//     once the nested loops have unwound.
#pragma once

#include <cstdint>
#include <functional>

namespace derur {

// Identifies the owner of a timer (the main window, a view window, ...).
using WindowId = std::uintptr_t;
using TimerId = int;
using WatchId = int;

enum class LoopResult { Done, Quit };

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Starts a periodic timer; starting one that already runs restarts it.
  // Periods under 1 ms count as 1 ms. A handler may kill or restart its own
  // timer.
  virtual void setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick) = 0;
  // After this no tick of that timer arrives, even one already due.
  virtual void killTimer(WindowId window, TimerId id) = 0;
  virtual bool timerRunning(WindowId window, TimerId id) const = 0;

  // Stands for a posted message: runs fn on a later turn of the loop.
  virtual void post(std::function<void()> fn) = 0;

  // Calls onReadable whenever fd has data (or has been closed by the peer).
  // Unwatch before closing fd.
  virtual WatchId watchReadable(int fd, std::function<void()> onReadable) = 0;
  virtual void unwatch(WatchId watch) = 0;

  // Runs a nested loop until pred() holds (Done) or quit was requested (Quit).
  virtual LoopResult runNestedUntil(const std::function<bool()>& pred) = 0;
  // Runs the outermost loop until quit was requested.
  virtual void run() = 0;
  virtual void requestQuit() = 0;
  virtual bool quitRequested() const = 0;

  // Monotonic milliseconds.
  virtual std::int64_t now() const = 0;
};

}  // namespace derur
