/*
 * Holds the state of timers, posted functions and descriptor watches, and runs one handler per
 * dispatchOne call. The surrounding loop passes in the time, reports readiness through markReady
 * or markFdReady, and uses nextWake to decide how long to wait. Handlers may call back in, even
 * into a nested dispatchOne, so each is taken off the queue or flagged as running before it is
 * called. One counter, seq_, orders both timer starts and watch readiness.
 */
#include <platform/loop_core.h>

#include <algorithm>

namespace derur {

namespace {

// Clears a flag when a handler returns or throws.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

}  // namespace

void LoopCore::setTimer(WindowId window, TimerId id, std::int64_t ms, std::function<void()> tick,
                        std::int64_t now) {
  Timer& t = timers_[Key{window, id}];
  t.period = std::max<std::int64_t>(ms, 1);
  t.due = now + t.period;
  t.startSeq = ++seq_;
  // A fresh holder: a handler that restarts its own timer keeps running the
  // function it was called with.
  t.tick = std::make_shared<std::function<void()>>(std::move(tick));
  changed();
}

// A handler may kill its own timer: dispatchOne holds its own reference to the function, and the
// running mark stays until the handler returns.
void LoopCore::killTimer(WindowId window, TimerId id) { timers_.erase(Key{window, id}); }

bool LoopCore::timerRunning(WindowId window, TimerId id) const {
  return timers_.count(Key{window, id}) != 0;
}

void LoopCore::post(std::function<void()> fn) {
  posted_.push_back(std::move(fn));
  changed();
}

WatchId LoopCore::watchReadable(int fd, std::function<void()> onReadable) {
  WatchId id = nextWatchId_++;
  Watch& w = watches_[id];
  w.fd = fd;
  w.fn = std::make_shared<std::function<void()>>(std::move(onReadable));
  if (observer_) observer_->watchAdded(id, fd);
  return id;
}

void LoopCore::unwatch(WatchId watch) {
  if (watches_.erase(watch) != 0 && observer_) observer_->watchRemoved(watch);
}

void LoopCore::markReady(WatchId watch) {
  auto it = watches_.find(watch);
  // A watch that is already ready keeps its earlier readySeq, so repeated reports do not cost it
  // its place in the order.
  if (it == watches_.end() || it->second.ready) return;
  it->second.ready = true;
  it->second.readySeq = ++seq_;
  changed();
}

void LoopCore::markFdReady(int fd) {
  for (auto& [id, w] : watches_)
    if (w.fd == fd) markReady(id);
}

void LoopCore::clearFdReady(int fd) {
  for (auto& [id, w] : watches_)
    if (w.fd == fd) w.ready = false;
}

std::vector<std::pair<WatchId, int>> LoopCore::watches() const {
  std::vector<std::pair<WatchId, int>> out;
  for (const auto& [id, w] : watches_) out.emplace_back(id, w.fd);
  return out;
}

const LoopCore::Key* LoopCore::nextTimer(std::int64_t now) const {
  const Key* best = nullptr;
  const Timer* bestTimer = nullptr;
  for (const auto& [key, t] : timers_) {
    // A timer whose handler is on the stack is passed over, which lets a nested loop run the other
    // timers.
    if (t.due > now || timersInHandler_.count(key)) continue;
    if (!best || t.due < bestTimer->due || (t.due == bestTimer->due && t.startSeq < bestTimer->startSeq)) {
      best = &key;
      bestTimer = &t;
    }
  }
  return best;
}

// Ids start at 1, so 0 is free to mean that no watch can run.
WatchId LoopCore::nextWatch() const {
  WatchId best = 0;
  std::uint64_t bestSeq = 0;
  for (const auto& [id, w] : watches_) {
    if (!w.ready || w.inHandler) continue;
    if (best == 0 || w.readySeq < bestSeq) {
      best = id;
      bestSeq = w.readySeq;
    }
  }
  return best;
}

bool LoopCore::dispatchOne(std::int64_t now) {
  if (!posted_.empty()) {
    std::function<void()> fn = std::move(posted_.front());
    posted_.pop_front();
    // Before every handler: it may open a loop the surrounding loop does not
    // know (a foreign one), which must still find the next wake-up armed.
    changed();
    if (fn) fn();
    return true;
  }

  if (WatchId id = nextWatch()) {
    Watch& w = watches_[id];
    // Cleared before the call, so readiness reported while the handler runs is kept and dispatched
    // after it returns.
    w.ready = false;
    w.inHandler = true;
    auto fn = w.fn;
    OnExit done([this, id] {
      // Looked up again because the handler may have removed its own watch, leaving w dangling.
      auto it = watches_.find(id);
      if (it == watches_.end()) return;
      it->second.inHandler = false;
      if (observer_) observer_->watchIdle(id);
      if (it->second.ready) changed();
    });
    changed();
    (*fn)();
    return true;
  }

  // A 100 ms timer due at 1000 but dispatched at 1350 ticks once and is next due at 1450.
  if (const Key* found = nextTimer(now)) {
    // Copied, since found points into the map and the handler may erase that entry.
    Key key = *found;
    Timer& t = timers_[key];
    // Collapses missed periods: the next tick is one period from now.
    t.due = now + t.period;
    auto tick = t.tick;
    timersInHandler_.insert(key);
    OnExit done([this, key] {
      timersInHandler_.erase(key);
      changed();
    });
    changed();
    (*tick)();
    return true;
  }
  return false;
}

bool LoopCore::runnable(std::int64_t now) const {
  return !posted_.empty() || nextWatch() != 0 || nextTimer(now) != nullptr;
}

std::optional<std::int64_t> LoopCore::nextWake(std::int64_t now) const {
  if (!posted_.empty() || nextWatch() != 0) return now;
  std::optional<std::int64_t> best;
  for (const auto& [key, t] : timers_) {
    // Counting a running timer would wake the loop for a tick that dispatchOne will not deliver.
    if (timersInHandler_.count(key)) continue;
    if (!best || t.due < *best) best = t.due;
  }
  if (best && *best < now) best = now;
  return best;
}

void LoopCore::requestQuit() {
  // Only sets the flag; dispatchOne does not look at it, so the surrounding loops have to check
  // quitRequested.
  quit_ = true;
  changed();
}

std::vector<std::pair<WindowId, TimerId>> LoopCore::timersInHandler() const {
  return {timersInHandler_.begin(), timersInHandler_.end()};
}

}  // namespace derur
