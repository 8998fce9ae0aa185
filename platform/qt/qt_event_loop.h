// The event loop of the program, on Qt's event dispatcher. Needs a
// QCoreApplication (or a subclass) to exist for its whole life.
//
// Timers, posted work and readiness go through the shared LoopCore. One
// wake-up QTimer is armed for the next due time; its slot only posts a
// dispatch event, so it is never on the stack of a handler and keeps firing
// inside nested loops, ours and foreign ones (QMenu::exec, QDialog::exec).
// Each dispatch event runs one item, so nested loops check their condition
// between items. runNestedUntil also dispatches by itself after every round
// of processEvents.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <platform/event_loop.h>
#include <platform/loop_core.h>

class QEventLoop;
class QObject;
class QSocketNotifier;
class QTimer;

namespace derur {

class QtEventLoop : public EventLoop, private LoopCore::Observer {
 public:
  QtEventLoop();
  ~QtEventLoop() override;
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

  void setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick) override;
  void killTimer(WindowId window, TimerId id) override;
  bool timerRunning(WindowId window, TimerId id) const override;
  void post(std::function<void()> fn) override;
  // Unwatch before closing fd.
  WatchId watchReadable(int fd, std::function<void()> onReadable) override;
  void unwatch(WatchId watch) override;
  LoopResult runNestedUntil(const std::function<bool()>& pred) override;
  // Runs a QEventLoop until requestQuit (or QCoreApplication::exit, which
  // counts as a quit request).
  void run() override;
  void requestQuit() override;
  bool quitRequested() const override;
  std::int64_t now() const override;

  int depth() const { return depth_; }

 private:
  void scheduleChanged() override;
  void watchAdded(WatchId watch, int fd) override;
  void watchRemoved(WatchId watch) override;
  void watchIdle(WatchId watch) override;

  void arm();
  void postDispatch();
  void dispatchPosted();

  LoopCore core_;
  std::unique_ptr<QObject> context_;
  QTimer* wake_ = nullptr;  // child of context_
  std::map<WatchId, QSocketNotifier*> notifiers_;  // children of context_
  QEventLoop* outer_ = nullptr;
  bool dispatchPending_ = false;
  bool arming_ = false;
  int depth_ = 0;
};

}  // namespace derur
