// The main window's life as logic: what its creation loads, the command
// line, the paths that hide instead of closing, the exit save and teardown.
#pragma once

#include <optional>
#include <string>

#include <app/app_parts.h>
#include <platform/clock.h>
#include <platform/event_loop.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

struct LifecycleServices {
  EventLoop& loop;
  FileSystem& fs;
  MessageBoxService& messages;
  ViewNotifier& view;
  ModalCounter& modal;
  MainWindowHost& window;
  SettingsStore& settingsStore;
  MessageWindows& messageWindows;
  AccountSheet& accountSheet;
  SessionControl& session;
};

class Lifecycle {
 public:
  // The table outlives the lifecycle: the windows show it.
  Lifecycle(LifecycleServices services, MailBoxTable& table, std::string programDir);

  // Window creation: loads settings, accounts, local boxes and the address
  // book. False after "初期化に失敗しました" was shown.
  bool Create(std::optional<WStr> pendingCommandLine);
  // Whether the main window starts visible (not with tray + StartHide).
  bool StartsVisible() const;

  // Another start handed over its command line; empty = show the window.
  void OnHandOver(const WStr& commandLine);
  // The user closed the window: hides (tray + CloseHide) or exits.
  // Returns true when the program is to quit.
  bool OnClose();
  // The exit command: the exit save, then true when the program is to quit.
  bool OnExitCommand();
  // The window was minimised: true when it was hidden instead.
  bool OnMinimize();
  // The exit save: false when the user chose to stay.
  bool ExitSave();
  // After the loops have unwound: saves if nothing saved yet, then removes
  // the temporary files.
  void Teardown();

  MailBoxTable& table() { return table_; }
  AppSettings& settings() { return settings_; }
  const std::string& programDir() const { return programDir_; }
  const std::string& dataDir() const { return dataDir_; }
  bool closedAndSaved() const { return closedAndSaved_; }

 private:
  void RunCommandLine(const WStr& text);
  bool AskContinueAfterSaveFailure();
  void InitFailed();

  LifecycleServices s_;
  std::string programDir_;
  std::string dataDir_;
  MailBoxTable& table_;
  AppSettings settings_;
  std::optional<WStr> pendingCommandLine_;
  bool closedAndSaved_ = false;
  bool firstStart_ = false;
};

}  // namespace derur
