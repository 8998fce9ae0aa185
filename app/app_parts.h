// What start-up and exit need from parts of the program that other folders
// provide.
#pragma once

#include <array>
#include <string>

#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <text/strings.h>

namespace derur {

// Loads and saves "Dudo.ini" with every account's mailbox file.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Fills settings and appends the accounts (each with its mailbox file read).
  // firstStart is set when the file holds no account (one new account is made).
  virtual bool Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) = 0;
  // full: the exit save (positions of the last check, every account file).
  virtual bool Save(const MailBoxTable& table, const AppSettings& settings, bool full) = 0;
};

// The view window and the compose windows.
class MessageWindows {
 public:
  virtual ~MessageWindows() = default;
  // Opens a compose window for a mailto URL or an address list; true when it opened.
  virtual bool OpenComposeFromText(const WStr& text) = 0;
  // The same for a link in a received message: its attach parameter is
  // ignored, so no sender can make us send the user's files. Opens nothing
  // where the windows do not implement it.
  virtual bool OpenComposeFromLink(const WStr& /*text*/) { return false; }
  // mode 0 edits a SendBox item, 1 writes a new one (item: a template or
  // null), 2 replies to item of box. 0: nothing opened, 1: the window shows,
  // 2: it waits hidden for the outside editor.
  virtual int OpenCompose(int /*mode*/, int /*box*/, const ItemPtr& /*item*/, bool /*replyAll*/) { return 0; }
  // Closes the view window and every compose window; compose windows keep
  // their text in SendBox without questions.
  virtual void CloseAll() = 0;
};

// The account settings sheet.
class AccountSheet {
 public:
  virtual ~AccountSheet() = default;
  // Returns true when closed with OK.
  virtual bool Edit(MailBoxTable& table, int account) = 0;
};

// The session driver and the dial-up connection, as far as exit needs them.
class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // Ends a connected session without waiting (RSET, QUIT, close) and hangs
  // up as the dial-up settings say.
  virtual void EndForExit() = 0;
  // Starts the check of all accounts ("巡回ﾁｪｯｸ").
  virtual void CheckAll() = 0;
  // One tick of the automatic check's minute counter.
  virtual void AutoCheckTick() = 0;
};

// The main window as the core sees it.
class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;
  virtual void ShowWindow() = 0;      // show and bring to the foreground
  virtual void HideWindow() = 0;
  virtual void ShowBox(int index) = 0;  // fill the list with a box
  virtual void SetTrayIcon(bool on) = 0;
  virtual bool TrayAvailable() const = 0;
  virtual std::array<int, 4> ColumnWidths() const = 0;
  virtual void ClearList() = 0;
};

}  // namespace derur
