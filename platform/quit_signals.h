// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program the way closing it
// does: the handler only writes to a pipe, and the loop calls onSignal on
// its own thread, where saving is safe. One instance at a time.
#pragma once

#include <functional>
#include <optional>

#include <platform/event_loop.h>

namespace derur {

class QuitSignals {
 public:
  QuitSignals(EventLoop& loop, std::function<void()> onSignal);
  // The default actions come back.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // A signal arrived, also one the loop has not yet passed on (during a
  // prompt that reads the terminal, for instance).
  static bool Arrived();
  // Readable from the moment a signal arrives until the loop has passed it
  // on, so a wait outside the loop can end on it too; -1 without an instance.
  static int ArrivalFd();

 private:
  EventLoop& loop_;
  std::optional<WatchId> watch_;
};

}  // namespace derur
