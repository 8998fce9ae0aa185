// The main window's commands: one entry point per command number, the work
// each does on the shown box and its list, and the calls into the runs, the
// windows and the dialogs. No widget is touched here: the main window, the
// runs and the other windows are reached through the interfaces below.
#pragma once

#include <platform/event_loop.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <windows/mail_list.h>

#include <app/app_parts.h>

namespace derur {

// The main window as the commands change it.
class CommandWindow {
 public:
  virtual ~CommandWindow() = default;
  // Shows a box: account entry (without " *"), menu texts, list, counts, title.
  virtual void ShowBox(int index) = 0;
  // The account box lists the table again (after add, delete, move).
  virtual void RefreshAccounts() = 0;
  virtual void RefreshMenus() = 0;
  // Status bar part 0, and part 1 when no session exists.
  virtual void RefreshCounts() = 0;
  virtual void Hide() = 0;
  virtual void ShowMain() = 0;  // close the other windows, show and raise
  virtual void Exit() = 0;
  virtual void SetTrayIcon(bool on) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  // 40030: from the list to the account box, from anywhere else to the list.
  virtual void SwitchFocus() = 0;
  // 40004, 40067: the "ﾒｰﾙ" menu at the focused row (the window decides
  // whether it is visible and in front, and what has the focus).
  virtual void MenuAtFocusedRow() = 0;
  // 32870: the "ﾒｰﾙ" menu where the pointer is.
  virtual void MenuAtPointer() = 0;
};

// The windows and dialogs other parts of the program build. Until a window
// exists its call shows nothing and reports that nothing opened.
class CommandDialogs {
 public:
  virtual ~CommandDialogs() = default;
  // Each returns true when its window opened (the main window then hides).
  virtual bool OpenView(int /*box*/, const ItemPtr& /*item*/, bool /*outsideViewer*/) { return false; }
  virtual bool EditQueued(const ItemPtr& /*item*/) { return false; }
  virtual bool ComposeNew() { return false; }
  virtual bool ComposeReply(int /*box*/, const ItemPtr& /*item*/) { return false; }
  virtual void SendInformation(const ItemPtr& /*item*/) {}
  // The view window starts a search, or finds the next match.
  virtual void FindInView(bool /*next*/) {}
  // The new-mail position dialog; non-zero when the user set a position.
  virtual int NewMailPosition(int /*account*/) { return 0; }
  // The options sheet; its result does not matter to the caller.
  virtual void Options() {}
  virtual void AddressBook() {}
  virtual void About() {}
  // An open view window updates its menus after marks changed.
  virtual void RefreshView() {}
};

// The runs and the session as far as the commands need them.
class CommandRuns {
 public:
  virtual ~CommandRuns() = default;
  virtual bool Busy() const = 0;  // a session exists or a run cycles
  virtual bool SessionExists() const = 0;
  virtual int SessionBox() const = 0;
  virtual bool ExecRun() const = 0;
  // 40001, 40008, 40016, 40050, 40060, 40061, 40075, 40143.
  virtual void Run(int command, bool shift) = 0;
  virtual void RestartAutoCheck() = 0;
  virtual void AccountRemoved(int index) = 0;
  virtual void AccountsSwapped(int a, int b) = 0;
};

struct MainCommandServices {
  MessageBoxService& messages;
  ModalCounter& modal;
  FileSystem& fs;
  CommandWindow& window;
  CommandDialogs& dialogs;
  CommandRuns& runs;
  AccountSheet& accountSheet;
  SettingsStore& settingsStore;
};

class MainCommands {
 public:
  MainCommands(MainCommandServices services, MailBoxTable& table, AppSettings& settings, MailList& list,
               std::string dataDir);

  // False when the number is no command of the main window.
  bool Command(int id, bool shift = false);

  bool SelectMode() const { return selectMode_; }
  // What the menu rules read, for the shown box.
  MenuFacts Facts() const;

 private:
  int Shown() const { return list_.ShownIndex(); }
  bool ShownIsAccount() const { return Shown() >= kFirstAccount; }
  // The shown box is the one whose marks a run is carrying out.
  bool ShownExecuting() const;
  MessageAnswer Ask(const WStr& caption, const WStr& text, MessageIcon icon, MessageButtons buttons,
                    MessageAnswer defaultAnswer);

  void Open(bool fromMenu, bool shift);
  void Mark(bool toggle);
  void DeleteMark();
  void Unmark();
  void SetReadState(int state);
  void RemoveFromList();
  void Copy();
  void CopyWithinSendBox(const std::vector<ItemPtr>& items);
  void CopyToSaveBox(const std::vector<ItemPtr>& items);
  void Reply();
  void AddAccount();
  void DeleteAccount();
  void MoveAccount(int step);
  void ShowNeighbour(int step);
  void EditAccount();
  void NewMailPosition();
  void Options();
  void SaveSettings();
  void MarksChanged();

  MainCommandServices s_;
  MailBoxTable& table_;
  AppSettings& settings_;
  MailList& list_;
  std::string dataDir_;
  bool selectMode_ = false;
};

// The questions and texts of the commands.
WStr RemoveFromListQuestion(int count, bool account);

}  // namespace derur
