/*
 * Hands timers, posted work and socket readiness to core_ and uses Qt to learn when the next item
 * may run. core_ answers through the observer methods: a changed schedule leads to arm, which
 * stops the wake-up timer, starts it or queues a dispatch event. That event runs one item and arms
 * again, which keeps the chain going while work is due.
 */
#include <platform/qt/qt_event_loop.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace derur {

QtEventLoop::QtEventLoop() : core_(this), context_(std::make_unique<QObject>()) {
  wake_ = new QTimer(context_.get());
  wake_->setSingleShot(true);
  wake_->setTimerType(Qt::PreciseTimer);
  QObject::connect(wake_, &QTimer::timeout, context_.get(), [this] { postDispatch(); });
}

QtEventLoop::~QtEventLoop() {
  // Deleting the context drops the notifiers, the timer and any dispatch
  // event still queued for it.
  notifiers_.clear();
  // arm returns early once this is null, so nothing restarts the timer while its owner goes away.
  wake_ = nullptr;
  context_.reset();
}

std::int64_t QtEventLoop::now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void QtEventLoop::setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick) {
  core_.setTimer(window, id, ms, std::move(tick), now());
}

void QtEventLoop::killTimer(WindowId window, TimerId id) { core_.killTimer(window, id); }

bool QtEventLoop::timerRunning(WindowId window, TimerId id) const { return core_.timerRunning(window, id); }

void QtEventLoop::post(std::function<void()> fn) { core_.post(std::move(fn)); }

WatchId QtEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
  return core_.watchReadable(fd, std::move(onReadable));
}

void QtEventLoop::unwatch(WatchId watch) { core_.unwatch(watch); }

void QtEventLoop::requestQuit() {
  core_.requestQuit();
  if (outer_) outer_->exit(0);
}

bool QtEventLoop::quitRequested() const { return core_.quitRequested(); }

void QtEventLoop::scheduleChanged() { arm(); }

void QtEventLoop::watchAdded(WatchId watch, int fd) {
  auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
  notifiers_[watch] = n;
  QObject::connect(n, &QSocketNotifier::activated, context_.get(), [this, watch] {
    // Off until the handler has run: a readable socket would otherwise fire
    // again and again while its handler waits in a nested loop.
    auto it = notifiers_.find(watch);
    if (it != notifiers_.end()) it->second->setEnabled(false);
    core_.markReady(watch);
  });
}

void QtEventLoop::watchRemoved(WatchId watch) {
  auto it = notifiers_.find(watch);
  if (it == notifiers_.end()) return;
  it->second->setEnabled(false);
  // Never on the notifier's own stack (handlers run from dispatch events),
  // so it can go at once.
  delete it->second;
  notifiers_.erase(it);
}

// Undoes the disabling done when the notifier fired. Input the handler left unread makes it fire
// again, so a partial read loses nothing.
void QtEventLoop::watchIdle(WatchId watch) {
  auto it = notifiers_.find(watch);
  if (it != notifiers_.end()) it->second->setEnabled(true);
}

void QtEventLoop::postDispatch() {
  if (dispatchPending_ || !context_) return;
  dispatchPending_ = true;
  QMetaObject::invokeMethod(context_.get(), [this] { dispatchPosted(); }, Qt::QueuedConnection);
}

void QtEventLoop::dispatchPosted() {
  // Cleared before the item runs: its handler may enter a nested loop, which needs a dispatch
  // event of its own while this one is still on the stack.
  dispatchPending_ = false;
  if (core_.quitRequested()) return;
  core_.dispatchOne(now());
  arm();
}

void QtEventLoop::arm() {
  if (!wake_ || arming_) return;
  arming_ = true;
  if (core_.quitRequested()) {
    wake_->stop();
    // Wakes the innermost processEvents so every loop sees the quit.
    postDispatch();
  } else {
    const std::int64_t t = now();
    std::optional<std::int64_t> next = core_.nextWake(t);
    if (!next) {
      wake_->stop();
    } else if (*next <= t) {
      wake_->stop();
      postDispatch();
    } else {
      // With the next item due at 1500 and now at 1200, the timer gets 300 ms. A wait too long for
      // int is cut to the maximum; the early wake-up then goes through dispatchPosted, which arms
      // again for the rest.
      std::int64_t ms = std::min<std::int64_t>(*next - t, std::numeric_limits<int>::max());
      wake_->start(static_cast<int>(ms));
    }
  }
  arming_ = false;
}

LoopResult QtEventLoop::runNestedUntil(const std::function<bool()>& pred) {
  ++depth_;
  LoopResult result;
  for (;;) {
    if (core_.quitRequested()) {
      result = LoopResult::Quit;
      break;
    }
    if (pred()) {
      result = LoopResult::Done;
      break;
    }
    // After each item the quit flag and pred are checked again before any wait. Arming comes
    // before processEvents, which could otherwise sleep past the next due time.
    if (core_.dispatchOne(now())) continue;
    arm();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  --depth_;
  arm();
  return result;
}

void QtEventLoop::run() {
  // A quit requested earlier found no outer_ to exit, so exec would not be ended by it.
  if (core_.quitRequested()) return;
  QEventLoop loop;
  outer_ = &loop;
  arm();
  loop.exec();
  outer_ = nullptr;
  if (!core_.quitRequested()) core_.requestQuit();
}

}  // namespace derur
