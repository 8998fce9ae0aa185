/*
 * Plays out dial-up connections from settings the test fills in. dial() adds an entry to live at
 * once and leaves the outcome to a one-shot timer, which reports it through the handler. A
 * hangUp() before that removes the entry, and the timer then reports nothing. The lists and
 * settings are public, so a test can change them between calls.
 */
#include <platform/sim/fake_dial_backend.h>

#include <algorithm>

#include <text/utf8.h>

namespace derur {

namespace {
constexpr WindowId kFakeDialWindow = 0xD1A1;
}

FakeDialBackend::~FakeDialBackend() {
  // The ticks capture this, so none may outlive the object, and the loop must still exist here.
  // Ids run from 1 to pending_, including those that have already fired.
  for (int i = 1; i <= pending_; ++i) loop_.killTimer(kFakeDialWindow, i);
}

std::vector<WStr> FakeDialBackend::entries(std::size_t max) {
  std::vector<WStr> names = entryNames;
  if (names.size() > max) names.resize(max);
  return names;
}

std::optional<std::vector<DialConnection>> FakeDialBackend::connections() {
  if (!canListConnections) return std::nullopt;
  return live;
}

void FakeDialBackend::addOutsideConnection(const WStr& entry) {
  live.push_back(DialConnection{entry, next_++, kDialConnected});
}

DialHandle FakeDialBackend::dial(const WStr& entry, const WStr& user, const WStr& password, int& error) {
  // Recorded before the refusal check, so a refused dial shows up in calls too.
  calls.push_back("dial " + WideToUtf8(entry) + " " + WideToUtf8(user) + " " + WideToUtf8(password));
  if (refuseDialWith != 0) {
    error = refuseDialWith;
    return 0;
  }
  // Handles start at 1 and are shared with outside connections, which leaves 0 free to mean
  // refused.
  DialHandle handle = next_++;
  live.push_back(DialConnection{entry, handle, kDialOpenPort});
  if (neverAnswer) return handle;
  // A timer id of its own lets several dials overlap. The failure code is copied now, so a later
  // change of failWith affects only later dials.
  int timer = ++pending_;
  int failure = failWith;
  loop_.setTimer(kFakeDialWindow, timer, std::max<std::int64_t>(connectMs, 1), [this, timer, handle, failure] {
    loop_.killTimer(kFakeDialWindow, timer);
    auto it = std::find_if(live.begin(), live.end(), [&](const DialConnection& c) { return c.handle == handle; });
    if (it == live.end()) return;  // hung up meanwhile
    // On failure the entry stays in live, still in its opening state, until hangUp() removes it.
    if (failure == 0) it->state = kDialConnected;
    if (handler_) handler_(failure == 0 ? kDialConnected : 0, failure);
  });
  return handle;
}

void FakeDialBackend::hangUp(DialHandle handle) {
  auto it = std::find_if(live.begin(), live.end(), [&](const DialConnection& c) { return c.handle == handle; });
  if (it == live.end()) {
    calls.push_back("hangup ?");
    return;
  }
  calls.push_back("hangup " + WideToUtf8(it->entry));
  live.erase(it);
}

std::optional<WStr> FakeDialBackend::errorText(int code) {
  if (!hasErrorTexts) return std::nullopt;
  return u"error " + Utf8ToWide(std::to_string(code));
}

void FakeDialBackend::sendEvent(int state, int error) {
  if (handler_) handler_(state, error);
}

}  // namespace derur
