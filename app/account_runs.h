// Runs: sequences of sessions the program carries out by itself, one
// account after another, on 100 ms timers of the main window: the check of
// every account, the execution of every account's marks, the sending of
// every queued item, sending one item at once (after an optional
// POP-before-SMTP login), and the automatic check every few minutes. Also
// the single-account starters, the stop command and the dial-up request.
#pragma once

#include <memory>

#include <app/app_parts.h>
#include <app/session_driver.h>
#include <net/dial_up.h>
#include <platform/dial_backend.h>

namespace derur {

struct AccountRunsServices {
  EventLoop& loop;
  MessageBoxService& messages;
  ModalCounter& modal;
  ViewNotifier& view;
  SessionHooks& hooks;
};

class AccountRuns : public RunControl, public DialUpHost, public SessionControl {
 public:
  // Without a dial backend nothing is ever dialled.
  AccountRuns(AccountRunsServices services, SessionDriver& driver, MailBoxTable& table, AppSettings& settings,
              DialBackend* dialBackend);
  ~AccountRuns() override;
  AccountRuns(const AccountRuns&) = delete;
  AccountRuns& operator=(const AccountRuns&) = delete;

  // The commands that start runs; each does nothing while a session or a
  // run is in progress. keepHeader: Shift was held.
  void CheckShown();
  void CheckAll() override;
  void ExecuteShown(bool keepHeader);
  void ExecuteAll(bool keepHeader);
  void Stop();
  // A compose window saved the item for sending at once. False when it
  // could not start; the item then stays marked for sending.
  bool SendNow(ItemPtr item);
  void AutoCheckTick() override;
  // The dial-up commands: connect for the shown account ("接続"), hang up
  // ("切断"), and the "LAN接続中" switch.
  void ConnectShown();
  void HangUpCommand() { dial_.HangUp(); }
  void ToggleLan();
  // (Re)starts or stops the automatic check's minute timer as AutoCheck says.
  void RestartAutoCheck();
  void EndForExit() override { driver_.EndForExit(); }

  // True when any account (not excluded) has download or delete marks, or
  // SendBox has items marked for sending. ask: the delete question; tell:
  // the box that says there is nothing.
  bool MarksSurvey(bool ask, bool tell);
  // Clears every account's GotNewMail unless the new-mail notice shows.
  void ClearNewMailFlags();
  // A run, a session or a send-now is in progress.
  bool Busy() const { return driver_.SessionExists() || driver_.CycleActive || sendNowItem_ != nullptr; }

  // The account table changed under a run.
  void AccountRemoved(int index);
  void AccountsSwapped(int a, int b);

  DialUpConnection& dialUp() { return dial_; }

  // RunControl.
  bool DialUp(int account) override;
  void HangUp() override { dial_.HangUp(); }
  bool StartAfterCheckExecution(int box) override;
  bool StartSendRun() override;
  void StopRunTimers() override;
  bool DialWaiting() const override { return dial_.Waiting(); }

  // DialUpHost.
  bool AutomaticRun() const override { return driver_.AutoRun; }
  void SetDialStatus(const WStr& text) override { s_.view.setStatus(1, text); }
  void ShowDialError(const WStr& text) override { driver_.ErrorBox(text); }

 private:
  void CheckCycleTick();
  void ExecCycleTick();
  void SendCycleTick();
  void SendNowTick();
  void StartCycleTimer(TimerId id, void (AccountRuns::*tick)());
  void SetRunFields(bool autoRun, bool inCycle, bool execRun, bool keepHeader);
  // A run from account to account, from the start, on its timer.
  void BeginCycle(TimerId id, void (AccountRuns::*tick)());
  // NewMailCount of an execution: -1, or 0 when a re-check follows.
  void ExecutionCounts();
  // Dial-up for a step; when it is refused, the account's attempt ends by
  // the error rule. True when the step goes on.
  bool DialOrEnd(int account);
  // The POP3 session before SMTP, then the wait.
  void PopBeforeSmtpCheck(int account);
  // Dial-up for a run's step when RasCon is 1. False when the step must
  // not go on; gaveUp, when given, is set when a stop or the exit came
  // meanwhile.
  bool DialForStep(int account, bool* gaveUp = nullptr);
  bool AfterCheckExecution(int box, int newMail, bool whole);
  // The tick waits: a session runs, or it uses up one tick of the
  // POP-before-SMTP wait.
  bool Pausing();
  // Starts sending the account's first marked item; false when it has none.
  bool SendNextOf(int account);
  // The end of a run: End of run, then the new-mail notice.
  void FinishRun();
  bool IsAccount(int index) const { return index >= kFirstAccount && index < table_.BoxCount(); }
  bool SendMarksFor(int account) const;
  bool SendMarks() const;
  MessageAnswer Ask(const WStr& caption, const WStr& text, MessageButtons buttons);
  int PopBeforeSmtpTicks() const;

  AccountRunsServices s_;
  SessionDriver& driver_;
  MailBoxTable& table_;
  AppSettings& settings_;
  DialUpConnection dial_;
  ItemPtr sendNowItem_;
  int minutes_ = 0;
};

}  // namespace derur
