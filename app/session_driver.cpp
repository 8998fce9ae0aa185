#include <app/session_driver.h>

#include <algorithm>
#include <climits>

#include <app/program_dir.h>
#include <app/session_log.h>
#include <app/timers.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {

namespace {

SslSettings PopSsl(const MailBox& b) {
  return SslSettings{SslTypeInUse(b.PopSSLType), b.PopSSLVerify, b.PopSSLDepth, b.PopSSLCert, b.PopSSLPkey,
                     b.PopSSLPass};
}

SslSettings SmtpSsl(const MailBox& b) {
  return SslSettings{SslTypeInUse(b.SmtpSSLType), b.SmtpSSLVerify, b.SmtpSSLDepth, b.SmtpSSLCert, b.SmtpSSLPkey,
                     b.SmtpSSLPass};
}

// STARTTLS (4) opens plain and upgrades later by command.
int SecureType(int on, int type) {
  if (on == 0) return -1;
  type = SslTypeInUse(type);
  return type == 4 ? -1 : type;
}

}  // namespace

SessionDriver::SessionDriver(SessionDriverServices services, MailBoxTable& table, AppSettings& settings,
                             std::string programDir)
    : s_(services),
      table_(table),
      settings_(settings),
      programDir_(std::move(programDir)) {
  // The log path and relative certificate names are appended directly to this folder, so it needs
  // its final slash before either is built.
  programDir_ = WithSlash(std::move(programDir_));
  log_ = std::make_unique<SessionLog>(s_.fs, SessionLogPath(programDir_), s_.clock);
  s_.socket.SetProgress([this](const WStr& text) { ProgressText(text); });
}

SessionDriver::~SessionDriver() {
  // The loop and the socket are only referenced here and may live on. The watch, the timers and
  // the progress callback all capture this, so they have to be gone before the object is.
  CloseConnection();
  s_.loop.killTimer(kMainWindow, TIMER_SOCKET);
  s_.loop.killTimer(kMainWindow, TIMER_TIMEOUT);
  s_.socket.SetProgress(nullptr);
}

bool SessionDriver::IgnoreErrors(int box) const {
  // Accounts and the send box have separate settings. A box below kSendBox, such as -1, matches
  // neither, so its errors are shown.
  return (settings_.SocIgnoreError == 1 && box > kSendBox) || (settings_.SendIgnoreError == 1 && box == kSendBox);
}

std::string SessionDriver::CaFilePath() const {
  if (settings_.CAFile.empty()) return {};
  std::string name = WideToUtf8(settings_.CAFile);
  std::string path = name.front() == '/' ? name : programDir_ + name;
  // Without the file the plug-in verifies against the system store.
  return s_.fs.fileSize(path) >= 0 ? path : std::string();
}

void SessionDriver::StartTimeoutTimer() {
  // 64-bit and clamped: a huge setting must not wrap into a tiny interval.
  std::int64_t minutes = std::clamp<std::int64_t>(settings_.TimeoutInterval, 1, INT_MAX / 60000);
  // A setting of 0 becomes one minute, 60000 ms; 100000 is cut to 35791 minutes, 2147460000 ms,
  // which still fits an int. The socket gets the same limit for its own waits.
  s_.loop.setTimer(kMainWindow, TIMER_TIMEOUT, minutes * 60000, [this] { OnTimeout(); });
  s_.socket.SetTimeoutMs(minutes * 60000);
}

// Picks a stored and a remembered password and prompts when both are empty. Sending uses the SMTP
// pair if AuthUserPass is 1 and the POP pair otherwise, and needs no password at all if SmtpAuth
// is 0. False means the user cancelled.
bool SessionDriver::AskPassword(MailBox& box, bool smtp) {
  // A password typed for an earlier session must not reach the handler of this one.
  promptedPassword_.clear();
  OptW* stored = &box.Pass;
  OptW* remembered = &box.TmpPass;
  if (smtp) {
    if (box.SmtpAuth == 0) return true;
    if (box.AuthUserPass == 1) {
      stored = &box.SmtpPass;
      remembered = &box.SmtpTmpPass;
    }
  }
  if (!IsEmpty(*stored) || !IsEmpty(*remembered)) return true;
  PasswordRequest request;
  request.caption = IsEmpty(box.Name) ? WStr(u"名称未設定") : *box.Name;
  const OptW& user = smtp && box.AuthUserPass == 1 ? box.SmtpUser : box.User;
  request.user = user.value_or(WStr());
  request.remember = true;
  std::optional<PasswordAnswer> answer = s_.password.ask(request);
  if (!answer) return false;
  promptedPassword_ = answer->password;
  // Without "remember" the answer lives only in promptedPassword_ and is asked for again next
  // time.
  if (answer->remember) *remembered = answer->password;
  return true;
}

bool SessionDriver::SetUpPop(int box) {
  phase_ = SessionPhase::SettingUp;
  // Taken before the prompt, because Stop may end this setup while the prompt is open. In that
  // case phase_ is left alone, as it may already belong to something else.
  std::uint64_t epoch = epoch_;
  bool ok = AskPassword(table_[box], false);
  if (GaveUp(epoch)) return false;
  if (!ok) phase_ = SessionPhase::None;  // a cancel starts and shows nothing
  return ok;
}

int SessionDriver::StartCheck(int account, bool loginOnly) {
  if (SessionExists() || account <= kSendBox || account >= table_.BoxCount() || handlers_.check == nullptr) return 0;
  table_[account].GotNewMail = 0;
  if (!SetUpPop(account)) return 0;
  loginOnly_ = loginOnly;
  return ConnectSession(account, Kind::Check);
}

int SessionDriver::StartExecute(int box) {
  if (SessionExists() || box <= kSaveBox || box >= table_.BoxCount()) return 0;
  const MailBox& b = table_[box];
  if (box == kSendBox) {
    // The send box opens no session here: items with mark 6 are handed to the send run, and
    // without runs_ the result is 0.
    bool marked = std::any_of(b.Items.begin(), b.Items.end(), [](const ItemPtr& i) { return i && i->Mark == 6; });
    return marked && runs_ != nullptr && runs_->StartSendRun() ? 1 : 0;
  }
  bool marked = std::any_of(b.Items.begin(), b.Items.end(),
                            [](const ItemPtr& i) { return i && (i->Mark == 3 || i->Mark == 4); });
  // The marks are checked before SetUpPop, so a box with nothing to execute causes no password
  // prompt.
  if (!marked || handlers_.execute == nullptr || !SetUpPop(box)) return 0;
  return ConnectSession(box, Kind::Execute);
}

int SessionDriver::ConnectSession(int box, Kind kind) {
  MailBox& b = table_[box];
  if (SocLog()) LogMarker(kind == Kind::Check ? "recv" : "exec");
  SessionBox = box;
  s_.view.setWaitCursor(true);
  WStr error;
  StartTimeoutTimer();  // also bounds the lookup
  if (!Address(b.PopAddress, b.Server, error)) {
    Fail(box, error);
    return 0;
  }
  // The lookup may have used up part of the interval; connecting gets a full one.
  StartTimeoutTimer();
  active_ = kind == Kind::Check ? handlers_.check : handlers_.execute;
  // The same handler object serves one session after another, so it is reset before the first line
  // can arrive. Step 0 also tells StopSession that the conversation has not begun.
  active_->Begin();
  protoStep_ = 0;
  s_.socket.SetCaFile(CaFilePath());
  int fd = s_.socket.Connect(b.PopAddress, b.Port, SecureType(b.PopSSL, b.PopSSLType), PopSsl(b), b.Server, error);
  if (fd < 0) {
    Fail(box, error);
    return 0;
  }
  return Connected(fd);
}

// cached is both input and result, and 0 stands for no address. A failed lookup therefore leaves
// nothing to reuse, and the next attempt resolves again even with IPCache set.
bool SessionDriver::Address(std::uint32_t& cached, const OptW& server, WStr& error) {
  if (cached == 0 || settings_.IPCache != 1) {
    // While this is set, EndSession, EndForExit and StopSession do not treat the session as a
    // connected one to be closed.
    Resolving = true;
    cached = s_.socket.Resolve(server, error);
    Resolving = false;
  }
  return cached != 0;
}

int SessionDriver::Connected(int fd) {
  phase_ = SessionPhase::Connected;
  stopping_ = false;
  repliesAfterQuit_ = 1;
  ++Tally(SessionBox).sessions;
  watch_ = s_.loop.watchReadable(fd, [this] { OnReadable(); });
  s_.view.refreshMenus();
  SetTrayPicture(TrayPicture::Session);
  s_.view.setWaitCursor(false);
  return 1;
}

int SessionDriver::StartSend(ItemPtr item, int afterSendStep) {
  if (SessionExists() || !item || handlers_.send == nullptr) return 0;
  // Set before the first check that can fail, so that EndSession finds the item and marks it as
  // failed.
  sendItem_ = item;
  int account = table_.FindMailBoxByName(item->MailBoxName);
  if (account < kFirstAccount) {
    Fail(kSendBox, u"ｱｶｳﾝﾄが指定されていません");
    return 0;
  }
  std::uint64_t epoch = epoch_;
  if (settings_.RasCon == 1) {
    // The dial-up wait runs a nested loop; with phase_ no longer None, SessionExists keeps other
    // sessions from starting in it.
    phase_ = SessionPhase::SettingUp;
    bool up = runs_ == nullptr || runs_->DialUp(account);
    if (GaveUp(epoch)) return 0;
    phase_ = SessionPhase::None;
    if (!up) {
      // A refused dial-up or a cancelled password prompt ends the attempt without an error
      // message, but the item is still marked as failed.
      EndSession(kSendBox);
      s_.view.refreshMenus();
      return 0;
    }
  }
  phase_ = SessionPhase::SettingUp;
  MailBox& b = table_[account];
  bool ok = AskPassword(b, true);
  if (GaveUp(epoch)) return 0;
  if (!ok) {
    EndSession(kSendBox);
    return 0;
  }
  if (SocLog()) LogMarker("send");
  StartTimeoutTimer();
  s_.view.setWaitCursor(true);
  active_ = handlers_.send;
  active_->Begin();
  protoStep_ = 0;
  ExecRun = true;
  WStr error;
  // Prepare expects an item with recipients, so one with To, Cc and Bcc all empty is turned away
  // first.
  if (IsEmpty(item->To) && IsEmpty(item->Cc) && IsEmpty(item->Bcc)) {
    Fail(kSendBox, u"送信先が設定されていません");
    return 0;
  }
  if (!handlers_.send->Prepare(b, item, afterSendStep, error)) {
    Fail(kSendBox, error);
    return 0;
  }
  if (!Address(b.SmtpAddress, b.SmtpServer, error)) {
    Fail(kSendBox, error);
    return 0;
  }
  s_.socket.SetCaFile(CaFilePath());
  int fd = s_.socket.Connect(b.SmtpAddress, b.SmtpPort, SecureType(b.SmtpSSL, b.SmtpSSLType), SmtpSsl(b),
                             b.SmtpServer, error);
  if (fd < 0) {
    Fail(kSendBox, error);
    return 0;
  }
  SessionBox = kSendBox;
  return Connected(fd);
}

bool SessionDriver::GaveUp(std::uint64_t epoch) {
  // Ended by Stop or exit while a nested loop ran: its ender owns the state.
  if (epoch_ != epoch) return true;
  // On a quit nobody has ended the session yet, so the setup state is cleared here.
  if (!s_.loop.quitRequested()) return false;
  phase_ = SessionPhase::None;
  sendItem_.reset();
  return true;
}

void SessionDriver::Fail(int box, WView text) {
  // The session is taken down before the error is reported, because the message box is modal and
  // must not stay open over a live connection.
  EndSession(box);
  ReportError(text, box);
}

void SessionDriver::CloseConnection() {
  if (watch_) {
    // The watch goes first, so that the loop does not keep watching a closed descriptor.
    s_.loop.unwatch(*watch_);
    watch_.reset();
  }
  s_.socket.Close();
}

void SessionDriver::OnReadable() {
  if (phase_ != SessionPhase::Connected) return;
  std::uint64_t connection = s_.socket.connectionEpoch();
  lineArrived_ = false;
  PollResult result = s_.socket.Poll([this](std::string_view line) { return DispatchLine(line); });
  // A handler ended the session (and another may have started in its box).
  if (phase_ != SessionPhase::Connected || s_.socket.connectionEpoch() != connection) return;
  switch (result) {
    case PollResult::Nothing:
      break;
    case PollResult::Data:
      // A server that sends a byte now and then must not hold the session
      // for ever: only a whole line shows that it is still talking.
      if (lineArrived_) StartTimeoutTimer();
      break;
    case PollResult::Closed:
      if (protoStep_ == -1) {
        EndAfterQuit();
      } else {
        // A secure connection says why it broke: a refused client certificate
        // arrives as an alert after the handshake.
        WStr text = u"ｻｰﾊﾞから切断しました";
        if (!s_.socket.breakReason().empty()) text += u"\n" + s_.socket.breakReason();
        Fail(SessionBox, text);
      }
      return;
    case PollResult::SelectFailed:
      Fail(SessionBox, u"selectに失敗しました");
      return;
    case PollResult::OutOfMemory:
      Fail(SessionBox, u"ﾒﾓﾘ確保に失敗しました");
      return;
  }
  if (s_.socket.hasBufferedData()) {
    std::uint64_t epoch = epoch_;
    s_.loop.post([this, epoch] {
      if (epoch_ == epoch) OnReadable();
    });
  }
}

bool SessionDriver::DispatchLine(std::string_view line) {
  if (phase_ != SessionPhase::Connected || active_ == nullptr || SessionBox < kSendBox ||
      SessionBox >= table_.BoxCount())
    return false;
  lineArrived_ = true;
  WStr error;
  int box = SessionBox;
  const bool quitSent = protoStep_ == -1;
  bool go = active_->OnLine(*this, line, error, table_[box], SessionBox == ShownBox);
  if (go && quitSent && protoStep_ == -1 && phase_ == SessionPhase::Connected && --repliesAfterQuit_ <= 0) {
    // The reply to QUIT is all that was left; a server that goes on talking
    // must not keep the session (and the log) growing.
    EndAfterQuit();
    return false;
  }
  if (go) return true;
  box = SessionBox;
  EndSession(box);
  if (!error.empty()) {
    ReportError(CopyMax(error, kErrorTextMax + 1), box);
  } else {
    SessionBox = -1;
    s_.view.refreshMenus();
  }
  return false;
}

void SessionDriver::EndAfterQuit() {
  CloseConnection();
  EndProgress();
  phase_ = SessionPhase::None;
  sendItem_.reset();
  s_.loop.killTimer(kMainWindow, TIMER_TIMEOUT);
  s_.hooks.RefreshListCounts();
  s_.loop.setTimer(kMainWindow, TIMER_SOCKET, 1, [this] { ClosingWork(); });
}

void SessionDriver::ClosingWork() {
  s_.loop.killTimer(kMainWindow, TIMER_SOCKET);
  // A session started since the timer was set now owns SessionBox and the run state, so nothing is
  // touched.
  if (SessionExists()) return;
  if (InCycle) {
    SessionBox = -1;
    s_.view.refreshMenus();
    return;
  }
  // Executing marks comes before the check after an update; once either is chosen, the end of run
  // is left to the session that follows.
  if (settings_.CheckEndExec == 1 && runs_ != nullptr && runs_->StartAfterCheckExecution(SessionBox)) return;
  if (ExecRun && settings_.CheckAfterUpdate == 1 && SessionBox >= kFirstAccount && SessionBox < table_.BoxCount()) {
    // Cleared before the new check, or the end of that check would start yet another one.
    ExecRun = false;
    StartCheck(SessionBox, false);
    return;
  }
  SessionBox = -1;
  EndOfRun();
  s_.hooks.ShowNewMailNotice(NewMailCount);
}

void SessionDriver::OnTimeout() {
  // CloseNow and the stop during setup leave this timer set; it finds no session here and removes
  // itself.
  if (!SessionExists()) {
    s_.loop.killTimer(kMainWindow, TIMER_TIMEOUT);
    return;
  }
  if (stopping_) {
    // Stopped by the user, and the server never closed: no error.
    s_.loop.killTimer(kMainWindow, TIMER_TIMEOUT);
    CloseNow();
    return;
  }
  Fail(SessionBox, u"ﾀｲﾑｱｳﾄしました");
}

void SessionDriver::EndSession(int box) {
  if (phase_ == SessionPhase::Connected && !Resolving) CloseConnection();
  EndProgress();
  phase_ = SessionPhase::None;
  ++epoch_;
  s_.loop.killTimer(kMainWindow, TIMER_TIMEOUT);
  if (box == kSendBox) MarkSendItemFailed();
  sendItem_.reset();
  s_.loop.killTimer(kMainWindow, TIMER_SOCKET);
  if (InCycle) {
    if (IgnoreErrors(box)) return;
    if (runs_ != nullptr) runs_->StopRunTimers();
    CycleActive = false;
    InCycle = false;
    ExecRun = false;
    KeepHeader = false;
    // Left set, it would keep later commands from dialling.
    AutoRun = false;
  }
  EndOfRun();
}

void SessionDriver::MarkSendItemFailed() {
  if (!sendItem_) return;
  sendItem_->Mark = 7;
  sendItem_->Status = 7;
  // A redraw is needed only while the send box is on screen, and the item may have left the list
  // by now, so its row is looked up.
  if (ShownBox == kSendBox) {
    const auto& items = table_[kSendBox].Items;
    auto it = std::find(items.begin(), items.end(), sendItem_);
    if (it != items.end()) s_.view.listRowsChanged(kSendBox, static_cast<int>(it - items.begin()));
  }
}

void SessionDriver::ReportError(WView text, int box) {
  // Error texts carry server replies; they reach terminals and the log.
  WStr message = MaskControls(text, true);
  errors_.push_back(ReportedError{box, message});
  SessionBox = -1;
  s_.view.refreshMenus();
  s_.view.setWaitCursor(false);
  s_.view.setStatus(1, message);
  if (SocLog()) log_->Write(message);
  if (IgnoreErrors(box)) return;
  WStr caption = u"ｴﾗｰ";
  if (box >= 1 && box < table_.BoxCount() && !IsEmpty(table_[box].Name)) caption = u"ｴﾗｰ - " + *table_[box].Name;
  ModalCounter::Scope open(s_.modal);
  s_.messages.show(MessageRequest{caption, message, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok});
}

void SessionDriver::EndOfRun() {
  if (settings_.RasCheckEndDisCon == 1 && runs_ != nullptr) runs_->HangUp();
  s_.view.refreshMenus();
  if (!NewMailIcon || s_.hooks.MainWindowActive()) {
    NewMailIcon = false;
    SetTrayPicture(TrayPicture::Normal);
  } else {
    SetTrayPicture(TrayPicture::NewMail);
  }
  if (ResortPending) {
    s_.view.setWaitCursor(true);
    s_.hooks.ResortShownList();
    s_.view.setWaitCursor(false);
    ResortPending = false;
  }
  if (ExecRun && settings_.ExecEndSound == 1) s_.view.playSound(settings_.ExecEndSoundFile);
  ExecRun = false;
}

void SessionDriver::ReportTransfer(const TransferProgress& progress) {
  // Nothing is known to come until a total is.
  if (phase_ != SessionPhase::Connected || progress.total <= 0 || !transferGate_.Pass(progress)) return;
  TransferProgress shown = progress;
  shown.account.clear();
  if (SessionBox > kSendBox && SessionBox < table_.BoxCount() && !IsEmpty(table_[SessionBox].Name))
    shown.account = *table_[SessionBox].Name;
  progressShown_ = true;
  s_.view.showProgress(shown);
}

void SessionDriver::EndProgress() {
  transferGate_.Reset();
  if (!progressShown_) return;
  progressShown_ = false;
  s_.view.endProgress();
}

void SessionDriver::SetTrayPicture(TrayPicture picture) {
  // Without the icon there is no picture to change.
  if (settings_.ShowTrayIcon == 1) s_.view.setTrayPicture(picture);
}

bool SessionDriver::SendOutcomeUnknown() const {
  // The text went out and only its reply is missing: the server may have
  // it. Failed, so that it is never sent twice unless the user asks again;
  // before that step it was not sent and stays marked for sending.
  return phase_ == SessionPhase::Connected && SessionBox == kSendBox && (protoStep_ == 12 || protoStep_ == 13);
}

void SessionDriver::EndForExit() {
  bool connected = phase_ == SessionPhase::Connected && !Resolving;
  bool outcomeUnknown = SendOutcomeUnknown();
  bool dialWaiting = runs_ != nullptr && runs_->DialWaiting();
  // Nothing of a run may start while the program goes, connected or not
  // (a dial-up wait, the pause between two sessions).
  if (runs_ != nullptr) runs_->StopRunTimers();
  CycleActive = false;
  ExecRun = false;
  AutoRun = false;
  NewMailCount = -1;
  if (connected) {
    protoStep_ = -1;
    // A server that stopped reading must not hold up the exit for minutes.
    s_.socket.SetTimeoutMs(1000);
    s_.socket.SendText("RSET\r\nQUIT\r\n");
    CloseConnection();
  }
  EndProgress();
  phase_ = SessionPhase::None;
  ++epoch_;
  if (outcomeUnknown) MarkSendItemFailed();
  sendItem_.reset();
  s_.loop.killTimer(kMainWindow, TIMER_SOCKET);
  s_.loop.killTimer(kMainWindow, TIMER_TIMEOUT);
  // Hanging up also ends a dial-up wait.
  bool hangUp = (connected && settings_.RasCheckEndDisCon == 1) || dialWaiting || settings_.RasEndDisCon == 1;
  if (hangUp && runs_ != nullptr) runs_->HangUp();
}

void SessionDriver::StopSession() {
  if (phase_ != SessionPhase::Connected || Resolving) {
    // Setting up (a prompt or a dial-up wait): its starter gives up when
    // its nested loop returns.
    phase_ = SessionPhase::None;
    ++epoch_;
    sendItem_.reset();
    SessionBox = -1;
    EndOfRun();
    return;
  }
  if (protoStep_ == -1 || protoStep_ == 0) {
    CloseNow();
    return;
  }
  if (SendOutcomeUnknown()) MarkSendItemFailed();
  // Not sent, or marked failed just now: the attempt is over either way.
  sendItem_.reset();
  stopping_ = true;
  protoStep_ = -1;
  repliesAfterQuit_ = 2;
  ProgressText(u"RSET");
  SendText("RSET\r\n");
  ProgressText(u"QUIT");
  SendText("QUIT\r\n");
  // The server's close ends the session; one that never closes must not
  // hold it for ever.
  StartTimeoutTimer();
}

void SessionDriver::CloseNow() {
  CloseConnection();
  EndProgress();
  phase_ = SessionPhase::None;
  ++epoch_;
  sendItem_.reset();
  s_.loop.killTimer(kMainWindow, TIMER_SOCKET);
  SessionBox = -1;
  s_.hooks.RefreshListCounts();
  EndOfRun();
}

std::uint64_t SessionDriver::BeginSetUp() {
  // A phase already in progress is kept. The returned epoch goes back to EndSetUp, which uses it
  // to tell whether this setup is still the current one.
  if (phase_ == SessionPhase::None) phase_ = SessionPhase::SettingUp;
  return epoch_;
}

void SessionDriver::EndSetUp(std::uint64_t epoch) {
  // A session that connected meanwhile, or a setup begun after a stop, must not be reset to None.
  if (epoch_ == epoch && phase_ == SessionPhase::SettingUp) phase_ = SessionPhase::None;
}

// Indexes above the removed one move down: with account 4 removed, a session in box 5 continues as
// box 4, and one in box 4 loses its box. Reported errors stay on record, with -1 for the removed
// account.
void SessionDriver::AccountRemoved(int index) {
  if (SessionBox == index) SessionBox = -1;
  else if (SessionBox > index) --SessionBox;
  if (ShownBox > index) --ShownBox;
  if (index < static_cast<int>(tallies_.size())) tallies_.erase(tallies_.begin() + index);
  for (ReportedError& e : errors_) {
    if (e.box == index) e.box = -1;
    else if (e.box > index) --e.box;
  }
}

void SessionDriver::AccountsSwapped(int a, int b) {
  auto swapIndex = [a, b](int& i) {
    // The second test must be an else, or an index just changed from a to b would be changed
    // straight back.
    if (i == a) i = b;
    else if (i == b) i = a;
  };
  swapIndex(SessionBox);
  swapIndex(ShownBox);
  std::swap(Tally(a), Tally(b));
  for (ReportedError& e : errors_) swapIndex(e.box);
}

// The list grows on demand, so a box without an entry starts at zero. box must not be negative: it
// would skip the resize and index out of range.
SessionDriver::BoxTally& SessionDriver::Tally(int box) {
  if (static_cast<int>(tallies_.size()) <= box) tallies_.resize(static_cast<std::size_t>(box) + 1);
  return tallies_[static_cast<std::size_t>(box)];
}

SessionDriver::BoxTally SessionDriver::TallyOf(int box) const {
  // Unlike Tally this does not grow the list; an unknown or negative box reads as zeros.
  return box >= 0 && box < static_cast<int>(tallies_.size()) ? tallies_[static_cast<std::size_t>(box)] : BoxTally{};
}

void SessionDriver::ProgressText(WView text) {
  WStr shown;
  if (SessionBox > kSendBox && SessionBox < table_.BoxCount() && !IsEmpty(table_[SessionBox].Name))
    shown = u"[" + *table_[SessionBox].Name + u"] ";
  shown += MaskControls(text, false);
  s_.view.setStatus(1, shown);
  if (SocLog()) log_->Write(shown);
}

void SessionDriver::SetStatus(const WStr& text) { s_.view.setStatus(1, MaskControls(text, false)); }

void SessionDriver::ProgressLine(std::string_view line) { ProgressText(SystemCodePage::ToWide(line)); }

void SessionDriver::LogMarker(std::string_view kind) { log_->Marker(kind); }

void SessionDriver::ErrorBox(WView text) {
  s_.view.setWaitCursor(false);
  ModalCounter::Scope open(s_.modal);
  s_.messages.show(
      MessageRequest{u"ｴﾗｰ", MaskControls(text, true), MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok});
}

void SessionDriver::CountNewMail() {
  // -1 means the run reports nothing at its end; it stays so.
  if (NewMailCount >= 0) ++NewMailCount;
  // The tally counts the message even when the run total is switched off.
  if (SessionBox >= 0) ++Tally(SessionBox).newMail;
}

bool SessionDriver::NewMailShowing() const { return NewMailIcon || s_.hooks.NewMailNoticeShowing(); }

int SessionDriver::SendText(std::string_view text) { return s_.socket.SendText(text); }

int SessionDriver::SendWide(const WStr& text) { return s_.socket.SendWide(text); }

bool SessionDriver::UpgradeToSecure(std::string_view reply, WStr& error) {
  return s_.socket.UpgradeToSecure(reply, error);
}

}  // namespace derur
