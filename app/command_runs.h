// The commands' view of the runs: the account runs and their driver.
#pragma once

#include <app/account_runs.h>
#include <app/main_commands.h>
#include <app/new_mail_notice.h>

namespace derur {

class AccountRunsCommands : public CommandRuns {
 public:
  AccountRunsCommands(AccountRuns& runs, SessionDriver& driver) : runs_(runs), driver_(driver) {}
  void setNotice(NewMailNotice* notice) { notice_ = notice; }

  bool Busy() const override { return runs_.Busy(); }
  bool SessionExists() const override { return driver_.SessionExists(); }
  int SessionBox() const override { return driver_.SessionBox; }
  bool ExecRun() const override { return driver_.ExecRun; }
  void Run(int command, bool shift) override;
  void RestartAutoCheck() override { runs_.RestartAutoCheck(); }
  void AccountRemoved(int index) override {
    runs_.AccountRemoved(index);
    if (notice_) notice_->AccountRemoved(index);
  }
  void AccountsSwapped(int a, int b) override { runs_.AccountsSwapped(a, b); }

 private:
  AccountRuns& runs_;
  SessionDriver& driver_;
  NewMailNotice* notice_ = nullptr;
};

}  // namespace derur
