// Stand-ins for the parts behind the main window's commands when a window
// test or bench needs none of them: runs that never run, an account sheet
// that is always cancelled, a settings store that keeps nothing; and a real
// main window with the real commands over them.
#pragma once

#include <app/app_parts.h>
#include <app/main_commands.h>
#include <platform/file_system.h>
#include <platform/sim/scripted_ui.h>
#include <ui/main_window.h>

namespace derur::test {

struct IdleRuns : CommandRuns {
  bool Busy() const override { return false; }
  bool SessionExists() const override { return false; }
  int SessionBox() const override { return -1; }
  bool ExecRun() const override { return false; }
  void Run(int, bool) override {}
  void RestartAutoCheck() override {}
  void AccountRemoved(int) override {}
  void AccountsSwapped(int, int) override {}
};

struct NoSheet : AccountSheet {
  bool Edit(MailBoxTable&, int) override { return false; }
};

struct NoStore : SettingsStore {
  bool Load(MailBoxTable&, AppSettings&, bool&) override { return true; }
  bool Save(const MailBoxTable&, const AppSettings&, bool) override { return true; }
};

// The main window on a table of the two local boxes and one new account
// (index `account`), its menus following the commands' facts, every command
// sent to the real MainCommands. Dates show in UTC+9.
struct IdleWindowWorld {
  IdleWindowWorld() {
    dateSettings.TimeZone = u"+0900";
    table[kSaveBox].Name = u"[保存箱]";
    table[kSendBox].Name = u"[送信箱]";
    account = table.CreateMailBox();
    window.facts = [this] { return commands.Facts(); };
    window.ticks = [this] { return MenuTicks{settings.LvThreadView == 1, false, commands.SelectMode()}; };
    window.selectMode = [this] { return commands.SelectMode(); };
    window.onCommand = [this](int id, bool shift) { commands.Command(id, shift); };
  }

  MailBoxTable table;
  AppSettings settings;
  DateSettings dateSettings;
  DateCodec dates{SystemClock(), dateSettings};
  MailList rows{settings, dates};
  MainWindow window{table, rows};
  ScriptedMessageBox messages;
  ModalCounter modal;
  PosixFileSystem fs;
  IdleRuns runs;
  CommandDialogs dialogs;
  NoSheet sheet;
  NoStore store;
  MainCommands commands{{messages, modal, fs, window, dialogs, runs, sheet, store}, table, settings, rows, "/nonexistent/"};
  int account = -1;
};

}  // namespace derur::test
