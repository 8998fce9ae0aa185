// Runs the program's mail sessions, one at a time: password, dial-up,
// resolve and connect, line dispatch to the active protocol routine,
// time-out, end of session, error report, progress texts and the log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <app/transfer_progress.h>
#include <net/session_link.h>
#include <net/socket_session.h>
#include <platform/clock.h>
#include <platform/event_loop.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

class SessionLog;

// None: no session. SettingUp: a starter is at work (prompt, dial-up,
// resolving, connecting); nothing is closed then. Connected: a socket.
enum class SessionPhase { None, SettingUp, Connected };

struct SessionHandlers {
  LineHandler* check = nullptr;
  LineHandler* execute = nullptr;
  SendLineHandler* send = nullptr;
};

// The runs over several accounts and the dial-up connection, as the
// driver calls on them. Without one the driver runs single sessions, and
// nothing is dialled.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // Makes the account's dial-up connection available; false = do not go on.
  virtual bool DialUp(int account) = 0;
  // Hangs up the connection the program dialled, if any.
  virtual void HangUp() = 0;
  // After a single check with CheckEndExec: true when the execution of
  // marks started.
  virtual bool StartAfterCheckExecution(int box) = 0;
  // The run that sends every item marked for sending; true when it started.
  virtual bool StartSendRun() = 0;
  // Stops the timers of a run over several accounts.
  virtual void StopRunTimers() = 0;
  // A dial-up wait is in progress.
  virtual bool DialWaiting() const = 0;
};

// The parts around the driver that the windows provide.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  virtual void ShowNewMailNotice(int count) = 0;
  // The re-sort of the shown list after a session added items.
  virtual void ResortShownList() = 0;
  // The counts of the shown list in the status bar.
  virtual void RefreshListCounts() = 0;
  // The main window is visible and in the foreground.
  virtual bool MainWindowActive() = 0;
  virtual bool NewMailNoticeShowing() = 0;
  // An open view window shows its item again.
  virtual void RefreshViewWindow() = 0;
  // Shows a box in the list with one item selected alone, focused and in view.
  virtual void ShowBoxSelecting(int /*box*/, int /*item*/) {}
};

struct SessionDriverServices {
  EventLoop& loop;
  MessageBoxService& messages;
  PasswordPrompt& password;
  ViewNotifier& view;
  ModalCounter& modal;
  FileSystem& fs;
  const Clock& clock;
  SessionHooks& hooks;
  SocketSession& socket;
};

class SessionDriver : public SessionLink {
 public:
  SessionDriver(SessionDriverServices services, MailBoxTable& table, AppSettings& settings, std::string programDir);
  ~SessionDriver() override;

  void SetHandlers(SessionHandlers handlers) { handlers_ = handlers; }
  void SetRuns(RunControl* runs) { runs_ = runs; }

  // 1 when the connection is up and the handler installed, 0 otherwise.
  int StartCheck(int account, bool loginOnly);
  int StartExecute(int box);
  int StartSend(ItemPtr item, int afterSendStep);

  void EndSession(int box);
  void ReportError(WView text, int box);
  void EndOfRun();
  // The exit: RSET and QUIT on a connected session, then close at once.
  void EndForExit();
  // The stop command's part on the session: closes at once what has not
  // started talking or is already quitting, otherwise RSET and QUIT and the
  // server's close ends the session.
  void StopSession();
  // A step that may run a nested loop outside a session (a dial-up wait):
  // nothing else starts meanwhile. EndSetUp is ignored when the setup was
  // ended (stop, exit) while it ran.
  std::uint64_t BeginSetUp();
  void EndSetUp(std::uint64_t epoch);
  // An account was removed from the table, or two accounts swapped places:
  // the session's box follows its account.
  void AccountRemoved(int index);
  void AccountsSwapped(int a, int b);

  // Status bar part 1 and, with SocLog, the log.
  void ProgressText(WView text);
  void LogMarker(std::string_view kind);
  void ErrorBox(WView text);

  // SessionLink, for the protocol routines.
  int SendText(std::string_view text) override;
  int SendWide(const WStr& text) override;
  void Progress(const WStr& text) override { ProgressText(text); }
  void ProgressLine(std::string_view line) override;
  bool UpgradeToSecure(std::string_view reply, WStr& error) override;
  int& ProtoStep() override { return protoStep_; }
  const WStr& PromptedPassword() const override { return promptedPassword_; }
  bool SocLog() const override { return settings_.SocLog == 1; }
  bool LoginOnly() const override { return loginOnly_; }
  bool Secure() const override { return s_.socket.secure(); }
  bool KeepWholeHeader() const override { return KeepHeader; }
  void CountNewMail() override;
  void SetResortPending() override { ResortPending = true; }
  bool NewMailShowing() const override;
  void SetStatus(const WStr& text) override;
  void RefreshListCounts() override { s_.hooks.RefreshListCounts(); }
  void SetWaitCursor(bool on) override { s_.view.setWaitCursor(on); }
  void RefreshViewWindow() override { s_.hooks.RefreshViewWindow(); }
  void SetSendItem(ItemPtr item) override { sendItem_ = std::move(item); }
  void ReportTransfer(const TransferProgress& progress) override;

  // State other parts read.
  SessionPhase phase() const { return phase_; }
  bool SessionExists() const { return phase_ != SessionPhase::None; }
  std::uint64_t epoch() const { return epoch_; }
  // Errors reported since the driver was made, shown in a box or not.
  int errorCount() const { return static_cast<int>(errors_.size()); }
  // Every error reported, with the box it was reported for.
  struct ReportedError {
    int box;
    WStr text;
  };
  const std::vector<ReportedError>& errors() const { return errors_; }
  // What the sessions of one box did since the driver was made.
  struct BoxTally {
    int sessions = 0;  // connected sessions
    int newMail = 0;   // new messages its checks found
  };
  BoxTally TallyOf(int box) const;
  int SessionBox = -1;
  int ShownBox = -1;
  bool Resolving = false;
  bool InCycle = false, CycleActive = false, AutoRun = false, RecheckDone = false;
  int CyclePos = 0, WaitTicks = 0;
  bool ExecRun = false, KeepHeader = false;
  int NewMailCount = 0;
  bool ResortPending = false;
  bool NewMailIcon = false;

 private:
  enum class Kind { Check, Execute, Send };
  // The password of a session; false when the prompt was cancelled.
  bool AskPassword(MailBox& box, bool smtp);
  // A POP3 session is being set up and has its password; false when the
  // prompt was cancelled or the session given up meanwhile.
  bool SetUpPop(int box);
  // After a nested loop: the session ended meanwhile, or the program quits.
  bool GaveUp(std::uint64_t epoch);
  int ConnectSession(int box, Kind kind);
  // The server's address, from the cache when IPCache allows it.
  bool Address(std::uint32_t& cached, const OptW& server, WStr& error);
  // A connected socket becomes the session.
  int Connected(int fd);
  void CloseConnection();
  // Closes a connected session without a word and does the end of run.
  void CloseNow();
  void OnReadable();
  bool DispatchLine(std::string_view line);
  // QUIT was answered or the server closed after it: the normal end.
  void EndAfterQuit();
  void ClosingWork();
  void OnTimeout();
  void StartTimeoutTimer();
  void Fail(int box, WView text);
  // The item of the send attempt becomes 7 (sending failed), its row redrawn.
  void MarkSendItemFailed();
  bool IgnoreErrors(int box) const;
  void SetTrayPicture(TrayPicture picture);
  // The session's progress bar goes, when it was shown.
  void EndProgress();
  // The text of the item went out and only its reply is missing.
  bool SendOutcomeUnknown() const;
  std::string CaFilePath() const;

  SessionDriverServices s_;
  MailBoxTable& table_;
  AppSettings& settings_;
  std::string programDir_;
  std::unique_ptr<SessionLog> log_;
  SessionHandlers handlers_;
  RunControl* runs_ = nullptr;
  std::vector<ReportedError> errors_;
  std::vector<BoxTally> tallies_;
  BoxTally& Tally(int box);
  LineHandler* active_ = nullptr;
  SessionPhase phase_ = SessionPhase::None;
  std::uint64_t epoch_ = 0;
  int protoStep_ = 0;
  bool loginOnly_ = false;
  // Stop sent RSET and QUIT: the time-out then closes without an error.
  bool stopping_ = false;
  WStr promptedPassword_;
  ItemPtr sendItem_;
  std::optional<WatchId> watch_;
  // A whole line was delivered in the current read.
  bool lineArrived_ = false;
  // Lines still taken once QUIT is out: its reply, and RSET's after a stop.
  int repliesAfterQuit_ = 1;
  TransferGate transferGate_;
  bool progressShown_ = false;
};

}  // namespace derur
