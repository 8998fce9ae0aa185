// Stand-ins for the parts behind the main window's commands when a window
// test or bench needs none of them: runs that never run, an account sheet
// that is always cancelled, a settings store that keeps nothing.
#pragma once

#include <app/app_parts.h>
#include <app/main_commands.h>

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

}  // namespace derur::test
