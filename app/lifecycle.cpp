#include <app/lifecycle.h>

#include <app/command_line.h>
#include <app/program_dir.h>
#include <app/session_log.h>
#include <app/timers.h>
#include <store/file_names.h>
#include <store/local_boxes.h>
#include <text/utf8.h>

namespace derur {
namespace {

const WStr kErrorCaption = u"ｴﾗｰ";

// Holds the wait cursor for a scope.
class WaitCursor {
 public:
  explicit WaitCursor(ViewNotifier& v) : v_(v) { v_.setWaitCursor(true); }
  ~WaitCursor() { v_.setWaitCursor(false); }
 private:
  ViewNotifier& v_;
};

}  // namespace

Lifecycle::Lifecycle(LifecycleServices services, MailBoxTable& table, std::string programDir)
    : s_(services), programDir_(std::move(programDir)), dataDir_(programDir_), table_(table) {}

void Lifecycle::InitFailed() {
  ModalCounter::Scope modal(s_.modal);
  s_.messages.show({kErrorCaption, u"初期化に失敗しました", MessageIcon::Error, MessageButtons::Ok,
                    MessageAnswer::Ok});
}

bool Lifecycle::Create(std::optional<WStr> pendingCommandLine) {
  pendingCommandLine_ = std::move(pendingCommandLine);
  {
    WaitCursor wait(s_.view);
    // True while loading, so that after a failed load Teardown does not save a half-filled table
    // over the user's files.
    closedAndSaved_ = true;
    if (!s_.settingsStore.Load(table_, settings_, firstStart_)) {
      // The message box must not show under the wait cursor, which would otherwise last until the
      // scope ends.
      s_.view.setWaitCursor(false);
      InitFailed();
      return false;
    }
    dataDir_ = DataDirectory(programDir_, settings_.DataFileDir);
    if (!LoadLocalBoxes(s_.fs, dataDir_, table_)) {
      s_.view.setWaitCursor(false);
      InitFailed();
      return false;
    }
    closedAndSaved_ = false;
    s_.window.ShowBox(kFirstAccount);
    // Each run starts a new log.
    if (settings_.SocLog == 1) s_.fs.remove(SessionLogPath(programDir_));
  }
  if (settings_.ShowTrayIcon == 1) s_.window.SetTrayIcon(true);
  if (settings_.AutoCheck == 1) {
    s_.loop.setTimer(kMainWindow, TIMER_AUTOCHECK, 60000, [this] { s_.session.AutoCheckTick(); });
  }
  // A first start ends here: neither the start check nor the pending command line runs.
  if (firstStart_) {
    s_.window.ShowWindow();
    s_.accountSheet.Edit(table_, kFirstAccount);
    s_.settingsStore.Save(table_, settings_, false);
    return true;
  }
  if (settings_.StartCheck == 1) s_.session.CheckAll();
  if (pendingCommandLine_) {
    // Runs from the event loop after Create has returned. The callback kills its own timer first,
    // so it works once.
    s_.loop.setTimer(kMainWindow, TIMER_CMDLINE, 1, [this] {
      s_.loop.killTimer(kMainWindow, TIMER_CMDLINE);
      if (!pendingCommandLine_) return;
      WStr text = std::move(*pendingCommandLine_);
      pendingCommandLine_.reset();
      RunCommandLine(text);
    });
  }
  return true;
}

// TrayAvailable is asked as well, because a hidden window without a tray icon would leave the user
// no way to it.
bool Lifecycle::StartsVisible() const {
  return !(settings_.ShowTrayIcon == 1 && settings_.StartHide == 1 && s_.window.TrayAvailable());
}

void Lifecycle::RunCommandLine(const WStr& text) {
  CommandLine cl = ParseCommandLine(text, [this](const WStr& name) { return table_.FindMailBoxByName(name); });
  if (cl.account >= 0) s_.window.ShowBox(cl.account);
  if (cl.open && s_.messageWindows.OpenComposeFromText(cl.rest)) s_.window.HideWindow();
}

void Lifecycle::OnHandOver(const WStr& commandLine) {
  if (commandLine.empty()) {
    s_.window.ShowWindow();
    if (settings_.StartCheck == 1) s_.session.CheckAll();
    return;
  }
  s_.messageWindows.CloseAll();
  s_.window.ShowWindow();
  RunCommandLine(commandLine);
}

bool Lifecycle::OnClose() {
  if (settings_.ShowTrayIcon == 1 && settings_.CloseHide == 1 && s_.window.TrayAvailable()) {
    s_.window.HideWindow();
    s_.messageWindows.CloseAll();
    return false;
  }
  if (!ExitSave()) return false;
  closedAndSaved_ = true;
  return true;
}

bool Lifecycle::OnExitCommand() {
  if (!ExitSave()) return false;
  closedAndSaved_ = true;
  return true;
}

bool Lifecycle::OnMinimize() {
  if (settings_.ShowTrayIcon == 1 && settings_.MinsizeHide == 1 && s_.window.TrayAvailable()) {
    s_.window.HideWindow();
    return true;
  }
  return false;
}

bool Lifecycle::AskContinueAfterSaveFailure() {
  ModalCounter::Scope modal(s_.modal);
  MessageAnswer a = s_.messages.show({kErrorCaption, u"保存に失敗しました\n終了処理を続行しますか？",
                                      MessageIcon::Error, MessageButtons::YesNo, MessageAnswer::Yes});
  return a == MessageAnswer::Yes;
}

bool Lifecycle::ExitSave() {
  WaitCursor wait(s_.view);
  s_.session.EndForExit();
  // Must come before SaveLocalBoxes: the compose windows put their text in SendBox as they close,
  // and it would miss the save.
  s_.messageWindows.CloseAll();

  // A Yes after a failure goes on to the settings, so one failed save does not prevent the other.
  // A No leaves the program running, though the session and the message windows are already
  // closed.
  if (!SaveLocalBoxes(s_.fs, dataDir_, table_) && !AskContinueAfterSaveFailure()) return false;

  settings_.LvColSize = s_.window.ColumnWidths();
  if (!s_.settingsStore.Save(table_, settings_, true) && !AskContinueAfterSaveFailure()) return false;
  return true;
}

void Lifecycle::Teardown() {
  if (!closedAndSaved_) ExitSave();  // the window goes away whatever it answers
  closedAndSaved_ = true;
  WaitCursor wait(s_.view);
  s_.window.ClearList();
  s_.fs.remove(dataDir_ + "$dudo_view." + WideToUtf8(settings_.ViewFileSuffix));
  s_.fs.remove(dataDir_ + "$dudo_edit." + WideToUtf8(settings_.EditFileSuffix));
  if (settings_.AttachDelete == 1) {
    std::string folder = dataDir_ + WideToUtf8(settings_.AttachPath);
    // The files go first, since the folder is to be removed after them.
    DeleteFilesMatching(s_.fs, folder, "_attach_*");
    s_.fs.removeFolder(folder);
  }
  s_.window.SetTrayIcon(false);
  // Changed after any exit save, so the saved settings keep the user's choice.
  settings_.ShowTrayIcon = 0;
}

}  // namespace derur
