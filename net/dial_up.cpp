/*
 * Gets the dial-up connection that an account's session needs and follows it until it is hung up.
 * Ensure decides whether the session may go on, must be refused or needs a dial. While the pause
 * or the dial runs it sits in Wait, a nested loop that OnEvent, the pause timer or HangUp brings
 * to an end. own_ is the handle of the call dialled here, or 0, and connectedIndex_ names the
 * settings entry that call reached.
 */
#include <net/dial_up.h>

#include <algorithm>
#include <climits>

#include <settings/settings_catalogue.h>
#include <text/text_utils.h>

namespace derur {

namespace {
constexpr std::size_t kMaxEntries = 100;
constexpr std::size_t kErrorTextMax = 255;
}  // namespace

DialUpConnection::DialUpConnection(EventLoop& loop, DialBackend* backend, const AppSettings& settings,
                                   const MailBoxTable& table, DialUpHost& host, WindowId window, TimerId waitTimer)
    : loop_(loop),
      backend_(backend),
      settings_(settings),
      table_(table),
      host_(host),
      window_(window),
      waitTimer_(waitTimer) {
  // The handler captures this, so the destructor has to remove it before the object goes away.
  if (backend_ != nullptr) backend_->setEventHandler([this](int state, int error) { OnEvent(state, error); });
}

DialUpConnection::~DialUpConnection() {
  loop_.killTimer(window_, waitTimer_);
  if (backend_ != nullptr) backend_->setEventHandler(nullptr);
}

std::vector<WStr> DialUpConnection::Entries() {
  return backend_ != nullptr ? backend_->entries(kMaxEntries) : std::vector<WStr>();
}

bool DialUpConnection::ConnectionUp() {
  std::optional<std::vector<DialConnection>> list = backend_->connections();
  // A list that cannot be read counts as up, so Ensure does not dial on a guess.
  if (!list) return true;
  bool up = std::any_of(list->begin(), list->end(), [](const DialConnection& c) { return c.state == kDialConnected; });
  // With nothing connected at all, the remembered call is gone too; its handle is dropped without
  // a hang-up.
  if (!up) {
    connectedIndex_ = -1;
    own_ = 0;
  }
  return up;
}

bool DialUpConnection::Ensure(int account) {
  if (backend_ == nullptr || account < kFirstAccount || account >= table_.BoxCount()) return true;
  const MailBox& box = table_[account];
  if (box.RasMode == 0) return true;
  bool up = ConnectionUp();
  // A connection that is up is good enough, unless it was dialled here and the box asks for its
  // own entry with RasReCon 1. A call made outside this class is therefore never replaced.
  if (up && !(own_ != 0 && box.RasReCon == 1)) return true;
  bool noDialling = host_.AutomaticRun() && settings_.RasNoCheck == 1;
  // Without an entry there is nothing to dial; the session is refused only when dialling is ruled
  // out and no connection is up.
  if (IsEmpty(box.RasEntry)) return !(noDialling && !up);
  int index = FindRasEntryInfo(settings_, *box.RasEntry);
  if (index < 0) {
    ReportError(u"ﾀﾞｲﾔﾙｱｯﾌﾟの設定がされていません");
    return false;
  }
  if (up && index == connectedIndex_) return true;
  if (noDialling) return false;
  // own_ is still set here only when another entry's call is up, since ConnectionUp clears it
  // otherwise.
  if (own_ != 0) {
    HangUp();
    // 64-bit and clamped: a huge setting must not wrap into a short pause.
    std::int64_t seconds = std::clamp<std::int64_t>(settings_.RasWaitSec, 0, INT_MAX / 1000);
    // A setting of 5 gives 5000 ms, a negative one 0; the cap of 2147483 s gives 2147483000 ms,
    // which still fits an int.
    loop_.setTimer(window_, waitTimer_, seconds * 1000, [this] {
      loop_.killTimer(window_, waitTimer_);
      SignalWait();
    });
    if (!Wait()) return false;
  }
  host_.SetDialStatus(u"ﾀﾞｲﾔﾙｱｯﾌﾟ開始");
  const RasEntryInfo& info = settings_.RasInfos[static_cast<std::size_t>(index)];
  int error = 0;
  own_ = backend_->dial(info.RasEntry, info.RasUser, info.RasPass, error);
  if (own_ == 0) {
    WStr text = ErrorText(error);
    host_.SetDialStatus(text);
    ReportError(text);
    return false;
  }
  connected_ = false;
  if (!Wait()) return false;
  if (connected_) connectedIndex_ = index;
  return connected_;
}

bool DialUpConnection::Wait() {
  // dialWait_ doubles as the stop flag: whoever clears it during the loop makes the result false,
  // even if the event was signalled as well.
  dialWait_ = true;
  eventOpen_ = true;
  eventSignalled_ = false;
  LoopResult result = loop_.runNestedUntil([this] { return eventSignalled_ || !dialWait_; });
  eventOpen_ = false;
  // A pause timer left from a stopped wait must not end a later one.
  loop_.killTimer(window_, waitTimer_);
  bool stopped = result == LoopResult::Quit || !dialWait_;
  dialWait_ = false;
  return !stopped;
}

void DialUpConnection::SignalWait() {
  if (eventOpen_) eventSignalled_ = true;
}

void DialUpConnection::StopWaitTimer() {
  loop_.killTimer(window_, waitTimer_);
  // own_ is 0 during the pause, because HangUp ran first; while dialling it is set, and that wait
  // goes on.
  if (dialWait_ && own_ == 0) dialWait_ = false;
}

void DialUpConnection::HangUp() {
  connectedIndex_ = -1;
  // Cleared before the early return, so a request to hang up also ends the pause, when there is no
  // call.
  dialWait_ = false;
  if (own_ == 0 || backend_ == nullptr) return;
  backend_->hangUp(own_);
  own_ = 0;
  connected_ = false;
  SignalWait();
}

WStr DialUpConnection::ErrorText(int code) {
  WStr text;
  if (backend_ == nullptr) {
    text = u"ﾀﾞｲﾔﾙｱｯﾌﾟ接続に失敗しました";
  } else {
    std::optional<WStr> found = backend_->errorText(code);
    text = found ? CopyMax(*found, kErrorTextMax + 1) : WStr(u"ﾀﾞｲﾔﾙｱｯﾌﾟ切断したか、接続に失敗しました");
  }
  HangUp();
  return text;
}

void DialUpConnection::ReportError(const WStr& text) {
  if (settings_.SocIgnoreError != 1) host_.ShowDialError(text);
}

void DialUpConnection::OnEvent(int state, int error) {
  if (own_ == 0) {
    connectedIndex_ = -1;
    return;
  }
  // Read first, because ErrorText and HangUp clear dialWait_; the error box is meant for a failure
  // that someone is waiting on.
  bool waiting = dialWait_;
  if (error != 0) {
    WStr text = ErrorText(error);
    host_.SetDialStatus(text);
    if (waiting) ReportError(text);
    return;
  }
  switch (state) {
    case kDialOpenPort:
      host_.SetDialStatus(u"ﾎﾟｰﾄを開いています...");
      break;
    case kDialConnectDevice:
      host_.SetDialStatus(u"ﾃﾞﾊﾞｲｽに接続中...");
      break;
    case kDialAuthenticate:
      host_.SetDialStatus(u"ﾕｰｻﾞ認証中...");
      break;
    case kDialConnected:
      host_.SetDialStatus(u"ﾀﾞｲﾔﾙｱｯﾌﾟ接続しました");
      connected_ = true;
      SignalWait();
      break;
    case kDialDisconnected:
      host_.SetDialStatus(u"ﾀﾞｲﾔﾙｱｯﾌﾟ切断しました");
      HangUp();
      if (waiting) ReportError(u"ﾀﾞｲﾔﾙｱｯﾌﾟ切断しました");
      break;
    default:
      break;
  }
}

}  // namespace derur
